#include "toolkit/builder.h"

#include <QXmlStreamReader>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "toolkit/container.h"
#include "toolkit/edit.h"
#include "toolkit/internal.h"
#include "toolkit/label.h"
#include "toolkit/list.h"
#include "toolkit/manager.h"
#include "toolkit/progress.h"
#include "toolkit/tree.h"
#include "toolkit/webbrowser.h"

namespace DuiLib {
namespace {

constexpr int kMaxDepth = 200;
constexpr int kMaxIncludeDepth = 8;

std::string& LayoutNameSlot() {
    static thread_local std::string name;
    return name;
}

// Restores the diagnostic layout name when a nested build ends.
class LayoutNameScope {
public:
    explicit LayoutNameScope(const std::string& name) : saved_(LayoutNameSlot()) {
        LayoutNameSlot() = name;
    }
    ~LayoutNameScope() { LayoutNameSlot() = saved_; }

private:
    std::string saved_;
};

int& IncludeDepth() {
    static thread_local int depth = 0;
    return depth;
}

}  // namespace

namespace detail {
const std::string& CurrentLayoutName() {
    return LayoutNameSlot();
}
void SetCurrentLayoutName(const std::string& name) {
    LayoutNameSlot() = name;
}
}  // namespace detail

struct XmlNode {
    std::string tag;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<XmlNode> children;
    qint64 line = 0;

    const char* Attribute(const char* name) const {
        for (const auto& [key, value] : attributes) {
            if (detail::EqualsNoCase(key, name))
                return value.c_str();
        }
        return nullptr;
    }
};

struct CDialogBuilder::Document {
    std::string source;
    XmlNode root;  // a synthetic node holding the top-level elements
};

CDialogBuilder::CDialogBuilder() = default;
CDialogBuilder::~CDialogBuilder() = default;

bool CDialogBuilder::LoadString(const std::string& xml, const CDuiString& sourceName) {
    doc_ = std::make_unique<Document>();
    doc_->source = sourceName;
    lastError_.clear();
    QXmlStreamReader reader(QByteArray::fromStdString(xml));
    std::vector<XmlNode*> stack{&doc_->root};
    int skippedDepth = 0;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (skippedDepth > 0 || static_cast<int>(stack.size()) > kMaxDepth) {
                ++skippedDepth;
                continue;
            }
            XmlNode node;
            node.tag = reader.name().toUtf8().toStdString();
            node.line = reader.lineNumber();
            for (const QXmlStreamAttribute& a : reader.attributes()) {
                node.attributes.emplace_back(a.name().toUtf8().toStdString(),
                                             a.value().toUtf8().toStdString());
            }
            stack.back()->children.push_back(std::move(node));
            stack.push_back(&stack.back()->children.back());
        } else if (token == QXmlStreamReader::EndElement) {
            if (skippedDepth > 0) {
                if (--skippedDepth == 0) {
                    qCWarning(lcToolkit) << sourceName.c_str() << ": elements nested deeper than"
                                         << kMaxDepth << "skipped";
                    ++warnings_;
                }
                continue;
            }
            if (stack.size() > 1)
                stack.pop_back();
        }
    }
    if (reader.hasError()) {
        lastError_.Format("%s:%lld: %s", sourceName.c_str(),
                          static_cast<long long>(reader.lineNumber()),
                          reader.errorString().toUtf8().constData());
        qCWarning(lcToolkit).noquote() << "layout is malformed or truncated:" << lastError_.c_str()
                                       << "(building what was read)";
        ++warnings_;
    }
    if (doc_->root.children.empty()) {
        if (lastError_.empty()) {
            lastError_.Format("%s: no elements", sourceName.c_str());
            qCWarning(lcToolkit) << "layout has no elements:" << sourceName.c_str();
            ++warnings_;
        }
        return false;
    }
    return true;
}

CControlUI* CDialogBuilder::CreateControlByName(const CDuiString& className) {
    const std::string n = detail::LowerAscii(className);
    if (n == "control")
        return new CControlUI;
    if (n == "container")
        return new CContainerUI;
    if (n == "verticallayout")
        return new CVerticalLayoutUI;
    if (n == "horizontallayout")
        return new CHorizontalLayoutUI;
    if (n == "tablayout")
        return new CTabLayoutUI;
    if (n == "label")
        return new CLabelUI;
    if (n == "text")
        return new CTextUI;
    if (n == "button")
        return new CButtonUI;
    if (n == "option")
        return new COptionUI;
    if (n == "checkbox")
        return new CCheckBoxUI;
    if (n == "edit")
        return new CEditUI;
    if (n == "richedit")
        return new CRichEditUI;
    if (n == "slider")
        return new CSliderUI;
    if (n == "progress")
        return new CProgressUI;
    if (n == "list")
        return new CListUI;
    if (n == "listheader")
        return new CListHeaderUI;
    if (n == "listheaderitem")
        return new CListHeaderItemUI;
    if (n == "listtextelement" || n == "listlabelelement")
        return new CListTextElementUI;
    if (n == "listcontainerelement")
        return new CListContainerElementUI;
    if (n == "treeview")
        return new CTreeViewUI;
    if (n == "treenode")
        return new CTreeNodeUI;
    if (n == "webbrowser")
        return new CWebBrowserUI;
    return nullptr;
}

namespace {

struct BuildContext {
    IDialogBuilderCallback* callback;
    CPaintManagerUI* manager;
    const std::string* source;
    int* warnings;
};

void ParseWindowElement(const XmlNode& node, const BuildContext& ctx) {
    if (ctx.manager == nullptr)
        return;
    for (const auto& [key, value] : node.attributes) {
        ctx.manager->SetWindowAttribute(key.c_str(), value.c_str());
    }
}

void ParseFont(const XmlNode& node, const BuildContext& ctx) {
    if (ctx.manager == nullptr)
        return;
    TFontInfo info;
    if (const char* v = node.Attribute("name"))
        info.sFontName = v;
    if (const char* v = node.Attribute("size"))
        info.iSize = std::atoi(v);
    if (const char* v = node.Attribute("bold"))
        info.bBold = ParseBool(v);
    if (const char* v = node.Attribute("underline"))
        info.bUnderline = ParseBool(v);
    if (const char* v = node.Attribute("italic"))
        info.bItalic = ParseBool(v);
    const char* id = node.Attribute("id");
    const char* def = node.Attribute("default");
    ctx.manager->AddFont(id != nullptr ? std::atoi(id) : -1, info,
                         def != nullptr && ParseBool(def));
}

void ParseDefault(const XmlNode& node, const BuildContext& ctx) {
    if (ctx.manager == nullptr)
        return;
    const char* name = node.Attribute("name");
    const char* value = node.Attribute("value");
    if (name != nullptr && value != nullptr)
        ctx.manager->AddDefaultAttributeList(name, value);
}

// Builds the controls of nodes into parent (may be null); returns the first.
CControlUI* ParseChildren(const XmlNode& node, CContainerUI* parent, const BuildContext& ctx,
                          std::vector<CControlUI*>* roots);

CControlUI* BuildInclude(const XmlNode& node, CContainerUI* parent, const BuildContext& ctx,
                         std::vector<CControlUI*>* roots) {
    const char* source = node.Attribute("source");
    if (source == nullptr || *source == '\0') {
        qCWarning(lcToolkit) << ctx.source->c_str() << ": Include without source";
        ++*ctx.warnings;
        return nullptr;
    }
    if (IncludeDepth() >= kMaxIncludeDepth) {
        qCWarning(lcToolkit) << ctx.source->c_str() << ": Include of" << source
                             << "nested too deeply (a loop?)";
        ++*ctx.warnings;
        return nullptr;
    }
    int count = 1;
    if (const char* c = node.Attribute("count"))
        count = std::clamp(std::atoi(c), 0, 100);
    CControlUI* first = nullptr;
    for (int i = 0; i < count; ++i) {
        CDialogBuilder builder;
        ++IncludeDepth();
        CControlUI* built = builder.Create(source, nullptr, ctx.callback, ctx.manager, parent);
        --IncludeDepth();
        *ctx.warnings += builder.GetWarningCount();
        if (built == nullptr)
            continue;
        if (first == nullptr)
            first = built;
        if (parent == nullptr && roots != nullptr)
            roots->push_back(built);
    }
    return first;
}

CControlUI* BuildElement(const XmlNode& node, CContainerUI* parent, const BuildContext& ctx,
                         std::vector<CControlUI*>* roots) {
    const std::string tag = detail::LowerAscii(node.tag);
    if (tag == "include") {
        return BuildInclude(node, parent, ctx, roots);
    }
    if (tag == "font" || tag == "default" || tag == "image" || tag == "window" || tag == "style" ||
        tag == "attribute" || tag == "multilanguage") {
        return nullptr;
    }
    CControlUI* control = CDialogBuilder::CreateControlByName(node.tag);
    if (control == nullptr && ctx.callback != nullptr) {
        control = ctx.callback->CreateControl(node.tag.c_str());
    }
    if (control == nullptr) {
        qCWarning(lcToolkit).noquote() << ctx.source->c_str() << ":" << node.line
                                       << ": unknown tag <" << node.tag.c_str() << "> skipped";
        ++*ctx.warnings;
        return nullptr;
    }
    if (ctx.manager != nullptr) {
        if (const char* defaults = ctx.manager->GetDefaultAttributeList(node.tag.c_str())) {
            control->ApplyAttributeList(defaults);
        }
    }
    for (const auto& [key, value] : node.attributes) {
        control->SetAttribute(key.c_str(), value.c_str());
    }
    if (!node.children.empty()) {
        auto* container = static_cast<CContainerUI*>(control->GetInterface("IContainer"));
        if (container != nullptr) {
            ParseChildren(node, container, ctx, nullptr);
        } else {
            qCWarning(lcToolkit).noquote()
                << ctx.source->c_str() << ":" << node.line << ": <" << node.tag.c_str()
                << "> holds no children; they are skipped";
            ++*ctx.warnings;
        }
    }
    if (parent != nullptr) {
        if (!parent->Add(control)) {
            return nullptr;  // the parent refused and deleted it
        }
    } else if (roots != nullptr) {
        roots->push_back(control);
    }
    return control;
}

CControlUI* ParseChildren(const XmlNode& node, CContainerUI* parent, const BuildContext& ctx,
                          std::vector<CControlUI*>* roots) {
    CControlUI* first = nullptr;
    for (const XmlNode& child : node.children) {
        CControlUI* built = BuildElement(child, parent, ctx, roots);
        if (first == nullptr)
            first = built;
    }
    return first;
}

}  // namespace

CControlUI* CDialogBuilder::Create(const CDuiString& xml, LPCTSTR, IDialogBuilderCallback* callback,
                                   CPaintManagerUI* manager, CControlUI* parent) {
    if (!xml.empty() && xml[0] == '<') {
        if (!LoadString(xml, "<string>"))
            return nullptr;
    } else {
        std::string bytes;
        if (!CPaintManagerUI::LoadResourceFile(xml, &bytes)) {
            lastError_.Format("%s: layout not found in the skin", xml.c_str());
            qCWarning(lcToolkit) << "layout not found in the skin:" << xml.c_str();
            ++warnings_;
            doc_.reset();
            return nullptr;
        }
        if (!LoadString(bytes, xml))
            return nullptr;
    }
    return Create(callback, manager, parent);
}

CControlUI* CDialogBuilder::Create(IDialogBuilderCallback* callback, CPaintManagerUI* manager,
                                   CControlUI* parent) {
    if (!doc_)
        return nullptr;
    LayoutNameScope scope(doc_->source);
    BuildContext ctx{callback, manager, &doc_->source, &warnings_};
    auto* container = parent != nullptr
                          ? static_cast<CContainerUI*>(parent->GetInterface("IContainer"))
                          : nullptr;
    std::vector<CControlUI*> roots;
    CControlUI* first = nullptr;
    for (const XmlNode& top : doc_->root.children) {
        if (detail::EqualsNoCase(top.tag, "Window")) {
            ParseWindowElement(top, ctx);
            for (const XmlNode& child : top.children) {
                const std::string tag = detail::LowerAscii(child.tag);
                if (tag == "font")
                    ParseFont(child, ctx);
                else if (tag == "default")
                    ParseDefault(child, ctx);
            }
            for (const XmlNode& child : top.children) {
                const std::string tag = detail::LowerAscii(child.tag);
                if (tag == "font" || tag == "default" || tag == "image")
                    continue;
                CControlUI* built = BuildElement(child, container, ctx, &roots);
                if (first == nullptr)
                    first = built;
            }
        } else {
            CControlUI* built = BuildElement(top, container, ctx, &roots);
            if (first == nullptr)
                first = built;
        }
    }
    // Only one root can be returned; extra top-level controls without a parent
    // would leak, so they are dropped with a note.
    for (size_t i = 1; i < roots.size(); ++i) {
        qCWarning(lcToolkit) << doc_->source.c_str()
                             << ": more than one root control; extra dropped";
        ++warnings_;
        delete roots[i];
    }
    if (container == nullptr && !roots.empty())
        first = roots[0];
    return first;
}

}  // namespace DuiLib
