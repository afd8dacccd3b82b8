#pragma once

#include <QPointer>
#include <memory>

#include "toolkit/container.h"
#include "toolkit/label.h"

namespace DuiLib {

class CListUI;
class ItemModel;
class ListView;

// Supplies the texts of text list rows (row, column) on demand.
class IListCallbackUI {
public:
    virtual ~IListCallbackUI() = default;
    // control is the row element; the result must stay valid until the next call.
    virtual LPCTSTR GetItemText(CControlUI* control, int item, int subItem) = 0;
};

// What a list row is to its list.
class IListItemUI {
public:
    virtual ~IListItemUI() = default;
    virtual int GetIndex() const = 0;
    virtual void SetIndex(int index) = 0;
    virtual CListUI* GetOwner() const = 0;
    virtual void SetOwner(CListUI* owner) = 0;
    virtual bool IsSelected() const = 0;
    virtual bool Select(bool select = true) = 0;
    // Column text for the view.
    virtual CDuiString GetColumnText(int column) = 0;
};

// One column header (text, width).
class CListHeaderItemUI : public CButtonUI {
public:
    LPCTSTR GetClass() const override { return "ListHeaderItemUI"; }
    LPVOID GetInterface(LPCTSTR name) override;
    void SetAttribute(LPCTSTR name, LPCTSTR value) override;
};

// The header row of a list: a row of header items.
class CListHeaderUI : public CHorizontalLayoutUI {
public:
    // The list shows its columns itself; the header control has no widget.
    CListHeaderUI() : CHorizontalLayoutUI(false) {}
    LPCTSTR GetClass() const override { return "ListHeaderUI"; }
    LPVOID GetInterface(LPCTSTR name) override;
};

// A row of fixed texts, one per column, or texts from the list's callback.
class CListTextElementUI : public CControlUI, public IListItemUI {
public:
    CListTextElementUI();
    ~CListTextElementUI() override;
    LPCTSTR GetClass() const override { return "ListTextElementUI"; }
    LPVOID GetInterface(LPCTSTR name) override;

    int GetIndex() const override { return index_; }
    void SetIndex(int index) override { index_ = index; }
    CListUI* GetOwner() const override { return owner_; }
    void SetOwner(CListUI* owner) override { owner_ = owner; }
    bool IsSelected() const override;
    bool Select(bool select = true) override;
    CDuiString GetColumnText(int column) override;

    // Column texts kept by the row itself (used when the list has no callback).
    LPCTSTR GetText(int column) const;
    void SetText(int column, LPCTSTR text);
    CDuiString GetText() const override { return GetText(0); }
    void SetText(LPCTSTR text) override { SetText(0, text); }
    void SetFixedHeight(int cy) override;
    void SetVisible(bool visible = true) override;
    void SetAttribute(LPCTSTR name, LPCTSTR value) override;

private:
    int index_ = -1;
    CListUI* owner_ = nullptr;
    std::vector<CDuiString> texts_;
};

// A row holding any controls (laid out horizontally over the whole row).
class CListContainerElementUI : public CHorizontalLayoutUI, public IListItemUI {
public:
    CListContainerElementUI();
    LPCTSTR GetClass() const override { return "ListContainerElementUI"; }
    LPVOID GetInterface(LPCTSTR name) override;

    int GetIndex() const override { return index_; }
    void SetIndex(int index) override { index_ = index; }
    CListUI* GetOwner() const override { return owner_; }
    void SetOwner(CListUI* owner) override { owner_ = owner; }
    bool IsSelected() const override;
    bool Select(bool select = true) override;
    CDuiString GetColumnText(int /*column*/) override { return {}; }
    void SetFixedHeight(int cy) override;
    void PaintBkColor(QPainter& painter, const RECT& rc) override;

protected:
    explicit CListContainerElementUI(bool createWidget);

private:
    int index_ = -1;
    CListUI* owner_ = nullptr;
};

// A list of rows with optional column headers, on a Qt model/view. Sends
// "itemselect" (wParam new row, lParam old row) when the selection changes,
// "itemclick" (sender the row) on a click, "itemactivate" (sender the row) on
// a double click or Return, and "menu" (sender the list, ptMouse the point)
// on a right click.
class CListUI : public CVerticalLayoutUI {
public:
    CListUI();
    ~CListUI() override;
    LPCTSTR GetClass() const override { return "ListUI"; }
    LPVOID GetInterface(LPCTSTR name) override;
    UINT GetControlFlags() const override;

    CListHeaderUI* GetHeader() const { return header_; }
    int GetColumnCount() const;

    // Rows (the header is not counted).
    CControlUI* GetItemAt(int index) const override;
    int GetItemIndex(CControlUI* control) const override;
    bool SetItemIndex(CControlUI* control, int index) override;
    int GetCount() const override;
    bool Add(CControlUI* control) override;
    bool AddAt(CControlUI* control, int index) override;
    bool Remove(CControlUI* control, bool doNotDestroy = false) override;
    bool RemoveAt(int index, bool doNotDestroy = false) override;
    void RemoveAll() override;

    int GetCurSel() const;
    bool SelectItem(int index, bool takeFocus = false, bool sendNotify = true);
    void EnsureVisible(int index);

    IListCallbackUI* GetTextCallback() const { return callback_; }
    void SetTextCallback(IListCallbackUI* callback);
    // Tells the view a row's texts changed (callback rows change silently).
    void RefreshRow(int index);

    int GetItemHeight() const { return itemHeight_; }
    void SetAttribute(LPCTSTR name, LPCTSTR value) override;
    QWidget* GetChildHost() const override;

    // Used by the view and rows (element is a row; null when none).
    ItemModel* Model() const { return model_.get(); }
    ListView* View() const;
    void OnItemActivated(CControlUI* element);
    void OnItemClicked(CControlUI* element);
    void OnCurrentChanged(CControlUI* current, CControlUI* previous);
    void OnItemContextMenu(CControlUI* element, POINT clientPoint);
    void OnRowHeightChanged();
    // Height of a row element (its fixed height, else itemheight, else 28).
    int RowHeight(CControlUI* element) const;
    DWORD GetItemHotBkColor() const { return itemHotBkColor_; }
    DWORD GetItemSelectedBkColor() const { return itemSelectedBkColor_; }
    int GetItemFont() const { return itemFont_; }
    UINT GetItemAlign() const { return itemAlign_; }
    RECT GetItemTextPadding() const { return itemTextPadding_; }
    // Shows a row element's widget in its row (rows holding controls).
    void AttachElementWidget(CControlUI* element);
    void SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init = true) override;
    CControlUI* FindControl(FINDCONTROLPROC proc, LPVOID data, UINT flags) override;

protected:
    void LayoutChildren(RECT inner) override;
    void SyncWidgetState() override;
    // Trees bring their own model.
    void SetModel(std::unique_ptr<ItemModel> model);
    void ApplyStyle();
    bool silentSelect_ = false;

private:
    void SyncHeader();
    void Renumber(int from);

    std::unique_ptr<ItemModel> model_;
    QPointer<ListView> view_;
    int columnCount_ = 1;
    CListHeaderUI* header_ = nullptr;
    std::vector<CControlUI*> rows_;
    IListCallbackUI* callback_ = nullptr;
    int itemHeight_ = 0;
    bool headerHidden_ = false;
    RECT itemTextPadding_{8, 0, 8, 0};
    DWORD itemHotTextColor_ = 0, itemDisabledTextColor_ = 0xFF5A606B;
    DWORD itemTextColor_ = 0xFFE8E9EC, itemBkColor_ = 0, itemAltBkColor_ = 0;
    DWORD itemSelectedTextColor_ = 0xFFFFFFFF, itemSelectedBkColor_ = 0xFF2D5A80;
    DWORD itemHotBkColor_ = 0xFF363A44, itemLineColor_ = 0, headerBkColor_ = 0xFF2D3038;
    DWORD headerTextColor_ = 0xFF8F99A4;
    int itemFont_ = -1;
    UINT itemAlign_ = DT_LEFT;
};

}  // namespace DuiLib
