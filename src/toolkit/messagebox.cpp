/*
 * Shows a QMessageBox modally on the UI thread through detail::RunOnUi. It maps the MB_ICON bits
 * to Qt icons and MB_OKCANCEL to an extra Cancel button. The button clicked becomes IDOK or
 * IDCANCEL, written into a local that is returned after RunOnUi comes back.
 */
#include "toolkit/messagebox.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <memory>

#include "toolkit/internal.h"
#include "toolkit/window.h"

namespace DuiLib {

int MessageBoxA(HWND owner, LPCTSTR text, LPCTSTR caption, UINT type) {
    int result = IDOK;
    detail::RunOnUi([&] {
        CWindowWnd* ownerWnd = CWindowWnd::FromHandle(owner);
        QWidget* parent = ownerWnd != nullptr ? ownerWnd->GetWidget() : nullptr;
        // Owned by its parent while it runs: if the owner window is destroyed
        // meanwhile, Qt deletes the box with it, and the guard sees that.
        QPointer<QMessageBox> guard = new QMessageBox(parent);
        // This reference is only valid while the guard is non-null, which is why the guard is
        // checked again after exec.
        QMessageBox& box = *guard;
        box.setWindowTitle(QString::fromUtf8(caption ? caption : ""));
        box.setText(QString::fromUtf8(text ? text : ""));
        // The 0xF0 mask keeps the icon bits. Any value other than the four cases gives no icon.
        switch (type & 0xF0) {
            case MB_ICONERROR:
                box.setIcon(QMessageBox::Critical);
                break;
            case MB_ICONQUESTION:
                box.setIcon(QMessageBox::Question);
                break;
            case MB_ICONWARNING:
                box.setIcon(QMessageBox::Warning);
                break;
            case MB_ICONINFORMATION:
                box.setIcon(QMessageBox::Information);
                break;
            default:
                box.setIcon(QMessageBox::NoIcon);
                break;
        }
        QPushButton* ok = box.addButton(QMessageBox::Ok);
        QPushButton* cancel = nullptr;
        // The low four bits select the button set. Anything other than MB_OKCANCEL gets OK alone.
        if ((type & 0x0F) == MB_OKCANCEL)
            cancel = box.addButton(QMessageBox::Cancel);
        box.setDefaultButton(ok);
        if (cancel != nullptr)
            box.setEscapeButton(cancel);
        // The program's palette, not the default grey.
        box.setStyleSheet(
            "QMessageBox{background-color:#23252B;}"
            "QLabel{color:#E8E9EC;}"
            "QPushButton{background-color:#2D3038;color:#E8E9EC;border:1px solid #30333A;"
            "border-radius:4px;padding:6px 18px;min-width:64px;}"
            "QPushButton:hover{background-color:#363A44;}"
            "QPushButton:pressed{background-color:#40444F;}"
            "QPushButton:default{background-color:#3BA7F5;color:#FFFFFF;border-color:#3BA7F5;}");
        if ((type & MB_TOPMOST) != 0)
            box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
        box.setObjectName("zunvoSystemMessageBox");
        box.exec();
        if (guard.isNull()) {
            // The owner went away with the box open: nobody chose OK.
            result = cancel != nullptr ? IDCANCEL : IDOK;
            return;
        }
        // IDCANCEL needs a Cancel button to exist. When one exists, a close that leaves no clicked
        // button also counts as cancel.
        result = box.clickedButton() == cancel && cancel != nullptr ? IDCANCEL : IDOK;
        if (box.clickedButton() == nullptr && cancel != nullptr)
            result = IDCANCEL;
        // The box survived exec, so it is deleted when this pointer leaves scope. When the owner
        // deleted it, the early return above skipped this.
        std::unique_ptr<QMessageBox> done(guard.data());
    });
    return result;
}

}  // namespace DuiLib
