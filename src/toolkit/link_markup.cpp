/*
 * Converts the brace markup of label texts into a Qt rich-text HTML string in one left-to-right
 * pass, optionally collecting each link's target. A tag with a known name emits its HTML and is
 * consumed. Anything else, including a brace with no later closing brace or an unknown tag, is
 * copied as escaped text. Locals track the open link, open styles and a count of open colour
 * spans, and whatever is still open is closed after the loop.
 */
#include "toolkit/link_markup.h"

#include <QColor>
#include <string>
#include <string_view>

#include "toolkit/attribute_parsers.h"
#include "toolkit/internal.h"

namespace DuiLib {
namespace {

// Escapes HTML-special characters and turns each newline into a line break; other bytes are copied
// unchanged, e.g. "a<b" becomes "a&lt;b".
std::string HtmlEscape(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\n':
                out += "<br/>";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}
}  // namespace

CDuiString MarkupToRichText(const CDuiString& text, std::vector<CDuiString>* links,
                            DWORD linkColor) {
    std::string out;
    bool link = false;
    int colours = 0;
    std::string linkText;
    std::string linkTarget;
    const std::string linkColorName =
        detail::ToQColor(linkColor).name(QColor::HexRgb).toStdString();
    // A link with no argument uses its collected plain text as the target: "{a}home{/a}" adds
    // "home", while "{a x}home{/a}" adds "x".
    auto closeLink = [&] {
        if (links != nullptr)
            links->push_back(linkTarget.empty() ? linkText : linkTarget);
        out += "</a>";
        link = false;
    };
    // {u}, {b} and {i} open their style and a second one closes it again, as
    // {/u}, {/b} and {/i} do. False for other tags.
    struct Style {
        std::string tag;
        bool open = false;
    };
    Style styles[] = {{"u"}, {"b"}, {"i"}};
    // An opening tag on a style that is already open acts as a closer, and a closer on a closed
    // style emits nothing, so "{b}x{b}" gives "<b>x</b>" and a stray "{/b}" vanishes.
    auto styleTag = [&](const std::string& name) {
        for (Style& style : styles) {
            const bool opening = name == style.tag;
            if (!opening && name != "/" + style.tag) {
                continue;
            }
            if (opening && !style.open) {
                out += "<" + style.tag + ">";
                style.open = true;
            } else {
                if (style.open)
                    out += "</" + style.tag + ">";
                style.open = false;
            }
            return true;
        }
        return false;
    };
    const std::string& s = text;
    size_t i = 0;
    while (i < s.size()) {
        if (s[i] == '{') {
            const size_t end = s.find('}', i);
            if (end != std::string::npos) {
                const std::string tag = s.substr(i + 1, end - i - 1);
                // The name is the lowercased text before the first space and the argument is
                // everything after it, so "{C #RRGGBB}" gives name "c" and argument "#RRGGBB".
                const std::string name = detail::LowerAscii(tag.substr(0, tag.find(' ')));
                const std::string arg =
                    tag.find(' ') == std::string::npos ? "" : tag.substr(tag.find(' ') + 1);
                bool known = true;
                if (styleTag(name)) {
                    // Opened or closed a style.
                } else if (name == "n") {
                    out += "<br/>";
                } else if (name == "a" && !link) {
                    link = true;
                    linkTarget = arg;
                    linkText.clear();
                    // The href holds the position that closeLink will give the target in links, so
                    // the first link in an empty vector is "link:0"; with no vector every href is
                    // 0.
                    const int index = links != nullptr ? static_cast<int>(links->size()) : 0;
                    out += "<a style=\"color:" + linkColorName +
                           ";\" href=\"link:" + std::to_string(index) + "\">";
                } else if (name == "/a" || (name == "a" && link)) {
                    if (link)
                        closeLink();
                } else if (name == "c") {
                    DWORD color = 0;
                    if (ParseColor(arg.c_str(), &color)) {
                        out +=
                            "<span style=\"color:" + detail::ToQColor(color).name().toStdString() +
                            ";\">";
                        ++colours;
                    }
                } else if (name == "/c") {
                    // Spans are closed by count, not by matching, so surplus "{/c}" tags are
                    // ignored.
                    if (colours > 0) {
                        out += "</span>";
                        --colours;
                    }
                } else if (name == "f" || name == "/f" || name == "p" || name == "/p" ||
                           name == "s" || name == "/s" || name == "x") {
                    // Font, paragraph, selection and indent tags of the markup:
                    // not drawn here, so dropped rather than shown as text.
                } else {
                    known = false;
                }
                if (known) {
                    i = end + 1;
                    continue;
                }
            }
        }
        // Plain text: copy up to the next brace.
        size_t next = s.find('{', i + 1);
        // Searching from i + 1 lets a brace that was not a valid tag be copied as text instead of
        // being examined again forever.
        if (next == std::string::npos)
            next = s.size();
        const std::string chunk = s.substr(i, next - i);
        if (link)
            linkText += chunk;
        out += HtmlEscape(chunk);
        i = next;
    }
    // An unfinished link still records its target; the styles then close in u, b, i order,
    // followed by the colour spans.
    if (link)
        closeLink();
    for (const Style& style : styles) {
        if (style.open)
            out += "</" + style.tag + ">";
    }
    while (colours-- > 0)
        out += "</span>";
    return CDuiString(out);
}

}  // namespace DuiLib
