#pragma once

#include <memory>
#include <vector>

#include "toolkit/control.h"

namespace DuiLib {

// A control holding child controls; it owns and deletes them. Children are
// laid out over the whole inner area (minus inset and each child's padding);
// fixed width/height are kept, float children go where their pos says.
class CContainerUI : public CControlUI {
public:
    CContainerUI();
    ~CContainerUI() override;

    LPCTSTR GetClass() const override { return "ContainerUI"; }
    LPVOID GetInterface(LPCTSTR name) override;

    virtual CControlUI* GetItemAt(int index) const;
    virtual int GetItemIndex(CControlUI* control) const;
    virtual bool SetItemIndex(CControlUI* control, int index);
    virtual int GetCount() const;
    // Takes ownership. False (and the control is deleted) when it is null.
    virtual bool Add(CControlUI* control);
    virtual bool AddAt(CControlUI* control, int index);
    // Removes and deletes the child (unless doNotDestroy).
    virtual bool Remove(CControlUI* control, bool doNotDestroy = false);
    virtual bool RemoveAt(int index, bool doNotDestroy = false);
    virtual void RemoveAll();

    virtual RECT GetInset() const { return rcInset_; }
    virtual void SetInset(RECT inset);
    virtual int GetChildPadding() const { return childPadding_; }
    virtual void SetChildPadding(int padding);
    virtual bool IsAutoDestroy() const { return autoDestroy_; }
    virtual void SetAutoDestroy(bool autoDestroy) { autoDestroy_ = autoDestroy; }
    virtual bool IsMouseChildEnabled() const { return mouseChildEnabled_; }
    virtual void SetMouseChildEnabled(bool enable = true) { mouseChildEnabled_ = enable; }

    void SetVisible(bool visible = true) override;
    void SetInternVisible(bool visible = true) override;
    void SetEnabled(bool enabled = true) override;
    void SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init = true) override;
    void SetPos(RECT rc, bool needInvalidate = true) override;
    void SetAttribute(LPCTSTR name, LPCTSTR value) override;
    CControlUI* FindControl(FINDCONTROLPROC proc, LPVOID data, UINT flags) override;

protected:
    // A container without a widget of its own (tree nodes without controls);
    // its children go into GetChildHost() once it has one.
    explicit CContainerUI(bool createWidget);
    // Lays the children out inside rc (rc minus inset already).
    virtual void LayoutChildren(RECT inner);
    void PlaceFloatChild(CControlUI* child, const RECT& inner);
    // Places the visible float children and returns the other visible ones
    // in order: those a layout shares its area among.
    std::vector<CControlUI*> PlaceFloatChildren(const RECT& inner);
    // The box layouts' LayoutChildren: the children one after another, down
    // (vertical) or across, sharing the length the fixed ones leave.
    void StackChildren(RECT inner, bool vertical);
    // Hook for subclasses when a child joins or leaves.
    virtual void OnChildAdded(CControlUI* /*child*/, int /*index*/) {}
    virtual void OnChildRemoved(CControlUI* /*child*/) {}

    std::vector<CControlUI*> items_;
    RECT rcInset_{};
    int childPadding_ = 0;
    bool autoDestroy_ = true;
    bool mouseChildEnabled_ = true;
};

// Children one below the other; fixed heights kept, the rest share what is left.
class CVerticalLayoutUI : public CContainerUI {
public:
    CVerticalLayoutUI() = default;
    LPCTSTR GetClass() const override { return "VerticalLayoutUI"; }
    LPVOID GetInterface(LPCTSTR name) override;

protected:
    explicit CVerticalLayoutUI(bool createWidget) : CContainerUI(createWidget) {}
    void LayoutChildren(RECT inner) override;
};

// Children side by side; fixed widths kept, the rest share what is left.
class CHorizontalLayoutUI : public CContainerUI {
public:
    CHorizontalLayoutUI() = default;
    LPCTSTR GetClass() const override { return "HorizontalLayoutUI"; }
    LPVOID GetInterface(LPCTSTR name) override;

protected:
    explicit CHorizontalLayoutUI(bool createWidget) : CContainerUI(createWidget) {}
    void LayoutChildren(RECT inner) override;
};

// Shows one child at a time.
class CTabLayoutUI : public CContainerUI {
public:
    LPCTSTR GetClass() const override { return "TabLayoutUI"; }
    LPVOID GetInterface(LPCTSTR name) override;

    int GetCurSel() const { return curSel_; }
    virtual bool SelectItem(int index);
    virtual bool SelectItem(CControlUI* control);
    bool Add(CControlUI* control) override;
    bool AddAt(CControlUI* control, int index) override;
    bool Remove(CControlUI* control, bool doNotDestroy = false) override;
    void RemoveAll() override;
    void SetAttribute(LPCTSTR name, LPCTSTR value) override;

protected:
    void LayoutChildren(RECT inner) override;

private:
    int curSel_ = -1;
    int pendingSel_ = -1;
};

}  // namespace DuiLib
