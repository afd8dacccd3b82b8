/*
 * Turns an image attribute value into an ImageSpec and paints it. DrawSkinImage parses the value,
 * places the destination inside rc, fetches the image from the paint manager's shared cache at the
 * target's size, and clips the source part. It then draws the image either stretched whole or
 * through DrawNineSlice when corners are given. Opacity from fade is set between save and restore,
 * so the caller's painter state comes back unchanged.
 */
#include "toolkit/image_drawing.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "toolkit/attribute_parsers.h"
#include "toolkit/internal.h"
#include "toolkit/manager.h"

namespace DuiLib::detail {

ImageSpec ParseImageSpec(const CDuiString& value) {
    ImageSpec spec;
    // A value with no '=' anywhere is taken whole as the file name, so a bare "a.png" needs no
    // key.
    if (value.find('=') == std::string::npos) {
        spec.file = value;
        return spec;
    }
    size_t i = 0;
    const std::string& s = value;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
            ++i;
        const size_t keyStart = i;
        // A key ends at '=' or a space; a key not followed by '=' stops parsing, keeping the pairs
        // read before it. For example, "file='a.png' bogus" still yields file a.png.
        while (i < s.size() && s[i] != '=' && s[i] != ' ')
            ++i;
        const std::string key = LowerAscii(s.substr(keyStart, i - keyStart));
        while (i < s.size() && s[i] == ' ')
            ++i;
        if (i >= s.size() || s[i] != '=') {
            break;
        }
        ++i;
        while (i < s.size() && s[i] == ' ')
            ++i;
        if (i >= s.size()) {
            break;
        }
        std::string val;
        // A quoted value runs to the matching quote and may hold spaces; an unclosed quote takes
        // the rest of the string. An unquoted value ends at the next space.
        if (s[i] == '\'' || s[i] == '"') {
            const char quote = s[i++];
            const size_t end = s.find(quote, i);
            val = s.substr(i, end == std::string::npos ? std::string::npos : end - i);
            i = end == std::string::npos ? s.size() : end + 1;
        } else {
            const size_t end = s.find(' ', i);
            val = s.substr(i, end == std::string::npos ? std::string::npos : end - i);
            i = end == std::string::npos ? s.size() : end;
        }
        // Unknown keys are skipped, and a repeated key overwrites the earlier value.
        if (key == "file" || key == "res") {
            spec.file = val;
        } else if (key == "source") {
            spec.source = ParseRect(val.c_str());
            spec.hasSource = true;
        } else if (key == "dest") {
            spec.dest = ParseRect(val.c_str());
            spec.hasDest = true;
        } else if (key == "corner") {
            spec.corner = ParseRect(val.c_str());
            spec.hasCorner = true;
        } else if (key == "fade") {
            spec.fade = std::atoi(val.c_str());
        }
    }
    return spec;
}

// Cuts source and target at four x and four y edges and draws the nine cells. For example, a
// 30-wide source with l = r = 10 gives sx = {0,10,20,30}, and a 100-wide target at 0 gives dx =
// {0,10,90,100}, so only the middle column stretches its 10 px over 80.
void DrawNineSlice(QPainter& painter, const QRect& target, const QImage& image, const QRect& source,
                   const RECT& c) {
    const int l = c.left, t = c.top, r = c.right, b = c.bottom;
    const int sx[4] = {source.left(), source.left() + l, source.right() + 1 - r,
                       source.right() + 1};
    const int sy[4] = {source.top(), source.top() + t, source.bottom() + 1 - b,
                       source.bottom() + 1};
    const int dx[4] = {target.left(), target.left() + l, target.right() + 1 - r,
                       target.right() + 1};
    const int dy[4] = {target.top(), target.top() + t, target.bottom() + 1 - b,
                       target.bottom() + 1};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            const QRect s(QPoint(sx[col], sy[row]), QPoint(sx[col + 1] - 1, sy[row + 1] - 1));
            const QRect d(QPoint(dx[col], dy[row]), QPoint(dx[col + 1] - 1, dy[row + 1] - 1));
            // A cell with no area is skipped, such as a zero corner width or a target narrower
            // than its two corners.
            if (s.isValid() && d.isValid()) {
                painter.drawImage(d, image, s);
            }
        }
    }
}

bool DrawSkinImage(QPainter& painter, const RECT& rc, const CDuiString& value) {
    if (value.empty()) {
        return false;
    }
    const ImageSpec spec = ParseImageSpec(value);
    if (spec.file.empty()) {
        return false;
    }
    QRect target = ToQRect(rc);
    // dest is relative to rc's top-left with exclusive right and bottom: rc.left 50 and dest
    // 10,0,30,20 give x 60 to 79.
    if (spec.hasDest) {
        target = QRect(QPoint(rc.left + spec.dest.left, rc.top + spec.dest.top),
                       QPoint(rc.left + spec.dest.right - 1, rc.top + spec.dest.bottom - 1));
    }
    if (target.width() <= 0 || target.height() <= 0) {
        return false;
    }
    // Held for the whole drawing: another thread may change the skin meanwhile.
    const std::shared_ptr<const QImage> img =
        CPaintManagerUI::GetSharedImage(spec.file, target.width(), target.height());
    // A missing or undecodable image draws nothing and reports false.
    if (img == nullptr || img->isNull()) {
        return false;
    }
    QRect source = img->rect();
    // source also has exclusive right and bottom and is clipped to the image, so a source wholly
    // outside it draws nothing.
    if (spec.hasSource) {
        source = QRect(QPoint(spec.source.left, spec.source.top),
                       QPoint(spec.source.right - 1, spec.source.bottom - 1))
                     .intersected(img->rect());
        if (source.isEmpty()) {
            return false;
        }
    }
    painter.save();
    // A fade below 0 clamps to fully transparent, yet the call still returns true; a fade of 255
    // or more leaves the painter's opacity as it was.
    if (spec.fade < 255) {
        painter.setOpacity(std::clamp(spec.fade, 0, 255) / 255.0);
    }
    if (spec.hasCorner) {
        DrawNineSlice(painter, target, *img, source, spec.corner);
    } else {
        painter.drawImage(target, *img, source);
    }
    painter.restore();
    return true;
}

}  // namespace DuiLib::detail
