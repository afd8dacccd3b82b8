#include "toolkit/container.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "toolkit/internal.h"
#include "toolkit/manager.h"

namespace DuiLib {
namespace {

// One child's share along the layout axis.
struct Slot {
    CControlUI* control;
    int fixed;  // 0 = stretch
    int minSize;
    int maxSize;
    int size = 0;
    bool stretch = false;
};

// Shares `length` among lanes: fixed ones keep their size (clamped), the
// others split what is left, each within its min/max.
void ShareLength(std::vector<Slot>& lanes, int length) {
    int fixedTotal = 0;
    int stretchCount = 0;
    for (Slot& s : lanes) {
        if (s.fixed > 0) {
            s.size = std::clamp(s.fixed, s.minSize, std::max(s.minSize, s.maxSize));
            fixedTotal += s.size;
        } else {
            s.stretch = true;
            ++stretchCount;
        }
    }
    int remaining = std::max(0, length - fixedTotal);
    // Clamp stretch lanes that fall outside their bounds, then share again.
    bool changed = true;
    while (changed && stretchCount > 0) {
        changed = false;
        const int share = remaining / stretchCount;
        for (Slot& s : lanes) {
            if (!s.stretch) {
                continue;
            }
            const int hi = std::max(s.minSize, s.maxSize);
            if (share < s.minSize || share > hi) {
                s.size = share < s.minSize ? s.minSize : hi;
                s.stretch = false;
                remaining = std::max(0, remaining - s.size);
                --stretchCount;
                changed = true;
                break;
            }
        }
    }
    if (stretchCount > 0) {
        const int share = remaining / stretchCount;
        int extra = remaining - share * stretchCount;
        for (Slot& s : lanes) {
            if (s.stretch) {
                s.size = share + (extra > 0 ? 1 : 0);
                if (extra > 0) {
                    --extra;
                }
            }
        }
    }
}

}  // namespace

CContainerUI::CContainerUI() : CContainerUI(true) {}

CContainerUI::CContainerUI(bool createWidget) : CControlUI(createWidget) {}

CContainerUI::~CContainerUI() {
    std::vector<CControlUI*> items;
    items.swap(items_);
    for (CControlUI* item : items) {
        if (autoDestroy_) {
            delete item;
        }
    }
}

LPVOID CContainerUI::GetInterface(LPCTSTR name) {
    if (name != nullptr &&
        (std::strcmp(name, "Container") == 0 || std::strcmp(name, "IContainer") == 0)) {
        return this;
    }
    return CControlUI::GetInterface(name);
}

CControlUI* CContainerUI::GetItemAt(int index) const {
    if (index < 0 || index >= static_cast<int>(items_.size())) {
        return nullptr;
    }
    return items_[static_cast<size_t>(index)];
}

int CContainerUI::GetItemIndex(CControlUI* control) const {
    auto it = std::find(items_.begin(), items_.end(), control);
    return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

bool CContainerUI::SetItemIndex(CControlUI* control, int index) {
    const int current = GetItemIndex(control);
    if (current < 0 || index < 0 || index >= static_cast<int>(items_.size())) {
        return false;
    }
    items_.erase(items_.begin() + current);
    items_.insert(items_.begin() + index, control);
    NeedUpdate();
    return true;
}

int CContainerUI::GetCount() const {
    return static_cast<int>(items_.size());
}

bool CContainerUI::Add(CControlUI* control) {
    return AddAt(control, GetCount());
}

bool CContainerUI::AddAt(CControlUI* control, int index) {
    if (control == nullptr) {
        return false;
    }
    if (index < 0 || index > static_cast<int>(items_.size())) {
        index = static_cast<int>(items_.size());
    }
    items_.insert(items_.begin() + index, control);
    control->SetManager(manager_, this, manager_ != nullptr);
    if (!IsVisible()) {
        control->SetInternVisible(false);
    }
    OnChildAdded(control, index);
    NeedUpdate();
    return true;
}

bool CContainerUI::Remove(CControlUI* control, bool doNotDestroy) {
    auto it = std::find(items_.begin(), items_.end(), control);
    if (it == items_.end()) {
        return false;
    }
    items_.erase(it);
    OnChildRemoved(control);
    if (autoDestroy_ && !doNotDestroy) {
        delete control;
    }
    NeedUpdate();
    return true;
}

bool CContainerUI::RemoveAt(int index, bool doNotDestroy) {
    CControlUI* control = GetItemAt(index);
    return control != nullptr && Remove(control, doNotDestroy);
}

void CContainerUI::RemoveAll() {
    std::vector<CControlUI*> items;
    items.swap(items_);
    for (CControlUI* item : items) {
        OnChildRemoved(item);
        if (autoDestroy_) {
            delete item;
        }
    }
    NeedUpdate();
}

void CContainerUI::SetInset(RECT inset) {
    rcInset_ = inset;
    NeedUpdate();
}

void CContainerUI::SetChildPadding(int padding) {
    childPadding_ = padding;
    NeedUpdate();
}

void CContainerUI::SetVisible(bool visible) {
    CControlUI::SetVisible(visible);
    for (CControlUI* item : items_) {
        item->SetInternVisible(IsVisible());
    }
}

void CContainerUI::SetInternVisible(bool visible) {
    CControlUI::SetInternVisible(visible);
    for (CControlUI* item : items_) {
        item->SetInternVisible(IsVisible());
    }
}

void CContainerUI::SetEnabled(bool enabled) {
    CControlUI::SetEnabled(enabled);
}

void CContainerUI::SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init) {
    CControlUI::SetManager(manager, parent, init);
    for (CControlUI* item : items_) {
        item->SetManager(manager, this, init);
    }
}

void CContainerUI::SetPos(RECT rc, bool needInvalidate) {
    CControlUI::SetPos(rc, needInvalidate);
    RECT inner = rcItem_;
    inner.left += rcInset_.left;
    inner.top += rcInset_.top;
    inner.right -= rcInset_.right;
    inner.bottom -= rcInset_.bottom;
    if (inner.right < inner.left)
        inner.right = inner.left;
    if (inner.bottom < inner.top)
        inner.bottom = inner.top;
    LayoutChildren(inner);
}

void CContainerUI::PlaceFloatChild(CControlUI* child, const RECT&) {
    const SIZE xy = child->GetFixedXY();
    int w = child->GetFixedWidth();
    int h = child->GetFixedHeight();
    if (w <= 0)
        w = std::max(0, GetWidth() - xy.cx);
    if (h <= 0)
        h = std::max(0, GetHeight() - xy.cy);
    const RECT rc{rcItem_.left + xy.cx, rcItem_.top + xy.cy, rcItem_.left + xy.cx + w,
                  rcItem_.top + xy.cy + h};
    child->SetPos(rc);
}

void CContainerUI::LayoutChildren(RECT inner) {
    for (CControlUI* item : items_) {
        if (!item->IsVisible()) {
            continue;
        }
        if (item->IsFloat()) {
            PlaceFloatChild(item, inner);
            continue;
        }
        const RECT pad = item->GetPadding();
        RECT rc{inner.left + pad.left, inner.top + pad.top, inner.right - pad.right,
                inner.bottom - pad.bottom};
        int w = rc.right - rc.left;
        int h = rc.bottom - rc.top;
        if (item->GetFixedWidth() > 0)
            w = item->GetFixedWidth();
        if (item->GetFixedHeight() > 0)
            h = item->GetFixedHeight();
        w = std::clamp(w, item->GetMinWidth(), std::max(item->GetMinWidth(), item->GetMaxWidth()));
        h = std::clamp(h, item->GetMinHeight(),
                       std::max(item->GetMinHeight(), item->GetMaxHeight()));
        item->SetPos(RECT{rc.left, rc.top, rc.left + w, rc.top + h});
    }
}

void CContainerUI::SetAttribute(LPCTSTR name, LPCTSTR value) {
    const std::string n = detail::LowerAscii(name ? name : "");
    if (n == "inset") {
        SetInset(ParseRect(value));
    } else if (n == "childpadding") {
        SetChildPadding(std::atoi(value ? value : "0"));
    } else if (n == "mousechild") {
        SetMouseChildEnabled(ParseBool(value));
    } else if (n == "autodestroy") {
        SetAutoDestroy(ParseBool(value));
    } else if (n == "childalign" || n == "childvalign" || n == "scrollstepsize" ||
               n == "vscrollbarstyle" || n == "hscrollbarstyle") {
        // Accepted; no effect here.
    } else {
        CControlUI::SetAttribute(name, value);
    }
}

CControlUI* CContainerUI::FindControl(FINDCONTROLPROC proc, LPVOID data, UINT flags) {
    if ((flags & UIFIND_VISIBLE) != 0 && !IsVisible()) {
        return nullptr;
    }
    if ((flags & UIFIND_ENABLED) != 0 && !IsEnabled()) {
        return nullptr;
    }
    if (CControlUI* self = proc(this, data)) {
        return self;
    }
    for (CControlUI* item : items_) {
        if (CControlUI* found = item->FindControl(proc, data, flags)) {
            return found;
        }
    }
    return nullptr;
}

LPVOID CVerticalLayoutUI::GetInterface(LPCTSTR name) {
    if (name != nullptr && std::strcmp(name, "VerticalLayout") == 0) {
        return this;
    }
    return CContainerUI::GetInterface(name);
}

void CVerticalLayoutUI::LayoutChildren(RECT inner) {
    std::vector<Slot> lanes;
    int paddingTotal = 0;
    for (CControlUI* item : items_) {
        if (!item->IsVisible()) {
            continue;
        }
        if (item->IsFloat()) {
            PlaceFloatChild(item, inner);
            continue;
        }
        const RECT pad = item->GetPadding();
        paddingTotal += pad.top + pad.bottom;
        const SIZE est =
            item->EstimateSize(SIZE{inner.right - inner.left, inner.bottom - inner.top});
        lanes.push_back(Slot{item, est.cy, item->GetMinHeight(), item->GetMaxHeight()});
    }
    if (lanes.size() > 1) {
        paddingTotal += childPadding_ * static_cast<int>(lanes.size() - 1);
    }
    ShareLength(lanes, inner.bottom - inner.top - paddingTotal);
    int y = inner.top;
    const int width = inner.right - inner.left;
    for (const Slot& s : lanes) {
        const RECT pad = s.control->GetPadding();
        y += pad.top;
        int w = s.control->GetFixedWidth() > 0 ? s.control->GetFixedWidth()
                                               : width - pad.left - pad.right;
        w = std::clamp(w, s.control->GetMinWidth(),
                       std::max(s.control->GetMinWidth(), s.control->GetMaxWidth()));
        const int x = inner.left + pad.left;
        s.control->SetPos(RECT{x, y, x + std::max(0, w), y + s.size});
        y += s.size + pad.bottom + childPadding_;
    }
}

LPVOID CHorizontalLayoutUI::GetInterface(LPCTSTR name) {
    if (name != nullptr && std::strcmp(name, "HorizontalLayout") == 0) {
        return this;
    }
    return CContainerUI::GetInterface(name);
}

void CHorizontalLayoutUI::LayoutChildren(RECT inner) {
    std::vector<Slot> lanes;
    int paddingTotal = 0;
    for (CControlUI* item : items_) {
        if (!item->IsVisible()) {
            continue;
        }
        if (item->IsFloat()) {
            PlaceFloatChild(item, inner);
            continue;
        }
        const RECT pad = item->GetPadding();
        paddingTotal += pad.left + pad.right;
        const SIZE est =
            item->EstimateSize(SIZE{inner.right - inner.left, inner.bottom - inner.top});
        lanes.push_back(Slot{item, est.cx, item->GetMinWidth(), item->GetMaxWidth()});
    }
    if (lanes.size() > 1) {
        paddingTotal += childPadding_ * static_cast<int>(lanes.size() - 1);
    }
    ShareLength(lanes, inner.right - inner.left - paddingTotal);
    int x = inner.left;
    const int height = inner.bottom - inner.top;
    for (const Slot& s : lanes) {
        const RECT pad = s.control->GetPadding();
        x += pad.left;
        int h = s.control->GetFixedHeight() > 0 ? s.control->GetFixedHeight()
                                                : height - pad.top - pad.bottom;
        h = std::clamp(h, s.control->GetMinHeight(),
                       std::max(s.control->GetMinHeight(), s.control->GetMaxHeight()));
        const int y = inner.top + pad.top;
        s.control->SetPos(RECT{x, y, x + s.size, y + std::max(0, h)});
        x += s.size + pad.right + childPadding_;
    }
}

LPVOID CTabLayoutUI::GetInterface(LPCTSTR name) {
    if (name != nullptr && std::strcmp(name, "TabLayout") == 0) {
        return this;
    }
    return CContainerUI::GetInterface(name);
}

bool CTabLayoutUI::Add(CControlUI* control) {
    return AddAt(control, GetCount());
}

bool CTabLayoutUI::AddAt(CControlUI* control, int index) {
    if (!CContainerUI::AddAt(control, index)) {
        return false;
    }
    const int at = GetItemIndex(control);
    if (curSel_ < 0) {
        curSel_ = at;
    } else if (at <= curSel_) {
        ++curSel_;
    }
    // A selectedid read before the pages existed takes effect when its page arrives.
    if (pendingSel_ == at) {
        pendingSel_ = -1;
        curSel_ = at;
    }
    for (int i = 0; i < GetCount(); ++i) {
        items_[static_cast<size_t>(i)]->SetVisible(i == curSel_);
    }
    return true;
}

bool CTabLayoutUI::Remove(CControlUI* control, bool doNotDestroy) {
    const int at = GetItemIndex(control);
    if (!CContainerUI::Remove(control, doNotDestroy)) {
        return false;
    }
    if (at == curSel_) {
        curSel_ = -1;
        SelectItem(std::min(at, GetCount() - 1));
    } else if (at < curSel_) {
        --curSel_;
    }
    return true;
}

void CTabLayoutUI::RemoveAll() {
    curSel_ = -1;
    CContainerUI::RemoveAll();
}

bool CTabLayoutUI::SelectItem(int index) {
    if (index < 0 || index >= GetCount()) {
        return false;
    }
    const int old = curSel_;
    curSel_ = index;
    for (int i = 0; i < GetCount(); ++i) {
        items_[static_cast<size_t>(i)]->SetVisible(i == index);
    }
    NeedUpdate();
    if (old != index) {
        SendNotify(DUI_MSGTYPE_TABSELECT, static_cast<WPARAM>(index), static_cast<LPARAM>(old));
    }
    return true;
}

bool CTabLayoutUI::SelectItem(CControlUI* control) {
    const int at = GetItemIndex(control);
    return at >= 0 && SelectItem(at);
}

void CTabLayoutUI::SetAttribute(LPCTSTR name, LPCTSTR value) {
    const std::string n = detail::LowerAscii(name ? name : "");
    if (n == "selectedid") {
        const int index = std::atoi(value ? value : "0");
        if (index >= 0 && index < GetCount()) {
            SelectItem(index);
        } else {
            pendingSel_ = index;
        }
    } else {
        CContainerUI::SetAttribute(name, value);
    }
}

void CTabLayoutUI::LayoutChildren(RECT inner) {
    if (pendingSel_ >= 0 && pendingSel_ < GetCount()) {
        const int sel = pendingSel_;
        pendingSel_ = -1;
        SelectItem(sel);
    }
    CContainerUI::LayoutChildren(inner);
}

}  // namespace DuiLib
