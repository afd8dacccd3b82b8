/*
 * Presents a tree of CTreeNodeUI objects to a Qt view through TreeModel, and also as a flat
 * pre-order list for the index-based API inherited from CListUI. Each model index carries its node
 * as the internal pointer and uses the node's stored row among its siblings, so every change to a
 * sibling vector is bracketed by the model's begin and end calls and followed by renumbering the
 * rows from the change onward. A node outside a tree keeps its children itself;
 * CTreeViewUI::InsertNode adopts it with its whole subtree, and RemoveNode or RemoveAll detach
 * nodes through ForgetNode. The flat list is cached and rebuilt on demand, except when a childless
 * top-level node is appended or removed at the end, where it is updated in place.
 */
#include "toolkit/tree.h"

#include <QHeaderView>
#include <QPainter>
#include <algorithm>
#include <cstdlib>

#include "toolkit/internal.h"
#include "toolkit/list_view.h"
#include "toolkit/manager.h"

namespace DuiLib {

// The tree's nodes as a Qt model: each index points at its node.
class TreeModel : public ItemModel {
public:
    // roots points at the view's own vector, which the model reads directly, so the view must call
    // Insert/Remove and their Done partners around each change to it.
    TreeModel(CTreeViewUI* owner, std::vector<CTreeNodeUI*>* roots)
        : owner_(owner), roots_(roots) {}

    // A null node stands for the invisible root, whose children are the top-level nodes.
    const std::vector<CTreeNodeUI*>& ChildrenOf(const CTreeNodeUI* node) const {
        return node == nullptr ? *roots_ : node->ChildNodes();
    }
    // Builds the index from the row the node stores instead of searching its siblings; a node
    // taken out of the tree has row -1 and gets an invalid index, as does null, which Qt reads as
    // the root.
    QModelIndex IndexOfNode(const CTreeNodeUI* node) const {
        if (node == nullptr || node->GetNodeRow() < 0)
            return {};
        return createIndex(node->GetNodeRow(), 0, const_cast<CTreeNodeUI*>(node));
    }
    // An invalid parent has a null internal pointer and so selects the top-level vector; only
    // column 0 exists.
    QModelIndex index(int row, int column, const QModelIndex& parent) const override {
        const auto& children = ChildrenOf(static_cast<CTreeNodeUI*>(parent.internalPointer()));
        if (column != 0 || row < 0 || row >= static_cast<int>(children.size()))
            return {};
        return createIndex(row, 0, children[static_cast<size_t>(row)]);
    }
    // A top-level node has no parent node, so IndexOfNode returns the invalid index that Qt treats
    // as the root.
    QModelIndex parent(const QModelIndex& child) const override {
        if (!child.isValid())
            return {};
        auto* node = static_cast<CTreeNodeUI*>(child.internalPointer());
        return IndexOfNode(node->GetParentNode());
    }
    // Only column 0 has children; an invalid parent counts the top-level nodes.
    int rowCount(const QModelIndex& parent) const override {
        if (parent.isValid() && parent.column() != 0)
            return 0;
        return static_cast<int>(
            ChildrenOf(static_cast<CTreeNodeUI*>(parent.internalPointer())).size());
    }
    int columnCount(const QModelIndex&) const override { return 1; }
    QVariant data(const QModelIndex& index, int role) const override {
        auto* node = static_cast<CTreeNodeUI*>(index.internalPointer());
        if (node == nullptr)
            return {};
        switch (role) {
            case Qt::DisplayRole:
                // A node with its own controls draws its text in its row widget.
                return node->HasRowControls() ? QVariant() : detail::ToQString(node->GetText());
            // A width of -1 leaves the width to the view; the height comes from the owning tree
            // for each node.
            case Qt::SizeHintRole:
                return QSize(-1, owner_->RowHeight(node));
            case Qt::ForegroundRole:
                // A text colour of 0 means none was set, so the view's own colour applies.
                if (node->GetItemTextColor() != 0)
                    return detail::ToQColor(node->GetItemTextColor());
                return {};
            case Qt::FontRole:
                // The node's font index is used only when the manager has a font under that
                // number.
                if (node->GetItemFont() >= 0 && owner_->GetManager() != nullptr &&
                    owner_->GetManager()->HasFont(node->GetItemFont())) {
                    return owner_->GetManager()->GetFont(node->GetItemFont());
                }
                return {};
            case Qt::ToolTipRole:
                return node->GetToolTip().empty() ? QVariant()
                                                  : detail::ToQString(node->GetToolTip());
            default:
                return {};
        }
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        auto* node = static_cast<CTreeNodeUI*>(index.internalPointer());
        if (node == nullptr)
            return Qt::NoItemFlags;
        // A disabled node is neither enabled nor selectable in the view.
        return node->IsEnabled() ? (Qt::ItemIsEnabled | Qt::ItemIsSelectable) : Qt::NoItemFlags;
    }
    CControlUI* ElementAt(const QModelIndex& index) const override {
        return static_cast<CTreeNodeUI*>(index.internalPointer());
    }
    // Returns an invalid index for anything that is not a node of this tree, including nodes of
    // another tree or of none.
    QModelIndex IndexOf(CControlUI* element) const override {
        auto* node = dynamic_cast<CTreeNodeUI*>(element);
        if (node == nullptr || node->GetTreeView() != owner_)
            return {};
        return IndexOfNode(node);
    }
    // Qt requires the begin call before the vector changes and the matching Done call after; a
    // null parent means the top level.
    void Insert(CTreeNodeUI* parent, int row) { beginInsertRows(IndexOfNode(parent), row, row); }
    void InsertDone() { endInsertRows(); }
    void Remove(CTreeNodeUI* parent, int row) { beginRemoveRows(IndexOfNode(parent), row, row); }
    void RemoveDone() { endRemoveRows(); }
    // Nodes without a valid index (not in this tree) are skipped.
    void Changed(CTreeNodeUI* node) {
        const QModelIndex i = IndexOfNode(node);
        if (i.isValid())
            emit dataChanged(i, i);
    }

private:
    CTreeViewUI* owner_;
    std::vector<CTreeNodeUI*>* roots_;
};

CTreeNodeUI::CTreeNodeUI(CTreeNodeUI* parentNode)
    : CListContainerElementUI(false), parentNode_(parentNode) {}

// The vector is moved out first, so childNodes_ is already empty while each child is destroyed; a
// child removed with doNotDestroy is no longer in it and survives.
CTreeNodeUI::~CTreeNodeUI() {
    // Child nodes belong to the node (when the tree did not take them out).
    std::vector<CTreeNodeUI*> children;
    children.swap(childNodes_);
    for (CTreeNodeUI* child : children) {
        delete child;
    }
}

LPVOID CTreeNodeUI::GetInterface(LPCTSTR name) {
    return detail::InterfaceOf<CListContainerElementUI>(this, name, {"TreeNode"});
}

// The row widget is created once, on the first ordinary control added; when the node already
// belongs to a tree the view is told to host it.
void CTreeNodeUI::EnsureRowWidget() {
    if (GetWidget() != nullptr)
        return;
    SetWidget(std::make_unique<RowWidget>(this));
    if (treeView_ != nullptr)
        treeView_->AttachElementWidget(this);
}

// A tree node becomes a child node; any other control becomes one of the row's own controls, which
// need the row widget.
bool CTreeNodeUI::Add(CControlUI* control) {
    if (control == nullptr)
        return false;
    if (auto* node = dynamic_cast<CTreeNodeUI*>(control))
        return AddChildNode(node);
    EnsureRowWidget();
    return CListContainerElementUI::Add(control);
}

// Inside a tree the tree inserts, so the model is notified. Outside one, the index is clamped and
// every child renumbered: with 3 children, index 7 appends at 3 and -2 inserts at 0.
bool CTreeNodeUI::AddAt(CControlUI* control, int index) {
    if (control == nullptr)
        return false;
    if (auto* node = dynamic_cast<CTreeNodeUI*>(control)) {
        if (treeView_ != nullptr)
            return treeView_->InsertNode(this, node, index);
        node->SetParentNode(this);
        index = std::clamp(index, 0, static_cast<int>(childNodes_.size()));
        childNodes_.insert(childNodes_.begin() + index, node);
        for (size_t i = 0; i < childNodes_.size(); ++i)
            childNodes_[i]->SetNodeRow(static_cast<int>(i));
        return true;
    }
    EnsureRowWidget();
    return CListContainerElementUI::AddAt(control, index);
}

bool CTreeNodeUI::Remove(CControlUI* control, bool doNotDestroy) {
    // Inside a tree the tree removes it; otherwise it is erased from this node's children and
    // deleted unless doNotDestroy, and false means it was not a direct child.
    if (auto* node = dynamic_cast<CTreeNodeUI*>(control)) {
        if (treeView_ != nullptr)
            return treeView_->RemoveNode(node, doNotDestroy);
        auto it = std::find(childNodes_.begin(), childNodes_.end(), node);
        if (it == childNodes_.end())
            return false;
        childNodes_.erase(it);
        if (!doNotDestroy)
            delete node;
        return true;
    }
    return CListContainerElementUI::Remove(control, doNotDestroy);
}

bool CTreeNodeUI::AddChildNode(CTreeNodeUI* node) {
    return AddAt(node, GetCountChild());
}

// Always destroys the removed node.
bool CTreeNodeUI::RemoveAt(CTreeNodeUI* node) {
    return Remove(node, false);
}

CTreeNodeUI* CTreeNodeUI::GetChildNode(int index) const {
    // Out-of-range indexes, negative included, give null.
    if (index < 0 || index >= static_cast<int>(childNodes_.size()))
        return nullptr;
    return childNodes_[static_cast<size_t>(index)];
}

// Counts ancestors: a top-level node is level 0, its child level 1.
int CTreeNodeUI::GetTreeLevel() const {
    int level = 0;
    for (CTreeNodeUI* p = parentNode_; p != nullptr; p = p->GetParentNode())
        ++level;
    return level;
}

// Null means empty text; besides repainting, the model is told so the view's displayed text
// follows.
void CTreeNodeUI::SetText(LPCTSTR text) {
    text_ = text ? text : "";
    Invalidate();
    if (treeView_ != nullptr)
        treeView_->NodeChanged(this);
}

// The flag is kept even when not in a tree, so InsertNode can hide the node once it has an index;
// the view hides the row under the node's parent.
void CTreeNodeUI::SetVisible(bool visible) {
    visible_ = visible;
    if (treeView_ != nullptr && treeView_->View() != nullptr) {
        const QModelIndex i = treeView_->Model()->IndexOf(this);
        if (i.isValid())
            treeView_->View()->setRowHidden(i.row(), i.parent(), !visible);
    }
}

// Only the view's current index, and only while it is selected, counts as the selection.
bool CTreeNodeUI::IsSelected() const {
    return treeView_ != nullptr && treeView_->SelectedNode() == this;
}

// Selects by flat pre-order index; deselecting clears the tree's selection only when this node
// holds it, and otherwise succeeds without doing anything.
bool CTreeNodeUI::Select(bool select) {
    if (treeView_ == nullptr)
        return false;
    const int index = treeView_->GetItemIndex(this);
    if (select)
        return treeView_->SelectItem(index);
    if (IsSelected())
        return treeView_->SelectItem(-1);
    return true;
}

CDuiString CTreeNodeUI::GetColumnText(int column) {
    return column == 0 ? text_ : CDuiString();
}

// The flag is stored even outside a tree; InsertNode later opens this node in the view when it
// gains children there.
void CTreeNodeUI::SetExpanded(bool expanded) {
    expanded_ = expanded;
    if (treeView_ != nullptr && treeView_->View() != nullptr) {
        const QModelIndex i = treeView_->Model()->IndexOf(this);
        if (i.isValid())
            treeView_->View()->setExpanded(i, expanded);
    }
}

// Names are matched lower-cased; font takes a number through atoi, so a non-numeric value gives 0.
void CTreeNodeUI::SetAttribute(LPCTSTR name, LPCTSTR value) {
    const std::string n = detail::LowerAscii(name ? name : "");
    const char* v = value ? value : "";
    if (n == "textcolor" || n == "itemtextcolor") {
        ParseColor(v, &textColor_);
    } else if (n == "font") {
        font_ = std::atoi(v);
    } else if (n == "expand" || n == "isexpanded") {
        SetExpanded(ParseBool(v));
    } else if (n == "folderattr" || n == "checkboxattr" || n == "itemattr" || n == "dottedline" ||
               n == "itemhottextcolor" || n == "selitemtextcolor" || n == "selitemhottextcolor" ||
               n == "visiblefolderbtn" || n == "visiblecheckbtn" || n == "horizattr" ||
               n == "align" || n == "textpadding") {
        // Attributes of layouts this control does not act on: accepted so they
        // are not reported as unknown.
    } else {
        CListContainerElementUI::SetAttribute(name, value);
    }
}

// Border is drawn last so it lies over the background, image and text.
void CTreeNodeUI::DoPaint(QPainter& painter, const RECT& rc) {
    CControlUI::PaintBkColor(painter, rc);
    CControlUI::PaintBkImage(painter, rc);
    PaintText(painter, rc);
    CControlUI::PaintBorder(painter, rc);
}

// The font falls back to the row widget's font and the colour to the manager's default; text is
// elided on the right to fit the rectangle shrunk by the inset.
void CTreeNodeUI::PaintText(QPainter& painter, const RECT& rc) {
    if (text_.empty())
        return;
    QFont font = GetWidget() != nullptr ? GetWidget()->font() : QFont();
    if (font_ >= 0 && manager_ != nullptr && manager_->HasFont(font_))
        font = manager_->GetFont(font_);
    DWORD color = textColor_ != 0
                      ? textColor_
                      : (manager_ != nullptr ? manager_->GetDefaultFontColor() : 0xFFE8E9EC);
    const QRect r = detail::ToQRect(rc).adjusted(rcInset_.left, rcInset_.top, -rcInset_.right,
                                                 -rcInset_.bottom);
    painter.setFont(font);
    painter.setPen(detail::ToQColor(color));
    painter.drawText(
        r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        QFontMetrics(font).elidedText(detail::ToQString(text_), Qt::ElideRight, r.width()));
}

// Items are placed right to left from the right edge. With inner.right 200, two items of fixed
// width 0 and 30, no padding and childPadding_ 4, the last goes at 170..200, x becomes 166, and
// the first (default width 24) goes at 142..166.
void CTreeNodeUI::LayoutChildren(RECT inner) {
    // The text takes the left; the node's own controls line up on the right.
    int x = inner.right;
    for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
        CControlUI* item = *it;
        if (!item->IsVisible())
            continue;
        const RECT pad = item->GetPadding();
        const int w = item->GetFixedWidth() > 0 ? item->GetFixedWidth() : 24;
        const int h = item->GetFixedHeight() > 0 ? item->GetFixedHeight()
                                                 : inner.bottom - inner.top - pad.top - pad.bottom;
        x -= pad.right + w;
        item->SetPos(RECT{x, inner.top + pad.top, x + w, inner.top + pad.top + h});
        x -= pad.left + childPadding_;
    }
}

// SetModel takes ownership of the model; treeModel_ keeps a plain pointer to it for the insert and
// remove notifications.
CTreeViewUI::CTreeViewUI() {
    auto model = std::make_unique<TreeModel>(this, &roots_);
    treeModel_ = model.get();
    SetModel(std::move(model));
    if (View() != nullptr) {
        View()->setRootIsDecorated(false);
        View()->setItemsExpandable(true);
        View()->setIndentation(16);
        View()->setUniformRowHeights(false);
        View()->header()->setVisible(false);
    }
}

// The view is detached and loses its model before the nodes are deleted, because the model's
// indexes hold pointers to those nodes.
CTreeViewUI::~CTreeViewUI() {
    if (View() != nullptr) {
        View()->Detach();
        View()->setModel(nullptr);
    }
    std::vector<CTreeNodeUI*> roots;
    roots.swap(roots_);
    for (CTreeNodeUI* node : roots)
        delete node;
}

LPVOID CTreeViewUI::GetInterface(LPCTSTR name) {
    return detail::InterfaceOf<CListUI>(this, name, {"TreeView"});
}

QWidget* CTreeViewUI::GetChildHost() const {
    return CListUI::GetChildHost();
}

bool CTreeViewUI::Add(CControlUI* control) {
    return AddAt(control, GetRootCount());
}

// Takes ownership of whatever it is given: a control that is not a tree node is deleted with a
// warning and false is returned.
bool CTreeViewUI::AddAt(CControlUI* control, int index) {
    auto* node = dynamic_cast<CTreeNodeUI*>(control);
    if (node == nullptr) {
        if (control != nullptr) {
            qCWarning(lcToolkit) << "a tree takes only tree nodes, not" << control->GetClass();
            delete control;
        }
        return false;
    }
    return InsertNode(nullptr, node, index);
}

// A null parent inserts at the top level. A row that is negative or past the end appends: with 3
// siblings, -1 or 9 becomes 3. Only rows from the insertion point need renumbering.
bool CTreeViewUI::InsertNode(CTreeNodeUI* parent, CTreeNodeUI* node, int row) {
    if (node == nullptr)
        return false;
    std::vector<CTreeNodeUI*>& siblings = parent == nullptr ? roots_ : parent->MutableChildNodes();
    row = (row < 0 || row > static_cast<int>(siblings.size())) ? static_cast<int>(siblings.size())
                                                               : row;
    const bool append = row == static_cast<int>(siblings.size());
    treeModel_->Insert(parent, row);
    siblings.insert(siblings.begin() + row, node);
    for (size_t i = static_cast<size_t>(row); i < siblings.size(); ++i)
        siblings[i]->SetNodeRow(static_cast<int>(i));
    node->SetParentNode(parent);
    // Adopt the node and any children it brought along.
    std::vector<CTreeNodeUI*> adopted{node};
    // adopted grows while it is walked by index, visiting the whole subtree breadth-first; each
    // child's parent and row are set again from its position.
    for (size_t i = 0; i < adopted.size(); ++i) {
        CTreeNodeUI* n = adopted[i];
        n->SetTreeView(this);
        n->SetOwner(this);
        for (size_t c = 0; c < n->ChildNodes().size(); ++c) {
            n->ChildNodes()[c]->SetParentNode(n);
            n->ChildNodes()[c]->SetNodeRow(static_cast<int>(c));
            adopted.push_back(n->ChildNodes()[c]);
        }
    }
    treeModel_->InsertDone();
    // The count grows by the whole adopted subtree.
    nodeCount_ += static_cast<int>(adopted.size());
    // A childless node appended at the top level is last in pre-order, so the cached flat list
    // stays valid by appending it; any other insertion forces a rebuild.
    if (flatValid_ && append && parent == nullptr && node->ChildNodes().empty()) {
        flat_.push_back(node);
    } else {
        flatValid_ = false;
    }
    // Hidden nodes are hidden again now that they have an index in the view.
    for (CTreeNodeUI* n : adopted) {
        n->SetManager(manager_, this, manager_ != nullptr);
        if (n->HasRowControls())
            AttachElementWidget(n);
        if (!n->IsVisible())
            n->SetVisible(false);
    }
    if (parent != nullptr && parent->IsExpanded() && View() != nullptr) {
        View()->setExpanded(treeModel_->IndexOfNode(parent), true);
    }
    return true;
}

// Recursively clears tree, owner and row for the subtree, decrementing nodeCount_ once per node;
// parent links inside the subtree are kept.
void CTreeViewUI::ForgetNode(CTreeNodeUI* node) {
    node->SetTreeView(nullptr);
    node->SetOwner(nullptr);
    node->SetNodeRow(-1);
    for (CTreeNodeUI* child : node->ChildNodes())
        ForgetNode(child);
    --nodeCount_;
}

// Refuses nodes of other trees and any node whose stored row does not match its place among its
// siblings.
bool CTreeViewUI::RemoveNode(CTreeNodeUI* node, bool doNotDestroy) {
    if (node == nullptr || node->GetTreeView() != this)
        return false;
    CTreeNodeUI* parent = node->GetParentNode();
    std::vector<CTreeNodeUI*>& siblings = parent == nullptr ? roots_ : parent->MutableChildNodes();
    const int row = node->GetNodeRow();
    if (row < 0 || row >= static_cast<int>(siblings.size()) ||
        siblings[static_cast<size_t>(row)] != node)
        return false;
    // Only a childless last top-level node can be popped from the cached flat list; any other
    // removal forces a rebuild.
    const bool last = parent == nullptr && row + 1 == static_cast<int>(siblings.size()) &&
                      node->ChildNodes().empty();
    treeModel_->Remove(parent, row);
    siblings.erase(siblings.begin() + row);
    for (size_t i = static_cast<size_t>(row); i < siblings.size(); ++i)
        siblings[i]->SetNodeRow(static_cast<int>(i));
    treeModel_->RemoveDone();
    if (flatValid_ && last && !flat_.empty() && flat_.back() == node) {
        flat_.pop_back();
    } else {
        flatValid_ = false;
    }
    ForgetNode(node);
    node->SetParentNode(nullptr);
    // A kept node's row widget is hidden and unparented so it is not shown in, or destroyed with,
    // the view's widgets.
    if (doNotDestroy) {
        if (QWidget* w = node->GetWidget()) {
            w->hide();
            w->setParent(nullptr);
        }
    } else {
        delete node;
    }
    return true;
}

// The list header is not a node and goes to the list base class.
bool CTreeViewUI::Remove(CControlUI* control, bool doNotDestroy) {
    if (control != nullptr && control == GetHeader())
        return CListUI::Remove(control, doNotDestroy);
    return RemoveNode(dynamic_cast<CTreeNodeUI*>(control), doNotDestroy);
}

// index is a flat pre-order index across all levels, not a top-level position.
bool CTreeViewUI::RemoveAt(int index, bool doNotDestroy) {
    return RemoveNode(dynamic_cast<CTreeNodeUI*>(GetItemAt(index)), doNotDestroy);
}

// The model reset ends before the nodes are forgotten and deleted. ForgetNode decrements
// nodeCount_ for each node after it was set to 0, so it is set to 0 again at the end.
void CTreeViewUI::RemoveAll() {
    treeModel_->BeginReset();
    std::vector<CTreeNodeUI*> roots;
    roots.swap(roots_);
    flat_.clear();
    flatValid_ = true;
    nodeCount_ = 0;
    treeModel_->EndReset();
    for (CTreeNodeUI* node : roots) {
        ForgetNode(node);
        delete node;
    }
    nodeCount_ = 0;
}

// Pre-order: a node, then each child's subtree; roots A (children B, C) and D give A, B, C, D.
void CTreeViewUI::CollectFlat(CTreeNodeUI* node, std::vector<CTreeNodeUI*>& out) const {
    out.push_back(node);
    for (CTreeNodeUI* child : node->ChildNodes())
        CollectFlat(child, out);
}

// Rebuilds the cache inside a const method when invalidated; nodeCount_ is clamped at 0 for the
// reserve.
const std::vector<CTreeNodeUI*>& CTreeViewUI::Flat() const {
    if (!flatValid_) {
        flat_.clear();
        flat_.reserve(static_cast<size_t>(std::max(0, nodeCount_)));
        for (CTreeNodeUI* root : roots_)
            CollectFlat(root, flat_);
        flatValid_ = true;
    }
    return flat_;
}

int CTreeViewUI::GetCount() const {
    return static_cast<int>(Flat().size());
}

CControlUI* CTreeViewUI::GetItemAt(int index) const {
    const auto& flat = Flat();
    if (index < 0 || index >= static_cast<int>(flat.size()))
        return nullptr;
    return flat[static_cast<size_t>(index)];
}

// A top-level node sits at its own row in the flat list when no node before it has children, so
// that row is tried before a linear search.
int CTreeViewUI::FlatIndexOf(const CTreeNodeUI* node) const {
    if (node == nullptr || node->GetTreeView() != this)
        return -1;
    const auto& flat = Flat();
    // Top-level nodes of a flat tree sit at their row: check there first.
    const int row = node->GetNodeRow();
    if (node->GetParentNode() == nullptr && row >= 0 && row < static_cast<int>(flat.size()) &&
        flat[static_cast<size_t>(row)] == node) {
        return row;
    }
    auto it = std::find(flat.begin(), flat.end(), node);
    return it == flat.end() ? -1 : static_cast<int>(it - flat.begin());
}

int CTreeViewUI::GetItemIndex(CControlUI* control) const {
    return FlatIndexOf(dynamic_cast<CTreeNodeUI*>(control));
}

CTreeNodeUI* CTreeViewUI::GetRootAt(int index) const {
    if (index < 0 || index >= static_cast<int>(roots_.size()))
        return nullptr;
    return roots_[static_cast<size_t>(index)];
}

// Null when there is no view, no current index, or the current index is not selected.
CTreeNodeUI* CTreeViewUI::SelectedNode() const {
    if (View() == nullptr || View()->selectionModel() == nullptr)
        return nullptr;
    const QModelIndex current = View()->currentIndex();
    if (!current.isValid() || !View()->selectionModel()->isSelected(current))
        return nullptr;
    return static_cast<CTreeNodeUI*>(current.internalPointer());
}

int CTreeViewUI::GetCurSel() const {
    return FlatIndexOf(SelectedNode());
}

bool CTreeViewUI::SelectItem(int index, bool takeFocus, bool sendNotify) {
    return CListUI::SelectItem(index, takeFocus, sendNotify);
}

// Passes the manager to every node in pre-order and hosts the row widgets of nodes that have their
// own controls.
void CTreeViewUI::SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init) {
    CListUI::SetManager(manager, parent, init);
    for (CTreeNodeUI* node : Flat()) {
        node->SetManager(manager, this, init);
        if (node->HasRowControls())
            AttachElementWidget(node);
    }
}

// The list base class is searched first, then each node in pre-order; with UIFIND_VISIBLE a hidden
// tree searches no nodes.
CControlUI* CTreeViewUI::FindControl(FINDCONTROLPROC proc, LPVOID data, UINT flags) {
    if (CControlUI* found = CListUI::FindControl(proc, data, flags))
        return found;
    if ((flags & UIFIND_VISIBLE) != 0 && !IsVisible())
        return nullptr;
    for (CTreeNodeUI* node : Flat()) {
        if (CControlUI* found = node->FindControl(proc, data, flags))
            return found;
    }
    return nullptr;
}

void CTreeViewUI::NodeChanged(CTreeNodeUI* node) {
    treeModel_->Changed(node);
}

// visiblefolderbtn switches the view's expand markers on top-level nodes, which the constructor
// turns off.
void CTreeViewUI::SetAttribute(LPCTSTR name, LPCTSTR value) {
    const std::string n = detail::LowerAscii(name ? name : "");
    if (n == "visiblefolderbtn") {
        if (View() != nullptr)
            View()->setRootIsDecorated(ParseBool(value));
    } else if (n == "visiblecheckbtn" || n == "itemminwidth" || n == "attrs") {
        // Attributes of layouts this control does not act on: accepted so they
        // are not reported as unknown.
    } else {
        CListUI::SetAttribute(name, value);
    }
}

}  // namespace DuiLib
