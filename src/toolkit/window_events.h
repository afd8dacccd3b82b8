#pragma once

// Turns Qt's events on a toolkit window into the window's messages: the
// top-level widget behind every CWindowWnd, and the application-wide filter
// that lets a window's message filters see key presses before the focused
// control does. Toolkit-internal.
#include <QPoint>
#include <QRect>
#include <QWidget>
#include <string>
#include <vector>

#include "toolkit/window.h"

namespace DuiLib {

// The files of one drop; WM_DROPFILES carries its address as wParam, and
// DragQueryFileA reads it while the message is handled.
struct DropList {
    std::vector<std::string> files;
};

// The top-level widget of a toolkit window: sends the owner WM_SIZE,
// WM_SHOWWINDOW, WM_SETFOCUS/WM_KILLFOCUS, WM_KEYDOWN, WM_CLOSE, WM_DROPFILES
// and the mouse messages, and moves or resizes the frameless window where
// WM_NCHITTEST answers caption or border.
class WindowWidget : public QWidget {
public:
    WindowWidget(CWindowWnd* owner, QWidget* parent, Qt::WindowFlags flags);
    // Cuts the tie to the owner, which is going away; later events send nothing.
    void Detach() { owner_ = nullptr; }
    CWindowWnd* Owner() const { return owner_; }
    // Hands a message to the owner's HandleMessage; 0 once detached.
    LRESULT Send(UINT msg, WPARAM w = 0, LPARAM l = 0);

protected:
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    // How the window follows the mouse when the windowing system cannot move
    // or resize it itself.
    enum class Drag { None, Move, Resize };
    void SendSize();
    CWindowWnd* owner_;
    Drag drag_ = Drag::None;
    Qt::Edges edges_;
    QPoint pressGlobal_;
    QRect startGeometry_;
};

namespace detail {
// Installs the application-wide input filter the first time a window is
// created (it needs the QApplication).
void InstallInputFilter();
}  // namespace detail

}  // namespace DuiLib
