#pragma once

#include <memory>
#include <vector>

#include "toolkit/list.h"

namespace DuiLib {

class CTreeViewUI;
class TreeModel;

// One tree node: a text, child nodes, and optionally controls of its own
// (buttons shown in its row). Nodes without controls are light: no widget of
// their own, so large trees stay fast.
class CTreeNodeUI : public CListContainerElementUI {
public:
    explicit CTreeNodeUI(CTreeNodeUI* parentNode = nullptr);
    ~CTreeNodeUI() override;
    LPCTSTR GetClass() const override { return "TreeNodeUI"; }
    LPVOID GetInterface(LPCTSTR name) override;

    // A node child becomes a child node; any other control joins the row.
    bool Add(CControlUI* control) override;
    bool AddAt(CControlUI* control, int index) override;
    bool Remove(CControlUI* control, bool doNotDestroy = false) override;

    bool AddChildNode(CTreeNodeUI* node);
    bool RemoveAt(CTreeNodeUI* node);
    int GetCountChild() const { return static_cast<int>(childNodes_.size()); }
    CTreeNodeUI* GetChildNode(int index) const;
    CTreeNodeUI* GetParentNode() const { return parentNode_; }
    void SetParentNode(CTreeNodeUI* node) { parentNode_ = node; }
    CTreeViewUI* GetTreeView() const { return treeView_; }
    void SetTreeView(CTreeViewUI* tree) { treeView_ = tree; }
    // Row among its siblings.
    int GetNodeRow() const { return nodeRow_; }
    void SetNodeRow(int row) { nodeRow_ = row; }
    int GetTreeLevel() const;

    void SetItemText(LPCTSTR text) { SetText(text); }
    CDuiString GetItemText() const { return GetText(); }
    void SetText(LPCTSTR text) override;
    void SetVisible(bool visible = true) override;
    bool IsSelected() const override;
    bool Select(bool select = true) override;
    CDuiString GetColumnText(int column) override;
    bool IsExpanded() const { return expanded_; }
    void SetExpanded(bool expanded);
    void SetAttribute(LPCTSTR name, LPCTSTR value) override;
    void PaintText(QPainter& painter, const RECT& rc) override;
    bool HasRowControls() const { return !items_.empty(); }
    const std::vector<CTreeNodeUI*>& ChildNodes() const { return childNodes_; }
    std::vector<CTreeNodeUI*>& MutableChildNodes() { return childNodes_; }

    DWORD GetItemTextColor() const { return textColor_; }
    int GetItemFont() const { return font_; }
    void DoPaint(QPainter& painter, const RECT& rc) override;

protected:
    void LayoutChildren(RECT inner) override;

private:
    friend class CTreeViewUI;
    void EnsureRowWidget();
    int font_ = -1;

    CTreeNodeUI* parentNode_ = nullptr;
    CTreeViewUI* treeView_ = nullptr;
    std::vector<CTreeNodeUI*> childNodes_;
    int nodeRow_ = -1;
    bool expanded_ = true;
    DWORD textColor_ = 0;
};

// A tree of nodes on a Qt model/view. Items are counted and indexed over all
// nodes in display order (parents before their children), as GetCurSel and
// GetItemAt see them. Sends the same notifications as a list.
class CTreeViewUI : public CListUI {
public:
    CTreeViewUI();
    ~CTreeViewUI() override;
    LPCTSTR GetClass() const override { return "TreeViewUI"; }
    LPVOID GetInterface(LPCTSTR name) override;

    // Adds a top-level node (owned by the tree).
    bool Add(CControlUI* control) override;
    bool AddAt(CControlUI* control, int index) override;
    // Removes the node and its children.
    bool Remove(CControlUI* control, bool doNotDestroy = false) override;
    bool RemoveAt(int index, bool doNotDestroy = false) override;
    void RemoveAll() override;
    int GetCount() const override;
    CControlUI* GetItemAt(int index) const override;
    int GetItemIndex(CControlUI* control) const override;

    int GetCurSel() const;
    bool SelectItem(int index, bool takeFocus = false, bool sendNotify = true);
    // Top-level nodes.
    int GetRootCount() const { return static_cast<int>(roots_.size()); }
    CTreeNodeUI* GetRootAt(int index) const;

    void SetAttribute(LPCTSTR name, LPCTSTR value) override;
    QWidget* GetChildHost() const override;
    void SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init = true) override;
    CControlUI* FindControl(FINDCONTROLPROC proc, LPVOID data, UINT flags) override;

    // Used by nodes.
    TreeModel* Tree() const { return treeModel_; }
    // Inserts node under parent (null: top level) at row, taking ownership.
    bool InsertNode(CTreeNodeUI* parent, CTreeNodeUI* node, int row);
    // Takes node (and its children) out; deletes them unless doNotDestroy.
    bool RemoveNode(CTreeNodeUI* node, bool doNotDestroy);
    void NodeChanged(CTreeNodeUI* node);
    CTreeNodeUI* SelectedNode() const;
    // Flattened index of node (display order), -1 when not in this tree.
    int FlatIndexOf(const CTreeNodeUI* node) const;

private:
    void CollectFlat(CTreeNodeUI* node, std::vector<CTreeNodeUI*>& out) const;
    const std::vector<CTreeNodeUI*>& Flat() const;
    void ForgetNode(CTreeNodeUI* node);

    TreeModel* treeModel_ = nullptr;
    std::vector<CTreeNodeUI*> roots_;
    mutable std::vector<CTreeNodeUI*> flat_;
    mutable bool flatValid_ = true;
    int nodeCount_ = 0;
};

}  // namespace DuiLib
