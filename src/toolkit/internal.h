#pragma once

// Helpers shared by the toolkit's own sources. The program's windows use the
// public headers (toolkit.h) instead, so these may change freely.
#include <QColor>
#include <QEnterEvent>
#include <QLoggingCategory>
#include <QRect>
#include <QWidget>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "toolkit/control.h"

Q_DECLARE_LOGGING_CATEGORY(lcToolkit)

namespace DuiLib {

// The platform's window messages and system commands (platform/messages.h)
// by the plain Windows names the toolkit's window code uses.
using zunvo::platform::SC_CLOSE;
using zunvo::platform::SC_MAXIMIZE;
using zunvo::platform::SC_MINIMIZE;
using zunvo::platform::SC_RESTORE;
using zunvo::platform::WM_CLOSE;
using zunvo::platform::WM_CREATE;
using zunvo::platform::WM_DESTROY;
using zunvo::platform::WM_DROPFILES;
using zunvo::platform::WM_GETMINMAXINFO;
using zunvo::platform::WM_KEYDOWN;
using zunvo::platform::WM_KILLFOCUS;
using zunvo::platform::WM_LBUTTONDBLCLK;
using zunvo::platform::WM_LBUTTONDOWN;
using zunvo::platform::WM_MOUSEMOVE;
using zunvo::platform::WM_NCHITTEST;
using zunvo::platform::WM_SETFOCUS;
using zunvo::platform::WM_SHOWWINDOW;
using zunvo::platform::WM_SIZE;
using zunvo::platform::WM_SYSCOMMAND;

}  // namespace DuiLib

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

// True when name (which may be null) is one of the interface names a
// control class answers GetInterface for.
bool IsInterfaceName(LPCTSTR name, std::initializer_list<std::string_view> names);

// What a control class's GetInterface answers: the control itself for one of
// its own interface names, else what its base class Base answers.
template <typename Base, typename Self>
LPVOID InterfaceOf(Self* self, LPCTSTR name, std::initializer_list<std::string_view> names) {
    return IsInterfaceName(name, names) ? static_cast<LPVOID>(self)
                                        : self->Base::GetInterface(name);
}
std::string LowerAscii(std::string_view text);

// Runs fn on the UI thread; the caller waits when it is another thread.
void RunOnUi(const std::function<void()>& fn);
bool OnUiThread();

// The control a widget backs (walking up to the nearest backed widget).
CControlUI* ControlOfWidget(QWidget* widget);
void BindWidget(QWidget* widget, CControlUI* control);

// Paints a control's look into a widget (used by every widget's paintEvent).
void PaintControl(CControlUI* owner, QWidget* widget);

// A widget of the Qt class Base whose look its control (an Owner) paints,
// until Detach cuts it loose from a control that is going away.
template <typename Base, typename Owner = CControlUI>
class PaintedByControl : public Base {
public:
    template <typename... Args>
    explicit PaintedByControl(Owner* owner, Args&&... args)
        : Base(std::forward<Args>(args)...), owner_(owner) {}
    void Detach() { owner_ = nullptr; }

protected:
    void paintEvent(QPaintEvent*) override {
        if (owner_ != nullptr)
            PaintControl(owner_, this);
    }

    Owner* owner_;
};

// A widget of the Qt class Base that repaints when the mouse enters or
// leaves it, so the hover look its control paints follows the mouse.
template <typename Base>
class RepaintOnHover : public Base {
public:
    using Base::Base;

protected:
    void enterEvent(QEnterEvent* event) override {
        Base::enterEvent(event);
        this->update();
    }
    void leaveEvent(QEvent* event) override {
        Base::leaveEvent(event);
        this->update();
    }
};

// The plain widget behind controls that draw themselves (containers, plain
// controls, tree node rows ...).
class ControlWidget : public RepaintOnHover<PaintedByControl<QWidget>> {
public:
    explicit ControlWidget(CControlUI* owner);
};

// Sets the colour field the row naming attribute n points at, from value
// (left as it was when value is no colour). False when no row names n.
template <typename Owner>
bool SetColorAttribute(Owner* owner, std::string_view n, LPCTSTR value,
                       std::initializer_list<std::pair<std::string_view, DWORD Owner::*>> rows) {
    for (const auto& [attribute, field] : rows) {
        if (n == attribute) {
            ParseColor(value, &(owner->*field));
            return true;
        }
    }
    return false;
}

// Sets the image attribute field the row naming n points at to value, and
// repaints the control. False when no row names n.
template <typename Control>
bool SetImageAttribute(
    Control* control, std::string_view n, LPCTSTR value,
    std::initializer_list<std::pair<std::string_view, CDuiString Control::*>> rows) {
    for (const auto& [attribute, field] : rows) {
        if (n == attribute) {
            control->*field = value != nullptr ? value : "";
            control->Invalidate();
            return true;
        }
    }
    return false;
}

// Sets a style sheet only when it changed (setting one re-polishes the widget).
inline void SetStyleSheet(QWidget* widget, const QString& sheet) {
    if (widget->styleSheet() != sheet)
        widget->setStyleSheet(sheet);
}

// The Qt alignment of a DT_* text style (label.h).
int ToQtAlignment(UINT style);

}  // namespace DuiLib::detail

namespace DuiLib::detail {
// The layout file being built (for diagnostics); empty outside a build.
const std::string& CurrentLayoutName();
void SetCurrentLayoutName(const std::string& name);
}  // namespace DuiLib::detail
