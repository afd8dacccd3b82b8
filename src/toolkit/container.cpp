/*
 * Owns child controls and places them inside the container's rectangle, less its inset. SetPos
 * trims the inset and calls the virtual LayoutChildren. The base version lays every visible child
 * over the whole inner area. The vertical and horizontal layouts stack children through
 * StackChildren, which measures them on an Axis and splits the length with ShareLength. Float
 * children are placed apart from this by their fixed position. Adding, removing and reordering
 * children all request a manager update, and the tab layout keeps its selected index in step with
 * every insertion and removal, showing only that page.
 */
#include "toolkit/container.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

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
    // size is the result ShareLength writes. stretch marks lanes still waiting for a share of the
    // leftover length.
    int size = 0;
    bool stretch = false;
};

// Shares `length` among lanes: fixed ones keep their size (clamped), the
// others split what is left, each within its min/max.
void ShareLength(std::vector<Slot>& lanes, int length) {
    int fixedTotal = 0;
    int stretchCount = 0;
    // Fixed lanes are counted first and subtracted from the length, so stretch lanes only share
    // what they leave; the leftover never drops below zero.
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
    // Each pass shares equally. The first stretch lane whose share is outside its bounds is pinned
    // to the bound it crossed and leaves the pool. Sharing then restarts with the smaller
    // remainder, until a pass pins nothing. Example: 200 left for two lanes with maxima 50 and
    // 1000 gives a share of 100. The first lane is pinned at 50, and the second then gets 150.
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
        // The division remainder goes one pixel each to the first stretch lanes. Example: 10 over
        // 3 lanes gives 4, 3, 3.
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

// One of the two directions a box layout stacks its children in. Sizes,
// paddings and rectangles are read and made through it in terms of "along"
// (the stacking direction) and "across", so one routine serves both layouts.
struct Axis {
    bool vertical;

    int Along(SIZE s) const { return vertical ? s.cy : s.cx; }
    int Across(SIZE s) const { return vertical ? s.cx : s.cy; }
    // The near and far edges of a rectangle (or the two paddings) along the axis.
    int Start(const RECT& r) const { return vertical ? r.top : r.left; }
    int End(const RECT& r) const { return vertical ? r.bottom : r.right; }
    // The near and far edges across the axis.
    int CrossStart(const RECT& r) const { return vertical ? r.left : r.top; }
    int CrossEnd(const RECT& r) const { return vertical ? r.right : r.bottom; }
    // along and across are the positions on and across the axis, and alongSize and acrossSize the
    // extents; vertical maps along to y, horizontal maps it to x.
    RECT Make(int along, int across, int alongSize, int acrossSize) const {
        return vertical ? RECT{across, along, across + acrossSize, along + alongSize}
                        : RECT{along, across, along + alongSize, across + acrossSize};
    }
};

// A child's size on one axis: its fixed size when it has one, else what is
// available, kept within its minimum and maximum (a maximum below the
// minimum counts as the minimum).
int Extent(int available, int fixed, int minimum, int maximum) {
    return std::clamp(fixed > 0 ? fixed : available, minimum, std::max(minimum, maximum));
}

SIZE FixedSize(const CControlUI* c) {
    return SIZE{c->GetFixedWidth(), c->GetFixedHeight()};
}
SIZE MinSize(const CControlUI* c) {
    return SIZE{c->GetMinWidth(), c->GetMinHeight()};
}
SIZE MaxSize(const CControlUI* c) {
    return SIZE{c->GetMaxWidth(), c->GetMaxHeight()};
}

}  // namespace

CContainerUI::CContainerUI() : CContainerUI(true) {}

CContainerUI::CContainerUI(bool createWidget) : CControlUI(createWidget) {}

CContainerUI::~CContainerUI() {
    // The list is swapped out before deleting, so items_ is already empty while each child is
    // destroyed. When autoDestroy_ is off, the children are only let go.
    std::vector<CControlUI*> items;
    items.swap(items_);
    for (CControlUI* item : items) {
        if (autoDestroy_) {
            delete item;
        }
    }
}

LPVOID CContainerUI::GetInterface(LPCTSTR name) {
    return detail::InterfaceOf<CControlUI>(this, name, {"Container", "IContainer"});
}

CControlUI* CContainerUI::GetItemAt(int index) const {
    // An out-of-range index gives null, not an error.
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
    // Both indexes are checked against the current count. The target is applied after erasing, so
    // moving the first of three items to index 2 puts it last.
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
    // An out-of-range index, such as -1, appends.
    if (index < 0 || index > static_cast<int>(items_.size())) {
        index = static_cast<int>(items_.size());
    }
    items_.insert(items_.begin() + index, control);
    // The child takes the container's manager and this container as parent, and is initialised
    // only when a manager exists. A hidden container hides the new child through its inherited
    // visibility.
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
    // The hook runs before the delete, so a subclass still sees a live child. With doNotDestroy
    // the caller owns the control again.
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
    // Swapped first, as in the destructor, so the hooks and deletes run while the container
    // already has no children.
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
        // Children inherit the container's resulting visibility, so hiding a container hides its
        // whole subtree.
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

// The manager and init flag go down the whole subtree, and each child is registered with this
// container as its parent.
void CContainerUI::SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init) {
    CControlUI::SetManager(manager, parent, init);
    for (CControlUI* item : items_) {
        item->SetManager(manager, this, init);
    }
}

void CContainerUI::SetPos(RECT rc, bool needInvalidate) {
    CControlUI::SetPos(rc, needInvalidate);
    // The inset is taken off the control's rectangle; a rectangle too small for it collapses to
    // zero size and is never turned inside out.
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
    // Placed from the container's outer rectangle, with the inset not applied. A missing width or
    // height stretches to the container's right or bottom edge. Example: a container 300 wide and
    // a float x of 50 gives a width of 250.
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

// Lays the visible children out one after another along the axis, the child
// padding apart: each keeps its estimated length along the axis when it has
// one, the others share what is left (ShareLength); across the axis each
// fills the area (minus its padding) unless it has a fixed size, within its
// min/max. Float children go where their pos says.
void CContainerUI::StackChildren(RECT inner, bool vertical) {
    const Axis axis{vertical};
    std::vector<Slot> lanes;
    int paddingTotal = 0;
    // paddingTotal gathers each child's near and far padding on the axis, plus one childPadding_
    // between each pair. EstimateSize is offered the whole inner area, and its length on the axis
    // becomes the child's fixed share (0 means stretch).
    for (CControlUI* item : PlaceFloatChildren(inner)) {
        const RECT pad = item->GetPadding();
        paddingTotal += axis.Start(pad) + axis.End(pad);
        const SIZE est =
            item->EstimateSize(SIZE{inner.right - inner.left, inner.bottom - inner.top});
        lanes.push_back(
            Slot{item, axis.Along(est), axis.Along(MinSize(item)), axis.Along(MaxSize(item))});
    }
    if (lanes.size() > 1) {
        paddingTotal += childPadding_ * static_cast<int>(lanes.size() - 1);
    }
    // Example (vertical): an inner height of 200, a childPadding_ of 10, and children estimating
    // 50 and 0. The length is 190; the first gets 50 at the top, and the second gets 140 starting
    // 60 lower.
    ShareLength(lanes, axis.End(inner) - axis.Start(inner) - paddingTotal);
    int along = axis.Start(inner);
    const int breadth = axis.CrossEnd(inner) - axis.CrossStart(inner);
    for (const Slot& s : lanes) {
        const RECT pad = s.control->GetPadding();
        along += axis.Start(pad);
        const int across = Extent(breadth - axis.CrossStart(pad) - axis.CrossEnd(pad),
                                  axis.Across(FixedSize(s.control)),
                                  axis.Across(MinSize(s.control)), axis.Across(MaxSize(s.control)));
        const int at = axis.CrossStart(inner) + axis.CrossStart(pad);
        s.control->SetPos(axis.Make(along, at, s.size, std::max(0, across)));
        along += s.size + axis.End(pad) + childPadding_;
    }
}

std::vector<CControlUI*> CContainerUI::PlaceFloatChildren(const RECT& inner) {
    std::vector<CControlUI*> flow;
    for (CControlUI* item : items_) {
        // Hidden children are skipped entirely, and they neither take space nor are positioned.
        if (!item->IsVisible()) {
            continue;
        }
        if (item->IsFloat()) {
            PlaceFloatChild(item, inner);
        } else {
            flow.push_back(item);
        }
    }
    return flow;
}

void CContainerUI::LayoutChildren(RECT inner) {
    // Each child is placed independently at the inner top-left plus its padding, so several
    // children overlap.
    for (CControlUI* item : PlaceFloatChildren(inner)) {
        const RECT pad = item->GetPadding();
        const int x = inner.left + pad.left;
        const int y = inner.top + pad.top;
        const int w = Extent(inner.right - pad.right - x, item->GetFixedWidth(),
                             item->GetMinWidth(), item->GetMaxWidth());
        const int h = Extent(inner.bottom - pad.bottom - y, item->GetFixedHeight(),
                             item->GetMinHeight(), item->GetMaxHeight());
        item->SetPos(RECT{x, y, x + w, y + h});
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
        // Attributes of layouts this control does not act on: accepted so they
        // are not reported as unknown.
    } else {
        CControlUI::SetAttribute(name, value);
    }
}

CControlUI* CContainerUI::FindControl(FINDCONTROLPROC proc, LPVOID data, UINT flags) {
    // The search is pre-order. The container itself is offered to proc before any child, and a
    // container that fails the visible or enabled filter hides its whole subtree from the search.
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
    return detail::InterfaceOf<CContainerUI>(this, name, {"VerticalLayout"});
}

void CVerticalLayoutUI::LayoutChildren(RECT inner) {
    StackChildren(inner, true);
}

LPVOID CHorizontalLayoutUI::GetInterface(LPCTSTR name) {
    return detail::InterfaceOf<CContainerUI>(this, name, {"HorizontalLayout"});
}

void CHorizontalLayoutUI::LayoutChildren(RECT inner) {
    StackChildren(inner, false);
}

LPVOID CTabLayoutUI::GetInterface(LPCTSTR name) {
    return detail::InterfaceOf<CContainerUI>(this, name, {"TabLayout"});
}

bool CTabLayoutUI::Add(CControlUI* control) {
    return AddAt(control, GetCount());
}

bool CTabLayoutUI::AddAt(CControlUI* control, int index) {
    if (!CContainerUI::AddAt(control, index)) {
        return false;
    }
    // The first page added becomes selected. Inserting at or before the selection shifts the
    // index, so the same page stays selected. Example: with curSel_ 1, adding at 0 gives curSel_
    // 2.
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
    // Every page's visibility is set again, so only the selected page shows.
    for (int i = 0; i < GetCount(); ++i) {
        items_[static_cast<size_t>(i)]->SetVisible(i == curSel_);
    }
    return true;
}

bool CTabLayoutUI::Remove(CControlUI* control, bool doNotDestroy) {
    // The index is read before removal, since the control leaves the list afterwards.
    const int at = GetItemIndex(control);
    if (!CContainerUI::Remove(control, doNotDestroy)) {
        return false;
    }
    // Removing the selected page selects the page that slid into its place, or the new last one.
    // curSel_ is cleared first, so the notification carries -1 as the old index. An emptied layout
    // stays at -1.
    if (at == curSel_) {
        curSel_ = -1;
        SelectItem(std::min(at, GetCount() - 1));
    } else if (at < curSel_) {
        --curSel_;
    }
    return true;
}

void CTabLayoutUI::RemoveAll() {
    // The selection is cleared before the pages go, so it never points past the end.
    curSel_ = -1;
    CContainerUI::RemoveAll();
}

bool CTabLayoutUI::SelectItem(int index) {
    if (index < 0 || index >= GetCount()) {
        return false;
    }
    const int old = curSel_;
    curSel_ = index;
    // Visibility is applied even when the index is unchanged. The notification is sent only on a
    // change, with the new index in wParam and the old one in lParam.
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
        // An index with no page yet is kept in pendingSel_. AddAt or LayoutChildren selects it
        // once that page exists.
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
    // A pending selection is applied before laying out, so the page that shows is the one
    // selectedid named.
    if (pendingSel_ >= 0 && pendingSel_ < GetCount()) {
        const int sel = pendingSel_;
        pendingSel_ = -1;
        SelectItem(sel);
    }
    CContainerUI::LayoutChildren(inner);
}

}  // namespace DuiLib
