#include "toolkit/label.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>
#include <cstdlib>
#include <cstring>

#include "toolkit/internal.h"
#include "toolkit/manager.h"

namespace DuiLib {
namespace {

class LabelWidget : public QLabel {
public:
    explicit LabelWidget(CLabelUI* owner) : owner_(owner) {
        setTextFormat(Qt::PlainText);
        setAttribute(Qt::WA_Hover, true);
        connect(this, &QLabel::linkActivated, this, [this](const QString& href) {
            if (owner_ != nullptr)
                owner_->OnLinkActivated(detail::FromQString(href));
        });
    }
    void Detach() { owner_ = nullptr; }

protected:
    void paintEvent(QPaintEvent* event) override {
        if (owner_ == nullptr) {
            return;
        }
        const RECT rc{0, 0, width(), height()};
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
            owner_->PaintBkColor(painter, rc);
            owner_->PaintBkImage(painter, rc);
            owner_->PaintStatusImage(painter, rc);
            if (!owner_->IsShowHtml()) {
                owner_->PaintText(painter, rc);
            }
        }
        if (owner_->IsShowHtml()) {
            QLabel::paintEvent(event);
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        owner_->PaintBorder(painter, rc);
    }

private:
    CLabelUI* owner_;
};

class ButtonWidget : public QAbstractButton {
public:
    explicit ButtonWidget(CButtonUI* owner) : owner_(owner) {
        setAttribute(Qt::WA_Hover, true);
        setFocusPolicy(Qt::TabFocus);
        connect(this, &QAbstractButton::clicked, this, [this] {
            if (owner_ != nullptr)
                owner_->Activate();
        });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (owner_ != nullptr)
            detail::PaintControl(owner_, this);
    }
    void enterEvent(QEnterEvent* e) override {
        QAbstractButton::enterEvent(e);
        update();
    }
    void leaveEvent(QEvent* e) override {
        QAbstractButton::leaveEvent(e);
        update();
    }

private:
    CButtonUI* owner_;
};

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

void DrawText(QPainter& painter, const QRect& r, const CDuiString& text, UINT style,
              const QColor& color, const QFont& font) {
    if (text.empty() || r.width() <= 0 || r.height() <= 0) {
        return;
    }
    painter.setPen(color);
    painter.setFont(font);
    QString s = detail::ToQString(text);
    int flags = detail::ToQtAlignment(style);
    if ((style & DT_WORDBREAK) != 0 && (style & DT_SINGLELINE) == 0) {
        flags |= Qt::TextWordWrap;
    } else {
        flags |= Qt::TextSingleLine;
        if ((style & DT_END_ELLIPSIS) != 0) {
            s = QFontMetrics(font).elidedText(s, Qt::ElideRight, r.width());
        }
    }
    painter.drawText(r, flags, s);
}

}  // namespace

CDuiString MarkupToRichText(const CDuiString& text, std::vector<CDuiString>* links,
                            DWORD linkColor) {
    std::string out;
    bool underline = false, link = false, bold = false, italic = false;
    int colours = 0;
    std::string linkText;
    std::string linkTarget;
    size_t linkStart = 0;
    const QColor lc = detail::ToQColor(linkColor);
    const std::string linkColorName = lc.name(QColor::HexRgb).toStdString();
    auto closeLink = [&] {
        const std::string target =
            linkTarget.empty() ? text.substr(linkStart, 0) + linkText : linkTarget;
        if (links != nullptr)
            links->push_back(target);
        out += "</a>";
        link = false;
    };
    const std::string& s = text;
    size_t i = 0;
    while (i < s.size()) {
        if (s[i] == '{') {
            const size_t end = s.find('}', i);
            if (end != std::string::npos) {
                const std::string tag = s.substr(i + 1, end - i - 1);
                const std::string name = detail::LowerAscii(tag.substr(0, tag.find(' ')));
                const std::string arg =
                    tag.find(' ') == std::string::npos ? "" : tag.substr(tag.find(' ') + 1);
                bool known = true;
                if (name == "u" && !underline) {
                    out += "<u>";
                    underline = true;
                } else if (name == "/u" || (name == "u" && underline)) {
                    if (underline)
                        out += "</u>";
                    underline = false;
                } else if (name == "b" && !bold) {
                    out += "<b>";
                    bold = true;
                } else if (name == "/b" || (name == "b" && bold)) {
                    if (bold)
                        out += "</b>";
                    bold = false;
                } else if (name == "i" && !italic) {
                    out += "<i>";
                    italic = true;
                } else if (name == "/i" || (name == "i" && italic)) {
                    if (italic)
                        out += "</i>";
                    italic = false;
                } else if (name == "n") {
                    out += "<br/>";
                } else if (name == "a" && !link) {
                    link = true;
                    linkTarget = arg;
                    linkText.clear();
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
                    if (colours > 0) {
                        out += "</span>";
                        --colours;
                    }
                } else if (name == "f" || name == "/f" || name == "p" || name == "/p" ||
                           name == "s" || name == "/s" || name == "x" || name == "i ") {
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
        if (next == std::string::npos)
            next = s.size();
        const std::string chunk = s.substr(i, next - i);
        if (link)
            linkText += chunk;
        out += HtmlEscape(chunk);
        i = next;
    }
    if (link)
        closeLink();
    if (underline)
        out += "</u>";
    if (bold)
        out += "</b>";
    if (italic)
        out += "</i>";
    while (colours-- > 0)
        out += "</span>";
    return CDuiString(out);
}

CLabelUI::CLabelUI() : CLabelUI(true) {}

CLabelUI::CLabelUI(bool createWidget) : CControlUI(false) {
    if (createWidget) {
        SetWidget(std::make_unique<LabelWidget>(this));
    }
}

LPVOID CLabelUI::GetInterface(LPCTSTR name) {
    if (name != nullptr && std::strcmp(name, "Label") == 0) {
        return this;
    }
    return CControlUI::GetInterface(name);
}

void CLabelUI::SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init) {
    CControlUI::SetManager(manager, parent, init);
    SyncWidgetState();
}

void CLabelUI::SetText(LPCTSTR text) {
    CControlUI::SetText(text);
    ApplyTextToWidget();
}

void CLabelUI::ApplyTextToWidget() {
    auto* label = dynamic_cast<QLabel*>(GetWidget());
    if (label == nullptr) {
        return;
    }
    links_.clear();
    if (showHtml_) {
        const DWORD lc = manager_ != nullptr ? manager_->GetDefaultLinkFontColor() : 0xFF3BA7F5;
        label->setTextFormat(Qt::RichText);
        label->setText(detail::ToQString(MarkupToRichText(text_, &links_, lc)));
    } else {
        label->setTextFormat(Qt::PlainText);
        label->setText(detail::ToQString(text_));
    }
    label->update();
}

CDuiString CLabelUI::GetLinkContent(int index) const {
    if (index < 0 || index >= static_cast<int>(links_.size())) {
        return {};
    }
    return links_[static_cast<size_t>(index)];
}

void CLabelUI::OnLinkActivated(const CDuiString& href) {
    int index = -1;
    if (href.rfind("link:", 0) == 0) {
        index = std::atoi(href.c_str() + 5);
    }
    SendNotify(DUI_MSGTYPE_LINK, static_cast<WPARAM>(index < 0 ? 0 : index), 0);
}

void CLabelUI::SetTextStyle(UINT style) {
    textStyle_ = style;
    SyncWidgetState();
    Invalidate();
}

void CLabelUI::SetTextColor(DWORD color) {
    textColor_ = color;
    SyncWidgetState();
    Invalidate();
}

void CLabelUI::SetDisabledTextColor(DWORD color) {
    disabledTextColor_ = color;
    SyncWidgetState();
    Invalidate();
}

void CLabelUI::SetFont(int index) {
    font_ = index;
    SyncWidgetState();
    Invalidate();
}

void CLabelUI::SetTextPadding(RECT rc) {
    rcTextPadding_ = rc;
    SyncWidgetState();
    Invalidate();
}

void CLabelUI::SetShowHtml(bool showHtml) {
    showHtml_ = showHtml;
    ApplyTextToWidget();
}

DWORD CLabelUI::CurrentTextColor() const {
    if (!IsEnabled()) {
        if (disabledTextColor_ != 0)
            return disabledTextColor_;
        return manager_ != nullptr ? manager_->GetDefaultDisabledColor() : 0xFF5A606B;
    }
    if (textColor_ != 0)
        return textColor_;
    return manager_ != nullptr ? manager_->GetDefaultFontColor() : 0xFFE8E9EC;
}

void CLabelUI::SyncWidgetState() {
    CControlUI::SyncWidgetState();
    QWidget* w = GetWidget();
    if (w == nullptr) {
        return;
    }
    if (manager_ != nullptr && font_ >= 0 && manager_->HasFont(font_)) {
        w->setFont(manager_->GetFont(font_));
    }
    QPalette pal = w->palette();
    const QColor color = detail::ToQColor(CurrentTextColor());
    pal.setColor(QPalette::WindowText, color);
    pal.setColor(QPalette::Text, color);
    pal.setColor(QPalette::ButtonText, color);
    pal.setColor(QPalette::Disabled, QPalette::WindowText, color);
    pal.setColor(QPalette::Disabled, QPalette::Text, color);
    w->setPalette(pal);
    if (auto* label = dynamic_cast<QLabel*>(w)) {
        label->setAlignment(Qt::Alignment(detail::ToQtAlignment(textStyle_)));
        label->setWordWrap((textStyle_ & DT_SINGLELINE) == 0);
        label->setContentsMargins(rcTextPadding_.left, rcTextPadding_.top, rcTextPadding_.right,
                                  rcTextPadding_.bottom);
        label->setOpenExternalLinks(false);
        label->setTextInteractionFlags(showHtml_ ? Qt::LinksAccessibleByMouse
                                                 : Qt::NoTextInteraction);
    }
}

void CLabelUI::PaintText(QPainter& painter, const RECT& rc) {
    QWidget* w = GetWidget();
    const QFont font = w != nullptr ? w->font() : QFont();
    const QRect r = detail::ToQRect(rc).adjusted(rcTextPadding_.left, rcTextPadding_.top,
                                                 -rcTextPadding_.right, -rcTextPadding_.bottom);
    if (showHtml_) {
        QTextDocument doc;
        doc.setDefaultFont(font);
        doc.setDefaultStyleSheet(
            QString("body{color:%1;}").arg(detail::ToQColor(CurrentTextColor()).name()));
        doc.setHtml(detail::ToQString(MarkupToRichText(text_)));
        doc.setTextWidth(r.width());
        painter.save();
        const qreal y =
            (textStyle_ & DT_VCENTER) ? r.top() + (r.height() - doc.size().height()) / 2 : r.top();
        painter.translate(r.left(), y);
        doc.drawContents(&painter);
        painter.restore();
        return;
    }
    DrawText(painter, r, text_, textStyle_, detail::ToQColor(CurrentTextColor()), font);
}

SIZE CLabelUI::EstimateSize(SIZE available) {
    return CControlUI::EstimateSize(available);
}

void CLabelUI::SetAttribute(LPCTSTR name, LPCTSTR value) {
    const std::string n = detail::LowerAscii(name ? name : "");
    const std::string v = detail::LowerAscii(value ? value : "");
    DWORD color = 0;
    if (n == "align") {
        UINT style = textStyle_;
        if (v.find("left") != std::string::npos)
            style &= ~(DT_CENTER | DT_RIGHT);
        if (v.find("center") != std::string::npos && v.find("vcenter") == std::string::npos) {
            style = (style & ~DT_RIGHT) | DT_CENTER;
        }
        if (v.find("right") != std::string::npos)
            style = (style & ~DT_CENTER) | DT_RIGHT;
        if (v.find("top") != std::string::npos)
            style &= ~(DT_VCENTER | DT_BOTTOM);
        if (v.find("bottom") != std::string::npos)
            style = (style & ~DT_VCENTER) | DT_BOTTOM;
        if (v.find("vcenter") != std::string::npos)
            style = (style & ~DT_BOTTOM) | DT_VCENTER;
        SetTextStyle(style);
    } else if (n == "valign") {
        UINT style = textStyle_ & ~(DT_VCENTER | DT_BOTTOM);
        if (v.find("center") != std::string::npos)
            style |= DT_VCENTER;
        if (v.find("bottom") != std::string::npos)
            style |= DT_BOTTOM;
        SetTextStyle(style);
    } else if (n == "endellipsis") {
        SetTextStyle(ParseBool(value) ? (textStyle_ | DT_END_ELLIPSIS)
                                      : (textStyle_ & ~DT_END_ELLIPSIS));
    } else if (n == "wordbreak" || n == "multiline") {
        SetTextStyle(ParseBool(value) ? ((textStyle_ & ~DT_SINGLELINE) | DT_WORDBREAK)
                                      : ((textStyle_ | DT_SINGLELINE) & ~DT_WORDBREAK));
    } else if (n == "font") {
        SetFont(std::atoi(value ? value : "-1"));
    } else if (n == "textcolor") {
        if (ParseColor(value, &color))
            SetTextColor(color);
        else
            qCWarning(lcToolkit) << "bad colour" << value << "for" << name;
    } else if (n == "disabledtextcolor") {
        if (ParseColor(value, &color))
            SetDisabledTextColor(color);
    } else if (n == "textpadding") {
        SetTextPadding(ParseRect(value));
    } else if (n == "showhtml") {
        SetShowHtml(ParseBool(value));
    } else if (n == "autocalcwidth" || n == "autocalcheight" || n == "enabledeffect" ||
               n == "enabledstroke" || n == "enabledshadow" || n == "rhaa") {
        // Accepted; no effect here.
    } else {
        CControlUI::SetAttribute(name, value);
    }
}

CTextUI::CTextUI() {
    textStyle_ = DT_WORDBREAK;
    SyncWidgetState();
}

LPVOID CTextUI::GetInterface(LPCTSTR name) {
    if (name != nullptr && std::strcmp(name, "Text") == 0) {
        return this;
    }
    return CLabelUI::GetInterface(name);
}

CButtonUI::CButtonUI() : CButtonUI(false) {}

CButtonUI::CButtonUI(bool) : CLabelUI(false) {
    textStyle_ = DT_SINGLELINE | DT_VCENTER | DT_CENTER;
    SetWidget(std::make_unique<ButtonWidget>(this));
}

LPVOID CButtonUI::GetInterface(LPCTSTR name) {
    if (name != nullptr && std::strcmp(name, "Button") == 0) {
        return this;
    }
    return CLabelUI::GetInterface(name);
}

UINT CButtonUI::GetControlFlags() const {
    return 1;
}

bool CButtonUI::Activate() {
    if (!IsEnabled() || !IsVisible()) {
        return false;
    }
    SendNotify(DUI_MSGTYPE_CLICK);
    return true;
}

void CButtonUI::ApplyTextToWidget() {
    if (auto* button = dynamic_cast<QAbstractButton*>(GetWidget())) {
        button->setText(detail::ToQString(showHtml_ ? CDuiString() : text_));
        button->setAccessibleName(detail::ToQString(text_.empty() ? tooltip_ : text_));
        button->update();
    }
}

void CButtonUI::SyncWidgetState() {
    CLabelUI::SyncWidgetState();
}

bool CButtonUI::IsHot() const {
    auto* button = dynamic_cast<QAbstractButton*>(GetWidget());
    return button != nullptr && button->underMouse();
}

bool CButtonUI::IsPushed() const {
    auto* button = dynamic_cast<QAbstractButton*>(GetWidget());
    return button != nullptr && button->isDown();
}

DWORD CButtonUI::CurrentTextColor() const {
    if (IsEnabled()) {
        if (IsPushed() && pushedTextColor_ != 0)
            return pushedTextColor_;
        if (IsHot() && hotTextColor_ != 0)
            return hotTextColor_;
        if (IsFocused() && focusedTextColor_ != 0)
            return focusedTextColor_;
    }
    return CLabelUI::CurrentTextColor();
}

void CButtonUI::PaintBkColor(QPainter& painter, const RECT& rc) {
    DWORD color = bkColor_;
    if (!IsEnabled()) {
        if (disabledBkColor_ != 0)
            color = disabledBkColor_;
    } else if (IsPushed() && pushedBkColor_ != 0) {
        color = pushedBkColor_;
    } else if ((IsHot() || IsPushed()) && hotBkColor_ != 0) {
        color = hotBkColor_;
    }
    const DWORD saved = bkColor_;
    bkColor_ = color;
    CControlUI::PaintBkColor(painter, rc);
    bkColor_ = saved;
}

void CButtonUI::PaintStatusImage(QPainter& painter, const RECT& rc) {
    const CDuiString* image = &normalImage_;
    if (!IsEnabled()) {
        if (!disabledImage_.empty())
            image = &disabledImage_;
    } else if (IsPushed()) {
        if (!pushedImage_.empty())
            image = &pushedImage_;
        else if (!hotImage_.empty())
            image = &hotImage_;
    } else if (IsHot()) {
        if (!hotImage_.empty())
            image = &hotImage_;
    } else if (IsFocused() && !focusedImage_.empty()) {
        image = &focusedImage_;
    }
    if (!image->empty() && !DrawImage(painter, rc, *image) && image != &normalImage_) {
        DrawImage(painter, rc, normalImage_);
    }
    if (IsHot() && !hotForeImage_.empty()) {
        DrawImage(painter, rc, hotForeImage_);
    } else if (!foreImage_.empty()) {
        DrawImage(painter, rc, foreImage_);
    }
}

void CButtonUI::PaintText(QPainter& painter, const RECT& rc) {
    CLabelUI::PaintText(painter, rc);
}

SIZE CButtonUI::EstimateSize(SIZE available) {
    return CLabelUI::EstimateSize(available);
}

void CButtonUI::SetAttribute(LPCTSTR name, LPCTSTR value) {
    const std::string n = detail::LowerAscii(name ? name : "");
    const char* v = value ? value : "";
    DWORD color = 0;
    if (n == "normalimage")
        SetNormalImage(v);
    else if (n == "hotimage")
        SetHotImage(v);
    else if (n == "pushedimage")
        SetPushedImage(v);
    else if (n == "disabledimage")
        SetDisabledImage(v);
    else if (n == "focusedimage")
        SetFocusedImage(v);
    else if (n == "foreimage")
        SetForeImage(v);
    else if (n == "hotforeimage") {
        hotForeImage_ = v;
        Invalidate();
    } else if (n == "hottextcolor") {
        if (ParseColor(v, &color))
            hotTextColor_ = color;
    } else if (n == "pushedtextcolor") {
        if (ParseColor(v, &color))
            pushedTextColor_ = color;
    } else if (n == "focusedtextcolor") {
        if (ParseColor(v, &color))
            focusedTextColor_ = color;
    } else if (n == "hotbkcolor") {
        if (ParseColor(v, &color))
            hotBkColor_ = color;
    } else if (n == "pushedbkcolor") {
        if (ParseColor(v, &color))
            pushedBkColor_ = color;
    } else if (n == "disabledbkcolor") {
        if (ParseColor(v, &color))
            disabledBkColor_ = color;
    } else if (n == "hotbordercolor" || n == "pushedbordercolor" || n == "bindtabindex" ||
               n == "bindtablayoutname") { /* accepted */
    } else
        CLabelUI::SetAttribute(name, value);
}

COptionUI::COptionUI() = default;

COptionUI::~COptionUI() {
    if (manager_ != nullptr && !group_.empty()) {
        manager_->RemoveOptionGroup(group_.c_str(), this);
    }
}

LPVOID COptionUI::GetInterface(LPCTSTR name) {
    if (name != nullptr && std::strcmp(name, "Option") == 0) {
        return this;
    }
    return CButtonUI::GetInterface(name);
}

void COptionUI::SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init) {
    CButtonUI::SetManager(manager, parent, init);
    if (manager != nullptr && !group_.empty()) {
        manager->AddOptionGroup(group_.c_str(), this);
    }
}

void COptionUI::SetGroup(LPCTSTR group) {
    if (manager_ != nullptr && !group_.empty()) {
        manager_->RemoveOptionGroup(group_.c_str(), this);
    }
    group_ = group ? group : "";
    if (manager_ != nullptr && !group_.empty()) {
        manager_->AddOptionGroup(group_.c_str(), this);
    }
}

bool COptionUI::Activate() {
    if (!CButtonUI::Activate()) {
        return false;
    }
    if (!group_.empty()) {
        Selected(true);
    } else {
        Selected(!selected_);
    }
    return true;
}

void COptionUI::Selected(bool selected, bool sendNotify) {
    if (selected_ == selected) {
        return;
    }
    selected_ = selected;
    if (auto* button = dynamic_cast<QAbstractButton*>(GetWidget())) {
        button->setAccessibleDescription(selected ? "selected" : "");
    }
    Invalidate();
    SyncWidgetState();
    if (manager_ == nullptr) {
        return;
    }
    if (!group_.empty()) {
        if (selected_) {
            for (CControlUI* other : manager_->GetOptionGroup(group_.c_str())) {
                if (other != this) {
                    static_cast<COptionUI*>(other)->Selected(false, sendNotify);
                }
            }
            if (sendNotify)
                SendNotify(DUI_MSGTYPE_SELECTCHANGED);
        }
    } else if (sendNotify) {
        SendNotify(DUI_MSGTYPE_SELECTCHANGED);
    }
}

DWORD COptionUI::CurrentTextColor() const {
    if (selected_ && IsEnabled() && selectedTextColor_ != 0) {
        return selectedTextColor_;
    }
    return CButtonUI::CurrentTextColor();
}

void COptionUI::PaintBkColor(QPainter& painter, const RECT& rc) {
    if (selected_ && selectedBkColor_ != 0) {
        const DWORD saved = bkColor_;
        bkColor_ = selectedBkColor_;
        CControlUI::PaintBkColor(painter, rc);
        bkColor_ = saved;
        return;
    }
    CButtonUI::PaintBkColor(painter, rc);
}

void COptionUI::PaintStatusImage(QPainter& painter, const RECT& rc) {
    if (selected_) {
        const CDuiString* image = &selectedImage_;
        if (IsPushed() && !selectedPushedImage_.empty())
            image = &selectedPushedImage_;
        else if (IsHot() && !selectedHotImage_.empty())
            image = &selectedHotImage_;
        if (!image->empty() && DrawImage(painter, rc, *image)) {
            if (!foreImage_.empty())
                DrawImage(painter, rc, foreImage_);
            return;
        }
    }
    CButtonUI::PaintStatusImage(painter, rc);
}

void COptionUI::SetAttribute(LPCTSTR name, LPCTSTR value) {
    const std::string n = detail::LowerAscii(name ? name : "");
    const char* v = value ? value : "";
    DWORD color = 0;
    if (n == "group")
        SetGroup(v);
    else if (n == "selected")
        Selected(ParseBool(v), false);
    else if (n == "selectedimage")
        SetSelectedImage(v);
    else if (n == "selectedhotimage") {
        selectedHotImage_ = v;
        Invalidate();
    } else if (n == "selectedpushedimage") {
        selectedPushedImage_ = v;
        Invalidate();
    } else if (n == "selectedtextcolor") {
        if (ParseColor(v, &color))
            SetSelectedTextColor(color);
    } else if (n == "selectedbkcolor") {
        if (ParseColor(v, &color))
            selectedBkColor_ = color;
    } else if (n == "selectedforeimage") { /* accepted */
    } else
        CButtonUI::SetAttribute(name, value);
}

LPVOID CCheckBoxUI::GetInterface(LPCTSTR name) {
    if (name != nullptr && std::strcmp(name, "CheckBox") == 0) {
        return this;
    }
    return COptionUI::GetInterface(name);
}

}  // namespace DuiLib
