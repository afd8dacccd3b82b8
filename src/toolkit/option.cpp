// COptionUI and CCheckBoxUI: buttons that stay selected (label.h).
#include <QAbstractButton>

#include "toolkit/internal.h"
#include "toolkit/label.h"
#include "toolkit/manager.h"

namespace DuiLib {

COptionUI::COptionUI() = default;

// Removes this option from the manager's group list so the list no longer holds its pointer.
COptionUI::~COptionUI() {
    if (manager_ != nullptr && !group_.empty()) {
        manager_->RemoveOptionGroup(group_.c_str(), this);
    }
}

LPVOID COptionUI::GetInterface(LPCTSTR name) {
    return detail::InterfaceOf<CButtonUI>(this, name, {"Option"});
}

void COptionUI::SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init) {
    CButtonUI::SetManager(manager, parent, init);
    // Registers after the base class has stored the manager. A group set before the control was
    // attached is joined here, once it is attached.
    if (manager != nullptr && !group_.empty()) {
        manager->AddOptionGroup(group_.c_str(), this);
    }
}

void COptionUI::SetGroup(LPCTSTR group) {
    // Leaves the old group before the name changes, because removal is keyed by name. A null or
    // empty name leaves the option in no group.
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
    // In a group, a click only selects, so clicking the selected option cannot clear it. Without a
    // group, a click toggles.
    if (!group_.empty()) {
        Selected(true);
    } else {
        Selected(!selected_);
    }
    return true;
}

void COptionUI::Selected(bool selected, bool sendNotify) {
    // Returning on no change also ends the recursion below, because options that are already
    // deselected do nothing.
    if (selected_ == selected) {
        return;
    }
    selected_ = selected;
    if (auto* button = dynamic_cast<QAbstractButton*>(GetWidget())) {
        button->setAccessibleDescription(selected ? "selected" : "");
    }
    Invalidate();
    SyncWidgetState();
    // With no manager there is no group list and nobody to notify. State and painting are already
    // updated.
    if (manager_ == nullptr) {
        return;
    }
    if (!group_.empty()) {
        if (selected_) {
            // The other members are deselected with the same sendNotify flag. A deselected group
            // member sends nothing, so only the newly selected option notifies.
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
    // Zero means unset, so a selected text color of 0 falls back to the button's color.
    if (selected_ && IsEnabled() && selectedTextColor_ != 0) {
        return selectedTextColor_;
    }
    return CButtonUI::CurrentTextColor();
}

void COptionUI::PaintBkColor(QPainter& painter, const RECT& rc) {
    if (selected_ && selectedBkColor_ != 0) {
        // Swaps the selected color into bkColor_ only while the base painter runs, so the stored
        // background is unchanged afterwards. CButtonUI's background painting is skipped on this
        // path.
        const DWORD saved = bkColor_;
        bkColor_ = selectedBkColor_;
        CControlUI::PaintBkColor(painter, rc);
        bkColor_ = saved;
        return;
    }
    CButtonUI::PaintBkColor(painter, rc);
}

void COptionUI::PaintStatusImage(QPainter& painter, const RECT& rc) {
    // Pushed wins over hot. An empty selected image, or one that fails to draw, falls back to the
    // button's normal images.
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
    if (detail::SetImageAttribute(this, n, value,
                                  {{"selectedimage", &COptionUI::selectedImage_},
                                   {"selectedhotimage", &COptionUI::selectedHotImage_},
                                   {"selectedpushedimage", &COptionUI::selectedPushedImage_}}) ||
        detail::SetColorAttribute(this, n, value,
                                  {{"selectedtextcolor", &COptionUI::selectedTextColor_},
                                   {"selectedbkcolor", &COptionUI::selectedBkColor_}})) {
        return;
    }
    if (n == "group") {
        SetGroup(value);
    } else if (n == "selected") {
        // Sets the state without a notification. Other group members are deselected only if the
        // manager is already set.
        Selected(ParseBool(value), false);
    } else if (n == "selectedforeimage") {
        // Attributes of layouts this control does not act on: accepted so they
        // are not reported as unknown.
    } else {
        CButtonUI::SetAttribute(name, value);
    }
}

LPVOID CCheckBoxUI::GetInterface(LPCTSTR name) {
    return detail::InterfaceOf<COptionUI>(this, name, {"CheckBox"});
}

}  // namespace DuiLib
