/*
 * Implements the label and text controls over a QLabel subclass. CLabelUI keeps text, style,
 * colour, font and padding; each setter stores its value, then SyncWidgetState copies font,
 * palette, alignment, wrapping and margins into the widget, and Invalidate repaints. LabelWidget's
 * paintEvent calls back into the control for background, images, text and border. With showhtml,
 * QLabel itself renders the rich text so links stay clickable, and activated links come back
 * through OnLinkActivated as a "link" notification.
 */
#include "toolkit/label.h"

#include <QLabel>
#include <QPainter>
#include <QTextDocument>
#include <cstdlib>

#include "toolkit/internal.h"
#include "toolkit/manager.h"

namespace DuiLib {
namespace {

// A QLabel whose look its CLabelUI paints; after Detach it paints nothing and ignores link clicks.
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
            // With showhtml the control skips its text here; QLabel draws the rich text below,
            // keeping links interactive.
            if (!owner_->IsShowHtml()) {
                owner_->PaintText(painter, rc);
            }
        }
        if (owner_->IsShowHtml()) {
            QLabel::paintEvent(event);
        }
        // The border gets a fresh painter and comes last, so it lies over the text on either path.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        owner_->PaintBorder(painter, rc);
    }

private:
    CLabelUI* owner_;
};
// Wraps only when DT_WORDBREAK is set and DT_SINGLELINE is clear; otherwise the text stays on one
// line and DT_END_ELLIPSIS elides it to the rectangle's width. Empty text or a rectangle with no
// area draws nothing.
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

namespace detail {

// DT_CENTER wins over DT_RIGHT and DT_VCENTER over DT_BOTTOM; with neither, left and top apply,
// since DT_LEFT and DT_TOP are zero. DT_RIGHT|DT_VCENTER gives AlignRight|AlignVCenter.
int ToQtAlignment(UINT style) {
    const int horizontal = (style & DT_CENTER) != 0  ? Qt::AlignHCenter
                           : (style & DT_RIGHT) != 0 ? Qt::AlignRight
                                                     : Qt::AlignLeft;
    const int vertical = (style & DT_VCENTER) != 0  ? Qt::AlignVCenter
                         : (style & DT_BOTTOM) != 0 ? Qt::AlignBottom
                                                    : Qt::AlignTop;
    return horizontal | vertical;
}

}  // namespace detail

CLabelUI::CLabelUI() : CLabelUI(true) {}

// Subclasses pass false to install a widget of their own instead of LabelWidget.
CLabelUI::CLabelUI(bool createWidget) : CControlUI(false) {
    if (createWidget) {
        SetWidget(std::make_unique<LabelWidget>(this));
    }
}

LPVOID CLabelUI::GetInterface(LPCTSTR name) {
    return detail::InterfaceOf<CControlUI>(this, name, {"Label"});
}

// Once attached to a manager, its fonts and default colours exist, so the widget state is
// refreshed.
void CLabelUI::SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init) {
    CControlUI::SetManager(manager, parent, init);
    SyncWidgetState();
}

void CLabelUI::SetText(LPCTSTR text) {
    CControlUI::SetText(text);
    ApplyTextToWidget();
}

// Rebuilds links_ on each call: in showhtml mode MarkupToRichText refills it and colours links
// with the manager's default link colour, or a fixed one without a manager. Nothing happens when
// the widget is not a QLabel.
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

// An href "link:N" gives index N; any other href, or a negative N, sends index 0. "link:2" sends
// wParam 2.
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

// Re-applies the text so the widget switches between rich and plain format.
void CLabelUI::SetShowHtml(bool showHtml) {
    showHtml_ = showHtml;
    ApplyTextToWidget();
}

// A colour of 0 means unset and falls back to the manager's default, or to a fixed colour without
// a manager; a disabled control uses the disabled pair instead.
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
    // The font changes only for a non-negative index the manager knows; otherwise the widget keeps
    // its current font.
    if (manager_ != nullptr && font_ >= 0 && manager_->HasFont(font_)) {
        w->setFont(manager_->GetFont(font_));
    }
    QPalette pal = w->palette();
    const QColor color = detail::ToQColor(CurrentTextColor());
    pal.setColor(QPalette::WindowText, color);
    pal.setColor(QPalette::Text, color);
    pal.setColor(QPalette::ButtonText, color);
    // The disabled roles get the same colour so Qt's own greying does not override
    // CurrentTextColor.
    pal.setColor(QPalette::Disabled, QPalette::WindowText, color);
    pal.setColor(QPalette::Disabled, QPalette::Text, color);
    w->setPalette(pal);
    if (auto* label = dynamic_cast<QLabel*>(w)) {
        label->setAlignment(Qt::Alignment(detail::ToQtAlignment(textStyle_)));
        label->setWordWrap((textStyle_ & DT_SINGLELINE) == 0);
        label->setContentsMargins(rcTextPadding_.left, rcTextPadding_.top, rcTextPadding_.right,
                                  rcTextPadding_.bottom);
        label->setOpenExternalLinks(false);
        // Links react to the mouse only in showhtml mode and never open by themselves; they reach
        // the control through linkActivated.
        label->setTextInteractionFlags(showHtml_ ? Qt::LinksAccessibleByMouse
                                                 : Qt::NoTextInteraction);
    }
}

// Padding shrinks the rectangle first. The showhtml path lays the text out in a QTextDocument at
// that width and centres it vertically only with DT_VCENTER: a height of 40 and a document 16 high
// give y = top + 12.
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

// Name and value are lowercased, and align words match as substrings checked in order, so later
// ones win: "left right" ends right-aligned. "center" counts horizontally only when the value has
// no "vcenter"; "right vcenter" gives DT_RIGHT|DT_VCENTER.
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
        // The vertical flags are cleared first, so a value matching neither word leaves the text
        // top-aligned.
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
        // True clears DT_SINGLELINE and sets DT_WORDBREAK; false does the reverse.
        SetTextStyle(ParseBool(value) ? ((textStyle_ & ~DT_SINGLELINE) | DT_WORDBREAK)
                                      : ((textStyle_ | DT_SINGLELINE) & ~DT_WORDBREAK));
    } else if (n == "font") {
        // A null value becomes -1, which SyncWidgetState treats as no font.
        SetFont(std::atoi(value ? value : "-1"));
    } else if (n == "textcolor") {
        if (ParseColor(value, &color))
            SetTextColor(color);
        else
            qCWarning(lcToolkit) << "bad colour" << value << "for" << name;
    } else if (n == "disabledtextcolor") {
        // Unlike textcolor, a bad disabled colour is ignored without a warning.
        if (ParseColor(value, &color))
            SetDisabledTextColor(color);
    } else if (n == "textpadding") {
        SetTextPadding(ParseRect(value));
    } else if (n == "showhtml") {
        SetShowHtml(ParseBool(value));
    } else if (n == "autocalcwidth" || n == "autocalcheight" || n == "enabledeffect" ||
               n == "enabledstroke" || n == "enabledshadow" || n == "rhaa") {
        // Attributes of layouts this control does not act on: accepted so they
        // are not reported as unknown.
    } else {
        CControlUI::SetAttribute(name, value);
    }
}

// Starts from DT_WORDBREAK alone, so the text wraps from the top-left; it syncs at once because
// the base constructor already created the widget.
CTextUI::CTextUI() {
    textStyle_ = DT_WORDBREAK;
    SyncWidgetState();
}

LPVOID CTextUI::GetInterface(LPCTSTR name) {
    return detail::InterfaceOf<CLabelUI>(this, name, {"Text"});
}
}  // namespace DuiLib
