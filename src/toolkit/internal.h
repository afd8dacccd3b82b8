#pragma once

// Pieces shared by the toolkit's own sources; not for window code.
#include <QColor>
#include <QLoggingCategory>
#include <QRect>
#include <QWidget>
#include <functional>
#include <string>

#include "toolkit/control.h"

Q_DECLARE_LOGGING_CATEGORY(lcToolkit)

namespace DuiLib::detail {

inline QColor ToQColor(DWORD argb) {
    return QColor::fromRgba(static_cast<QRgb>(argb));
}
inline QRect ToQRect(const RECT& rc) {
    return QRect(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
}
inline RECT ToRect(const QRect& rc) {
    return RECT{rc.left(), rc.top(), rc.left() + rc.width(), rc.top() + rc.height()};
}
inline QString ToQString(const CDuiString& text) {
    return QString::fromUtf8(text.data(), text.GetLength());
}
inline CDuiString FromQString(const QString& text) {
    return CDuiString(text.toUtf8().toStdString());
}

bool EqualsNoCase(std::string_view a, std::string_view b);
std::string LowerAscii(std::string_view text);

// Runs fn on the UI thread; the caller waits when it is another thread.
void RunOnUi(const std::function<void()>& fn);
bool OnUiThread();

// The control a widget backs (walking up to the nearest backed widget).
CControlUI* ControlOfWidget(QWidget* widget);
void BindWidget(QWidget* widget, CControlUI* control);

// The plain widget behind controls that draw themselves (containers, plain
// controls, tree node rows ...).
class ControlWidget : public QWidget {
public:
    explicit ControlWidget(CControlUI* owner);
    void Detach() { owner_ = nullptr; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    CControlUI* owner_;
};

// Paints a control's look into a widget (used by every widget's paintEvent).
void PaintControl(CControlUI* owner, QWidget* widget);

// Sets a style sheet only when it changed (setting one re-polishes the widget).
inline void SetStyleSheet(QWidget* widget, const QString& sheet) {
    if (widget->styleSheet() != sheet)
        widget->setStyleSheet(sheet);
}

// Draws text with the toolkit's alignment flags.
int ToQtAlignment(UINT style);

}  // namespace DuiLib::detail

namespace DuiLib::detail {
// The layout file being built (for diagnostics); empty outside a build.
const std::string& CurrentLayoutName();
void SetCurrentLayoutName(const std::string& name);
}  // namespace DuiLib::detail
