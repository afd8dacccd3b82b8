/*
 * CEditUI and CRichEditUI are single-line and multi-line editable controls backed by a Qt line
 * edit and a Qt plain text edit. Each widget reports back to its owner: every text change is
 * stored through KeepText and, unless the widget's silent flag is set while the control writes
 * text itself, sent as a text-changed notification. Return presses and focus changes also become
 * notifications. Layout attributes are mapped onto widget settings; the ones that affect the look
 * rebuild a style sheet through ApplyStyle, which the constructors and SyncWidgetState also call.
 * The widgets draw their own text, so PaintText draws nothing.
 */
#include "toolkit/edit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimer>
#include <cstdlib>

#include "toolkit/internal.h"
#include "toolkit/manager.h"

namespace DuiLib {
namespace {

// Builds a style-sheet rgba() value from the four channels that ToQColor gives for the colour.
QString Rgba(DWORD argb) {
    const QColor c = detail::ToQColor(argb);
    return QString("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// A frameless line edit that turns returnPressed, textChanged and focus changes into calls on its
// owning CEditUI.
class LineEdit : public QLineEdit {
public:
    explicit LineEdit(CEditUI* owner) : owner_(owner) {
        setFrame(false);
        setAttribute(Qt::WA_MacShowFocusRect, false);
        connect(this, &QLineEdit::returnPressed, this, [this] {
            if (owner_ != nullptr)
                owner_->SendNotify(DUI_MSGTYPE_RETURN);
        });
        // textChanged fires both for typing and for setText, so KeepText keeps the control's text
        // current in both cases; only the notification depends on silent.
        connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
            if (owner_ != nullptr)
                owner_->KeepText(text.toUtf8().toStdString());
            if (owner_ != nullptr && !silent)
                owner_->SendNotify(DUI_MSGTYPE_TEXTCHANGED);
        });
    }
    // Set by ApplyTextToWidget around its setText, so that only changes made by the user are
    // notified.
    bool silent = false;

protected:
    // The base handler runs first so the widget is focused before listeners hear of it; the focus
    // reason travels in wParam for FocusGivenByUser.
    void focusInEvent(QFocusEvent* e) override {
        QLineEdit::focusInEvent(e);
        if (owner_ != nullptr)
            owner_->SendNotify(DUI_MSGTYPE_SETFOCUS, static_cast<WPARAM>(e->reason()));
    }
    void focusOutEvent(QFocusEvent* e) override {
        QLineEdit::focusOutEvent(e);
        if (owner_ != nullptr)
            owner_->SendNotify(DUI_MSGTYPE_KILLFOCUS);
    }

private:
    CEditUI* owner_;
};

// The multi-line counterpart of LineEdit. It also handles Enter and enforces the character limit
// in keyPressEvent.
class TextEdit : public QPlainTextEdit {
public:
    explicit TextEdit(CRichEditUI* owner) : owner_(owner) {
        setFrameShape(QFrame::NoFrame);
        connect(this, &QPlainTextEdit::textChanged, this, [this] {
            if (owner_ != nullptr)
                owner_->KeepText(toPlainText().toUtf8().toStdString());
            if (owner_ != nullptr && !silent)
                owner_->SendNotify(DUI_MSGTYPE_TEXTCHANGED);
        });
    }
    bool silent = false;
    // Character limit copied from the control's maxchar attribute; 0 means no limit.
    int maxChar = 0;

protected:
    void keyPressEvent(QKeyEvent* e) override {
        // When the control does not want returns, Enter and Return insert no newline and only send
        // a return notification.
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && owner_ != nullptr &&
            !owner_->IsWantReturn()) {
            e->accept();
            owner_->SendNotify(DUI_MSGTYPE_RETURN);
            return;
        }
        // Once the text has reached maxChar, keys that would type are swallowed, while Backspace,
        // Delete, Copy and Select All still pass. For example, with maxChar 10 and ten characters
        // present, typing "a" does nothing but Backspace still deletes.
        if (maxChar > 0 && !e->text().isEmpty() && toPlainText().size() >= maxChar &&
            e->key() != Qt::Key_Backspace && e->key() != Qt::Key_Delete &&
            !e->matches(QKeySequence::Copy) && !e->matches(QKeySequence::SelectAll)) {
            e->accept();
            return;
        }
        QPlainTextEdit::keyPressEvent(e);
    }

private:
    CRichEditUI* owner_;
};

// Builds the rule block for widget class klass. Padding follows the CSS order top, right, bottom,
// left. A border is drawn only when its size is positive and its alpha byte is non-zero, so size 1
// with colour 0x00FF0000 gives border:none. The radius is half of round.cx, so 8 becomes 4px. A
// :focus rule is added only when there is a focus colour and a border to recolour.
QString EditStyle(const char* klass, DWORD bk, DWORD border, DWORD focusBorder, int borderSize,
                  SIZE round, DWORD text, const RECT& pad) {
    QString s = QString(
                    "%1{background-color:%2;color:%3;selection-background-color:#3BA7F5;"
                    "selection-color:#FFFFFF;padding:%4px %5px %6px %7px;")
                    .arg(klass, Rgba(bk), Rgba(text))
                    .arg(pad.top)
                    .arg(pad.right)
                    .arg(pad.bottom)
                    .arg(pad.left);
    if (borderSize > 0 && (border >> 24) != 0) {
        s += QString("border:%1px solid %2;").arg(borderSize).arg(Rgba(border));
    } else {
        s += "border:none;";
    }
    if (round.cx > 0) {
        s += QString("border-radius:%1px;").arg(round.cx / 2);
    }
    s += "}";
    if (focusBorder != 0 && borderSize > 0) {
        s += QString("%1:focus{border-color:%2;}").arg(klass, Rgba(focusBorder));
    }
    return s;
}

}  // namespace

// Passes false because the control supplies its own widget, a LineEdit, right after.
CEditUI::CEditUI() : CLabelUI(false) {
    textStyle_ = DT_VCENTER | DT_SINGLELINE;
    SetWidget(std::make_unique<LineEdit>(this));
    ApplyStyle();
}

LPVOID CEditUI::GetInterface(LPCTSTR name) {
    return detail::InterfaceOf<CLabelUI>(this, name, {"Edit"});
}

UINT CEditUI::GetControlFlags() const {
    return 1;
}

// Reads the live widget text, so typed input is returned; text_ is used only when there is no
// widget.
CDuiString CEditUI::GetText() const {
    if (auto* edit = dynamic_cast<QLineEdit*>(GetWidget())) {
        return detail::FromQString(edit->text());
    }
    return text_;
}

void CEditUI::SetText(LPCTSTR text) {
    text_ = text ? text : "";
    ApplyTextToWidget();
}

// The silent flag keeps a programmatic text change from being reported as a user edit.
void CEditUI::ApplyTextToWidget() {
    if (auto* edit = dynamic_cast<LineEdit*>(GetWidget())) {
        edit->silent = true;
        edit->setText(detail::ToQString(text_));
        edit->silent = false;
    }
}

// 0 maps to 32767, and larger values are clamped to it, so 50000 also becomes 32767.
void CEditUI::SetMaxChar(UINT max) {
    maxChar_ = max;
    if (auto* edit = dynamic_cast<QLineEdit*>(GetWidget())) {
        edit->setMaxLength(max == 0 ? 32767 : static_cast<int>(std::min<UINT>(max, 32767)));
    }
}

void CEditUI::SetReadOnly(bool readOnly) {
    readOnly_ = readOnly;
    if (auto* edit = dynamic_cast<QLineEdit*>(GetWidget()))
        edit->setReadOnly(readOnly);
}

void CEditUI::SetPasswordMode(bool password) {
    password_ = password;
    if (auto* edit = dynamic_cast<QLineEdit*>(GetWidget())) {
        edit->setEchoMode(password ? QLineEdit::Password : QLineEdit::Normal);
    }
}

// A negative end means the end of the text. Qt takes a start and a length, so SetSel(2, -1) on
// "hello" selects three characters from index 2.
void CEditUI::SetSel(long start, long end) {
    if (auto* edit = dynamic_cast<QLineEdit*>(GetWidget())) {
        if (end < 0)
            end = edit->text().size();
        edit->setSelection(static_cast<int>(start), static_cast<int>(end - start));
    }
}

void CEditUI::SetSelAll() {
    auto* edit = dynamic_cast<QLineEdit*>(GetWidget());
    if (edit == nullptr)
        return;
    edit->selectAll();
    // Called while a click gives the edit its focus, the press that follows
    // would put the cursor where it landed and drop the selection: select
    // again once the press is handled.
    if (QApplication::mouseButtons() != Qt::NoButton)
        QTimer::singleShot(0, edit, [edit] { edit->selectAll(); });
}

// True only for focus taken by mouse, Tab, Backtab or a shortcut. The reason is read from the
// wParam of the set-focus notification that LineEdit sends; focus set from code gives false.
bool FocusGivenByUser(const TNotifyUI& msg) {
    switch (static_cast<Qt::FocusReason>(msg.wParam)) {
        case Qt::MouseFocusReason:
        case Qt::TabFocusReason:
        case Qt::BacktabFocusReason:
        case Qt::ShortcutFocusReason:
            return true;
        default:
            return false;
    }
}

void CEditUI::SetTipValue(LPCTSTR text) {
    tipValue_ = text ? text : "";
    if (auto* edit = dynamic_cast<QLineEdit*>(GetWidget())) {
        edit->setPlaceholderText(detail::ToQString(tipValue_));
    }
}

void CEditUI::ApplyStyle() {
    QWidget* w = GetWidget();
    // Styling is costly: outside a window only the first look is set; the
    // final one follows when the control joins its window.
    if (w == nullptr || (manager_ == nullptr && !w->styleSheet().isEmpty()))
        return;
    // A non-zero native background colour overrides the control's background colour for the edit
    // field.
    DWORD bk = nativeBkColor_ != 0 ? nativeBkColor_ : bkColor_;
    detail::SetStyleSheet(
        w, EditStyle("QLineEdit", bk, borderColor_, focusBorderColor_, borderSize_, borderRound_,
                     CurrentTextColor(), rcTextPadding_));
    // The placeholder colour is set through the palette rather than the style sheet.
    QPalette pal = w->palette();
    pal.setColor(QPalette::PlaceholderText, detail::ToQColor(tipValueColor_));
    w->setPalette(pal);
}

void CEditUI::SyncWidgetState() {
    CLabelUI::SyncWidgetState();
    if (QWidget* w = GetWidget()) {
        // Margins are cleared so that the inner spacing comes only from the style sheet's padding.
        w->setContentsMargins(0, 0, 0, 0);
    }
    ApplyStyle();
}

// Left empty because the widget draws its own text.
void CEditUI::PaintText(QPainter&, const RECT&) {}

void CEditUI::SetAttribute(LPCTSTR name, LPCTSTR value) {
    // Attribute names are lowercased so matching ignores case; a null value is treated as empty. A
    // negative maxchar becomes 0, which means no limit.
    const std::string n = detail::LowerAscii(name ? name : "");
    const char* v = value ? value : "";
    DWORD color = 0;
    if (n == "password")
        SetPasswordMode(ParseBool(v));
    else if (n == "readonly")
        SetReadOnly(ParseBool(v));
    else if (n == "maxchar")
        SetMaxChar(static_cast<UINT>(std::max(0, std::atoi(v))));
    else if (n == "tipvalue")
        SetTipValue(v);
    else if (n == "tipvaluecolor") {
        // An unparsable colour keeps the previous value and does not restyle.
        if (ParseColor(v, &color)) {
            tipValueColor_ = color;
            ApplyStyle();
        }
    } else if (n == "nativebkcolor") {
        if (ParseColor(v, &color)) {
            nativeBkColor_ = color;
            ApplyStyle();
        }
    } else if (n == "numberonly" || n == "normalimage" || n == "hotimage" || n == "focusedimage" ||
               n == "disabledimage" || n == "autoselall" || n == "lowercase" || n == "uppercase") {
        // Attributes of layouts the edit does not act on (it shows its state by
        // colour, not by images): accepted so they are not reported as unknown.
    } else {
        // Attributes not handled here go to the label first; the ones that change the look then
        // rebuild the style sheet.
        CLabelUI::SetAttribute(name, value);
        if (n == "bkcolor" || n == "bordercolor" || n == "bordersize" || n == "borderround" ||
            n == "focusbordercolor" || n == "textpadding" || n == "textcolor") {
            ApplyStyle();
        }
    }
}

// Word-wrapping text style, backed by a TextEdit in place of a line edit.
CRichEditUI::CRichEditUI() : CLabelUI(false) {
    textStyle_ = DT_WORDBREAK;
    SetWidget(std::make_unique<TextEdit>(this));
    ApplyStyle();
}

LPVOID CRichEditUI::GetInterface(LPCTSTR name) {
    return detail::InterfaceOf<CLabelUI>(this, name, {"RichEdit"});
}

UINT CRichEditUI::GetControlFlags() const {
    return 1;
}

// Reads the plain text from the widget when there is one, otherwise the stored text_.
CDuiString CRichEditUI::GetText() const {
    if (auto* edit = dynamic_cast<QPlainTextEdit*>(GetWidget())) {
        return detail::FromQString(edit->toPlainText());
    }
    return text_;
}

void CRichEditUI::SetText(LPCTSTR text) {
    text_ = text ? text : "";
    ApplyTextToWidget();
}

void CRichEditUI::ApplyTextToWidget() {
    if (auto* edit = dynamic_cast<TextEdit*>(GetWidget())) {
        edit->silent = true;
        edit->setPlainText(detail::ToQString(text_));
        edit->silent = false;
    }
}

// Inserts through a copy of the text cursor moved to the end. The widget's own cursor is not set
// to that copy. The insertion goes through textChanged without silent, so it is stored and
// notified like typing.
void CRichEditUI::AppendText(LPCTSTR text) {
    if (auto* edit = dynamic_cast<QPlainTextEdit*>(GetWidget())) {
        QTextCursor cursor = edit->textCursor();
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(QString::fromUtf8(text ? text : ""));
    }
}

void CRichEditUI::SetReadOnly(bool readOnly) {
    readOnly_ = readOnly;
    if (auto* edit = dynamic_cast<QPlainTextEdit*>(GetWidget()))
        edit->setReadOnly(readOnly);
}

// Same early exit as CEditUI::ApplyStyle. There is no native background or placeholder colour
// here; thin vertical scroll bar rules without arrow buttons are added.
void CRichEditUI::ApplyStyle() {
    QWidget* w = GetWidget();
    if (w == nullptr || (manager_ == nullptr && !w->styleSheet().isEmpty()))
        return;
    detail::SetStyleSheet(
        w, EditStyle("QPlainTextEdit", bkColor_, borderColor_, focusBorderColor_, borderSize_,
                     borderRound_, CurrentTextColor(), rcTextPadding_) +
               "QScrollBar:vertical{background:transparent;width:8px;}"
               "QScrollBar::handle:vertical{background:#40444F;border-radius:4px;min-height:20px;}"
               "QScrollBar::add-line,QScrollBar::sub-line{height:0;width:0;}"
               "QScrollBar::add-page,QScrollBar::sub-page{background:transparent;}");
}

void CRichEditUI::SyncWidgetState() {
    CLabelUI::SyncWidgetState();
    ApplyStyle();
}

void CRichEditUI::PaintText(QPainter&, const RECT&) {}

void CRichEditUI::SetAttribute(LPCTSTR name, LPCTSTR value) {
    const std::string n = detail::LowerAscii(name ? name : "");
    const char* v = value ? value : "";
    if (n == "readonly")
        SetReadOnly(ParseBool(v));
    else if (n == "wantreturn")
        SetWantReturn(ParseBool(v));
    else if (n == "maxchar") {
        // The limit is kept on the control and copied to the TextEdit, whose keyPressEvent
        // enforces it.
        maxChar_ = static_cast<UINT>(std::max(0, std::atoi(v)));
        if (auto* edit = dynamic_cast<TextEdit*>(GetWidget()))
            edit->maxChar = static_cast<int>(maxChar_);
    } else if (n == "multiline" || n == "vscrollbar" || n == "autovscroll" || n == "hscrollbar" ||
               n == "autohscroll" || n == "rich" || n == "wanttab" || n == "wantctrlreturn" ||
               n == "transparent" || n == "tipvalue" || n == "tipvaluecolor") {
        // Attributes of layouts this control does not act on: accepted so they
        // are not reported as unknown.
    } else {
        // Same forwarding and restyling as in CEditUI::SetAttribute.
        CLabelUI::SetAttribute(name, value);
        if (n == "bkcolor" || n == "bordercolor" || n == "bordersize" || n == "borderround" ||
            n == "focusbordercolor" || n == "textpadding" || n == "textcolor") {
            ApplyStyle();
        }
    }
}

}  // namespace DuiLib
