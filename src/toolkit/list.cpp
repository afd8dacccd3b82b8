/*
 * Implements a flat list control that shows its row controls through a Qt tree view set up for
 * single row selection. CListUI owns the rows in rows_, and ListModel reads that vector live. Each
 * change to the vector is therefore wrapped in the model's insert, remove or reset calls and
 * followed by Renumber, which keeps each row's stored index equal to its position. Text rows are
 * painted by the view from model data, while container rows carry a widget placed over their row.
 * Selection lives only in the view's selection model, and the view's click, activation,
 * current-row and menu signals return to CListUI, which sends notifications.
 */
#include "toolkit/list.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <algorithm>
#include <cstdlib>

#include "toolkit/internal.h"
#include "toolkit/list_view.h"
#include "toolkit/manager.h"

namespace DuiLib {
namespace {

// Formats an ARGB value as a style-sheet rgba() with each channel, alpha included, as a 0 to 255
// integer.
QString Rgba(DWORD argb) {
    const QColor c = detail::ToQColor(argb);
    return QString("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// Rows of a flat list: the list's row elements, one column per header item.
class ListModel : public ItemModel {
public:
    // The model holds a pointer to the owner's vector rather than a copy, so it always sees the
    // current rows.
    ListModel(CListUI* owner, const std::vector<CControlUI*>* rows) : owner_(owner), rows_(rows) {}
    // Set by SyncHeader from the header item count, never below 1.
    int columns = 1;

    QModelIndex index(int row, int column, const QModelIndex& parent) const override {
        if (parent.isValid() || row < 0 || row >= static_cast<int>(rows_->size()) || column < 0 ||
            column >= columns) {
            return {};
        }
        return createIndex(row, column);
    }
    QModelIndex parent(const QModelIndex&) const override { return {}; }
    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_->size());
    }
    int columnCount(const QModelIndex&) const override { return columns; }
    // Display text comes from the row's GetColumnText, so a text callback set on the list is
    // honoured. The size hint leaves the width to the view and takes the height from the owner's
    // RowHeight.
    QVariant data(const QModelIndex& index, int role) const override {
        CControlUI* element = ElementAt(index);
        if (element == nullptr) {
            return {};
        }
        switch (role) {
            case Qt::DisplayRole:
                if (auto* item = dynamic_cast<IListItemUI*>(element)) {
                    return detail::ToQString(item->GetColumnText(index.column()));
                }
                return {};
            case Qt::SizeHintRole:
                return QSize(-1, owner_->RowHeight(element));
            case Qt::TextAlignmentRole:
                return detail::ToQtAlignment(owner_->GetItemAlign() | DT_VCENTER);
            default:
                return {};
        }
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
            return {};
        }
        CListHeaderUI* header = owner_->GetHeader();
        CControlUI* item = header != nullptr ? header->GetItemAt(section) : nullptr;
        return item != nullptr ? detail::ToQString(item->GetText()) : QVariant();
    }
    // Disabled rows are neither enabled nor selectable, so the view cannot select them by mouse or
    // keyboard.
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        CControlUI* element = ElementAt(index);
        if (element == nullptr) {
            return Qt::NoItemFlags;
        }
        return element->IsEnabled()
                   ? (Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren)
                   : Qt::ItemNeverHasChildren;
    }
    // The column is ignored: every cell of a row maps to the same element. An invalid index, such
    // as the empty previous index of a first selection, gives null.
    CControlUI* ElementAt(const QModelIndex& index) const override {
        if (!index.isValid() || index.row() >= static_cast<int>(rows_->size())) {
            return nullptr;
        }
        return (*rows_)[static_cast<size_t>(index.row())];
    }
    // The row's stored index is trusted only if rows_ holds this same element at that position; a
    // removed row, whose index is -1, gives an invalid index.
    QModelIndex IndexOf(CControlUI* element) const override {
        auto* item = dynamic_cast<IListItemUI*>(element);
        if (item == nullptr || item->GetIndex() < 0 ||
            item->GetIndex() >= static_cast<int>(rows_->size()) ||
            (*rows_)[static_cast<size_t>(item->GetIndex())] != element) {
            return {};
        }
        return createIndex(item->GetIndex(), 0);
    }
    // Wrappers that let CListUI call the model's protected begin and end calls; rows_ must be
    // changed between each pair.
    void InsertRows(int first, int last) { beginInsertRows({}, first, last); }
    void InsertRowsDone() { endInsertRows(); }
    void RemoveRows(int first, int last) { beginRemoveRows({}, first, last); }
    void RemoveRowsDone() { endRemoveRows(); }
    // Emits the change across all columns of the row so that every cell is repainted.
    void Changed(int row) { emit dataChanged(index(row, 0, {}), index(row, columns - 1, {})); }

private:
    CListUI* owner_;
    const std::vector<CControlUI*>* rows_;
};

// Selection of a list row goes through the list that owns it; both kinds of
// row ask it the same way.
bool IsOwnersSelection(const IListItemUI& item) {
    // A row with a negative index, as set on removal, is never reported selected.
    const CListUI* owner = item.GetOwner();
    return owner != nullptr && item.GetIndex() >= 0 && owner->GetCurSel() == item.GetIndex();
}

// Deselecting clears the list's selection only when this row is the selected one; otherwise it
// leaves the selection alone and still reports success.
bool SelectInOwner(const IListItemUI& item, bool select) {
    CListUI* owner = item.GetOwner();
    if (owner == nullptr)
        return false;
    if (select)
        return owner->SelectItem(item.GetIndex());
    if (IsOwnersSelection(item))
        return owner->SelectItem(-1);
    return true;
}

}  // namespace

// Maps the row widget's position into the paint widget's coordinates so the row control's
// rectangle matches where the view placed it. Nothing happens while the widget is not inside the
// paint widget.
void RowWidget::Relayout() {
    CPaintManagerUI* manager = owner_->GetManager();
    QWidget* top = manager != nullptr ? manager->GetPaintWidget() : nullptr;
    if (top == nullptr || !top->isAncestorOf(this)) {
        return;
    }
    const QPoint origin = mapTo(top, QPoint(0, 0));
    owner_->SetPos(RECT{origin.x(), origin.y(), origin.x() + width(), origin.y() + height()});
}

// Sets up the tree view as a flat table: no branch decorations, no editing, whole-row single
// selection and custom context menus. The last header section stretches to fill the width.
ListView::ListView(CListUI* owner) : owner_(owner) {
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setItemsExpandable(false);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    header()->setStretchLastSection(true);
    header()->setSectionsMovable(false);
    header()->setHighlightSections(false);
    connect(this, &QAbstractItemView::activated, this, [this](const QModelIndex& index) {
        if (owner_ != nullptr)
            owner_->OnItemActivated(owner_->Model()->ElementAt(index));
    });
    // A right-click on a row makes that row current before the menu notification. The point is
    // converted from viewport to paint-widget coordinates when a paint widget exists and stays
    // global otherwise. A click on empty space passes a null element.
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        if (owner_ == nullptr)
            return;
        const QModelIndex index = indexAt(pos);
        CControlUI* element = owner_->Model()->ElementAt(index);
        if (element != nullptr) {
            setCurrentIndex(index);
        }
        QPoint client = viewport()->mapToGlobal(pos);
        if (CPaintManagerUI* m = owner_->GetManager();
            m != nullptr && m->GetPaintWidget() != nullptr) {
            client = m->GetPaintWidget()->mapFromGlobal(client);
        }
        owner_->OnItemContextMenu(element, POINT{client.x(), client.y()});
    });
}

// setModel gives the view a new selection model, so this connection must be made again after every
// model change.
void ListView::ConnectModel() {
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current, const QModelIndex& previous) {
                if (owner_ != nullptr) {
                    owner_->OnCurrentChanged(owner_->Model()->ElementAt(current),
                                             owner_->Model()->ElementAt(previous));
                }
            });
}

void ListView::mousePressEvent(QMouseEvent* event) {
    // A press on a row reports the click before the selection moves, so a
    // popup menu sees its pick before the selection change that closes it.
    if (event->button() == Qt::LeftButton && owner_ != nullptr) {
        const QModelIndex index = indexAt(event->position().toPoint());
        if (index.isValid()) {
            // The click handler may destroy the view or detach it; the guard stops before the base
            // handler runs on a dead object.
            QPointer<ListView> self(this);
            owner_->OnItemClicked(owner_->Model()->ElementAt(index));
            if (!self || owner_ == nullptr)
                return;
        }
    }
    QTreeView::mousePressEvent(event);
}

// Both the main and the keypad Enter keys activate the row. The event is accepted so that the base
// class does not handle it as well.
void ListView::keyPressEvent(QKeyEvent* event) {
    // Return activates the current row on every platform style.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && owner_ != nullptr &&
        currentIndex().isValid()) {
        event->accept();
        owner_->OnItemActivated(owner_->Model()->ElementAt(currentIndex()));
        return;
    }
    QTreeView::keyPressEvent(event);
}

void CListHeaderItemUI::SetAttribute(LPCTSTR name, LPCTSTR value) {
    const std::string n = detail::LowerAscii(name ? name : "");
    // The list's own header draws the separators.
    if (n == "sepwidth" || n == "sepcolor" || n == "sepimage" || n == "dragable")
        return;
    CButtonUI::SetAttribute(name, value);
}

LPVOID CListHeaderItemUI::GetInterface(LPCTSTR name) {
    return detail::InterfaceOf<CButtonUI>(this, name, {"ListHeaderItem"});
}

LPVOID CListHeaderUI::GetInterface(LPCTSTR name) {
    return detail::InterfaceOf<CHorizontalLayoutUI>(this, name, {"ListHeader"});
}

CListTextElementUI::CListTextElementUI() : CControlUI(false) {}

CListTextElementUI::~CListTextElementUI() = default;

LPVOID CListTextElementUI::GetInterface(LPCTSTR name) {
    return detail::InterfaceOf<CControlUI>(
        this, name, {"ListTextElement", "ListItem", "ListElement", "ListLabelElement"});
}

bool CListTextElementUI::IsSelected() const {
    return IsOwnersSelection(*this);
}

bool CListTextElementUI::Select(bool select) {
    return SelectInOwner(*this, select);
}

// A text callback set on the list takes priority over the stored texts, and a null result becomes
// an empty string.
CDuiString CListTextElementUI::GetColumnText(int column) {
    if (owner_ != nullptr && owner_->GetTextCallback() != nullptr) {
        const char* text = owner_->GetTextCallback()->GetItemText(this, index_, column);
        return CDuiString(text != nullptr ? text : "");
    }
    return CDuiString(GetText(column));
}

LPCTSTR CListTextElementUI::GetText(int column) const {
    if (column < 0 || column >= static_cast<int>(texts_.size())) {
        return "";
    }
    return texts_[static_cast<size_t>(column)].c_str();
}

// Columns below 0 or above 1024 are ignored. A higher column grows the vector: SetText(3, "x") on
// an empty row leaves columns 0 to 2 empty. Column 0 is mirrored into text_, and the row is
// repainted through its owner.
void CListTextElementUI::SetText(int column, LPCTSTR text) {
    if (column < 0 || column > 1024) {
        return;
    }
    if (column >= static_cast<int>(texts_.size())) {
        texts_.resize(static_cast<size_t>(column) + 1);
    }
    texts_[static_cast<size_t>(column)] = text ? text : "";
    if (column == 0)
        text_ = texts_[0];
    if (owner_ != nullptr)
        owner_->RefreshRow(index_);
}

// Negative heights clamp to 0, which makes RowHeight fall back to the list's item height.
void CListTextElementUI::SetFixedHeight(int cy) {
    fixedSize_.cy = std::max(0, cy);
    if (owner_ != nullptr)
        owner_->OnRowHeightChanged();
}

void CListTextElementUI::SetVisible(bool visible) {
    visible_ = visible;
}

void CListTextElementUI::SetAttribute(LPCTSTR name, LPCTSTR value) {
    CControlUI::SetAttribute(name, value);
}

CListContainerElementUI::CListContainerElementUI() : CListContainerElementUI(true) {}

CListContainerElementUI::CListContainerElementUI(bool createWidget) : CHorizontalLayoutUI(false) {
    if (createWidget) {
        SetWidget(std::make_unique<RowWidget>(this));
    }
}

LPVOID CListContainerElementUI::GetInterface(LPCTSTR name) {
    return detail::InterfaceOf<CHorizontalLayoutUI>(this, name,
                                                    {"ListContainerElement", "ListItem"});
}

bool CListContainerElementUI::IsSelected() const {
    return IsOwnersSelection(*this);
}

bool CListContainerElementUI::Select(bool select) {
    return SelectInOwner(*this, select);
}

void CListContainerElementUI::SetFixedHeight(int cy) {
    fixedSize_.cy = std::max(0, cy);
    if (owner_ != nullptr)
        owner_->OnRowHeightChanged();
}

// The hover fill is drawn only for an enabled row under the mouse and only when the hot colour's
// alpha is non-zero.
void CListContainerElementUI::PaintBkColor(QPainter& painter, const RECT& rc) {
    CControlUI::PaintBkColor(painter, rc);
    QWidget* w = GetWidget();
    if (owner_ == nullptr || w == nullptr || !IsEnabled())
        return;
    // The row's own widget covers the view's item, so it shows hover itself.
    if (w->underMouse() && (owner_->GetItemHotBkColor() >> 24) != 0) {
        painter.fillRect(detail::ToQRect(rc), detail::ToQColor(owner_->GetItemHotBkColor()));
    }
}

// The model is built before the view and is attached through SetModel, so that the selection
// signal is connected.
CListUI::CListUI() : CVerticalLayoutUI(true) {
    auto model = std::make_unique<ListModel>(this, &rows_);
    view_ = new ListView(this);
    view_->setParent(GetWidget());
    detail::BindWidget(view_, this);
    SetModel(std::move(model));
    ApplyStyle();
}

// The view stops using the model before the rows are deleted. The rows are swapped out first so
// that rows_ is already empty while they are deleted.
CListUI::~CListUI() {
    if (view_ != nullptr) {
        view_->Detach();
        view_->setModel(nullptr);
    }
    std::vector<CControlUI*> rows;
    rows.swap(rows_);
    for (CControlUI* row : rows) {
        delete row;
    }
}

// The view receives a raw pointer while the list keeps ownership in model_.
void CListUI::SetModel(std::unique_ptr<ItemModel> model) {
    view_->setModel(model.get());
    QItemSelectionModel* old = view_->selectionModel();
    (void)old;
    model_ = std::move(model);
    view_->ConnectModel();
}

LPVOID CListUI::GetInterface(LPCTSTR name) {
    return detail::InterfaceOf<CVerticalLayoutUI>(this, name, {"List", "IList"});
}

UINT CListUI::GetControlFlags() const {
    return 1;
}

// Row widgets live in the view's viewport while the view exists.
QWidget* CListUI::GetChildHost() const {
    return view_ != nullptr ? view_->viewport() : GetWidget();
}

int CListUI::GetColumnCount() const {
    return columnCount_;
}

CControlUI* CListUI::GetItemAt(int index) const {
    if (index < 0 || index >= static_cast<int>(rows_.size()))
        return nullptr;
    return rows_[static_cast<size_t>(index)];
}

// Uses the row's own index when it matches its position and falls back to a linear search; returns
// -1 when the control is not a row of this list.
int CListUI::GetItemIndex(CControlUI* control) const {
    if (auto* item = dynamic_cast<IListItemUI*>(control)) {
        const int i = item->GetIndex();
        if (i >= 0 && i < static_cast<int>(rows_.size()) &&
            rows_[static_cast<size_t>(i)] == control) {
            return i;
        }
    }
    auto it = std::find(rows_.begin(), rows_.end(), control);
    return it == rows_.end() ? -1 : static_cast<int>(it - rows_.begin());
}

// Moves a row: with A, B, C, SetItemIndex(A, 2) gives B, C, A. The target must be an existing
// position, and the whole model is reset because several indices shift. After the reset every row
// widget is placed at its new index.
bool CListUI::SetItemIndex(CControlUI* control, int index) {
    const int from = GetItemIndex(control);
    if (from < 0 || index < 0 || index >= static_cast<int>(rows_.size()))
        return false;
    model_->BeginReset();
    rows_.erase(rows_.begin() + from);
    rows_.insert(rows_.begin() + index, control);
    Renumber(0);
    model_->EndReset();
    for (CControlUI* row : rows_)
        AttachElementWidget(row);
    return true;
}

int CListUI::GetCount() const {
    return static_cast<int>(rows_.size());
}

bool CListUI::Add(CControlUI* control) {
    return AddAt(control, GetCount());
}

bool CListUI::AddAt(CControlUI* control, int index) {
    if (control == nullptr)
        return false;
    // A header is kept as an ordinary child at position 0 and replaces any previous one, rather
    // than becoming a row.
    if (control->GetInterface("ListHeader") != nullptr) {
        if (header_ != nullptr) {
            CContainerUI::Remove(header_);
        }
        header_ = static_cast<CListHeaderUI*>(control);
        CContainerUI::AddAt(control, 0);
        SyncHeader();
        return true;
    }
    auto* item = dynamic_cast<IListItemUI*>(control);
    // Ownership passes to the list even on failure: a control that is not a row is deleted.
    if (item == nullptr) {
        qCWarning(lcToolkit) << "a list takes only row elements, not" << control->GetClass();
        delete control;
        return false;
    }
    // An out-of-range index appends the row.
    if (index < 0 || index > static_cast<int>(rows_.size()))
        index = static_cast<int>(rows_.size());
    auto* model = static_cast<ListModel*>(model_.get());
    model->InsertRows(index, index);
    rows_.insert(rows_.begin() + index, control);
    item->SetOwner(this);
    Renumber(index);
    model->InsertRowsDone();
    control->SetManager(manager_, this, manager_ != nullptr);
    // Must follow Renumber, because the widget is placed through IndexOf, which checks the stored
    // index.
    AttachElementWidget(control);
    return true;
}

// Only rows that have their own widget are placed. The widget spans all columns and follows the
// row's visibility.
void CListUI::AttachElementWidget(CControlUI* element) {
    QWidget* w = element != nullptr ? element->GetWidget() : nullptr;
    if (w == nullptr || view_ == nullptr)
        return;
    const QModelIndex index = model_->IndexOf(element);
    if (!index.isValid())
        return;
    if (view_->indexWidget(index) != w) {
        view_->setIndexWidget(index, w);
    }
    view_->setFirstColumnSpanned(index.row(), index.parent(), true);
    w->setVisible(element->IsVisible());
}

bool CListUI::Remove(CControlUI* control, bool doNotDestroy) {
    if (control != nullptr && control == header_) {
        header_ = nullptr;
        return CContainerUI::Remove(control, doNotDestroy);
    }
    const int index = GetItemIndex(control);
    if (index < 0)
        return false;
    return RemoveAt(index, doNotDestroy);
}

// The detached row loses its owner and gets index -1. With doNotDestroy set, its widget is hidden
// and unparented so the view no longer shows it, and the caller owns the control.
bool CListUI::RemoveAt(int index, bool doNotDestroy) {
    if (index < 0 || index >= static_cast<int>(rows_.size()))
        return false;
    CControlUI* control = rows_[static_cast<size_t>(index)];
    auto* model = static_cast<ListModel*>(model_.get());
    model->RemoveRows(index, index);
    rows_.erase(rows_.begin() + index);
    Renumber(index);
    model->RemoveRowsDone();
    if (auto* item = dynamic_cast<IListItemUI*>(control)) {
        item->SetOwner(nullptr);
        item->SetIndex(-1);
    }
    if (doNotDestroy) {
        if (QWidget* w = control->GetWidget()) {
            w->hide();
            w->setParent(nullptr);
        }
    } else {
        delete control;
    }
    return true;
}

// The rows are deleted only after the reset has ended, so the view no longer refers to them.
void CListUI::RemoveAll() {
    model_->BeginReset();
    std::vector<CControlUI*> rows;
    rows.swap(rows_);
    model_->EndReset();
    for (CControlUI* row : rows) {
        delete row;
    }
}

void CListUI::Renumber(int from) {
    for (size_t i = static_cast<size_t>(std::max(0, from)); i < rows_.size(); ++i) {
        if (auto* item = dynamic_cast<IListItemUI*>(rows_[i]))
            item->SetIndex(static_cast<int>(i));
    }
}

// A current row counts only while it is also selected, so after the selection is cleared this
// returns -1.
int CListUI::GetCurSel() const {
    if (view_ == nullptr || view_->selectionModel() == nullptr)
        return -1;
    const QModelIndex current = view_->currentIndex();
    if (!current.isValid() || !view_->selectionModel()->isSelected(current))
        return -1;
    return GetItemIndex(model_->ElementAt(current));
}

// If sendNotify is false, the ITEMSELECT notification that the selection change raises during this
// call is suppressed. A negative index clears the selection and the current row. An index with no
// row returns false and takes no focus.
bool CListUI::SelectItem(int index, bool takeFocus, bool sendNotify) {
    if (view_ == nullptr)
        return false;
    silentSelect_ = !sendNotify;
    bool ok = true;
    if (index < 0) {
        view_->selectionModel()->clear();
    } else {
        CControlUI* element = GetItemAt(index);
        const QModelIndex mi = model_->IndexOf(element);
        if (!mi.isValid()) {
            ok = false;
        } else {
            view_->selectionModel()->setCurrentIndex(
                mi, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            view_->scrollTo(mi);
        }
    }
    silentSelect_ = false;
    if (ok && takeFocus)
        view_->setFocus();
    return ok;
}

void CListUI::EnsureVisible(int index) {
    const QModelIndex mi = model_->IndexOf(GetItemAt(index));
    if (mi.isValid())
        view_->scrollTo(mi);
}

void CListUI::SetTextCallback(IListCallbackUI* callback) {
    callback_ = callback;
    if (view_ != nullptr)
        view_->viewport()->update();
}

void CListUI::RefreshRow(int index) {
    if (index < 0 || index >= static_cast<int>(rows_.size()))
        return;
    if (auto* model = dynamic_cast<ListModel*>(model_.get()))
        model->Changed(index);
}

// A row's fixed height wins, then the list's itemheight, then 28: itemheight 0 and no fixed height
// give 28.
int CListUI::RowHeight(CControlUI* element) const {
    if (element != nullptr && element->GetFixedHeight() > 0)
        return element->GetFixedHeight();
    return itemHeight_ > 0 ? itemHeight_ : 28;
}

// Lays out the items again so the view reads the new size hints.
void CListUI::OnRowHeightChanged() {
    if (view_ != nullptr)
        view_->doItemsLayout();
}

void CListUI::OnItemActivated(CControlUI* element) {
    if (element == nullptr || !element->IsEnabled())
        return;
    element->SendNotify(DUI_MSGTYPE_ITEMACTIVATE);
}

void CListUI::OnItemClicked(CControlUI* element) {
    if (element == nullptr || !element->IsEnabled())
        return;
    element->SendNotify(DUI_MSGTYPE_ITEMCLICK);
}

// Sends the new index in wparam and the previous one in lparam, with -1 for none.
void CListUI::OnCurrentChanged(CControlUI* current, CControlUI* previous) {
    if (silentSelect_)
        return;
    const int now = current != nullptr ? GetItemIndex(current) : -1;
    const int before = previous != nullptr ? GetItemIndex(previous) : -1;
    SendNotify(DUI_MSGTYPE_ITEMSELECT, static_cast<WPARAM>(now), static_cast<LPARAM>(before));
}

// The mouse position is recorded before the notification so that handlers can read it from the
// manager.
void CListUI::OnItemContextMenu(CControlUI*, POINT clientPoint) {
    if (manager_ != nullptr)
        manager_->SetMousePos(clientPoint);
    SendNotify(DUI_MSGTYPE_MENU, 0, MAKELPARAM(clientPoint.x, clientPoint.y));
}

// Rows are not container children, so the manager is passed to them here and their widgets are
// placed again.
void CListUI::SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init) {
    CVerticalLayoutUI::SetManager(manager, parent, init);
    for (CControlUI* row : rows_) {
        row->SetManager(manager, this, init);
        AttachElementWidget(row);
    }
    ApplyStyle();
}

// Rows are searched after the ordinary children, the header among them; a hidden list yields
// nothing in a visible-only search.
CControlUI* CListUI::FindControl(FINDCONTROLPROC proc, LPVOID data, UINT flags) {
    if (CControlUI* found = CVerticalLayoutUI::FindControl(proc, data, flags))
        return found;
    if ((flags & UIFIND_VISIBLE) != 0 && !IsVisible())
        return nullptr;
    for (CControlUI* row : rows_) {
        if (CControlUI* found = row->FindControl(proc, data, flags))
            return found;
    }
    return nullptr;
}

// The column count is the header item count, at least 1, and a change resets the model. Section
// widths come from the items' fixed widths except for the last section, which stretches. For items
// with widths 100, 0 and 80, only section 0 is resized.
void CListUI::SyncHeader() {
    if (view_ == nullptr)
        return;
    const int columns = header_ != nullptr ? std::max(1, header_->GetCount()) : 1;
    if (auto* model = dynamic_cast<ListModel*>(model_.get());
        model != nullptr && model->columns != columns) {
        model->BeginReset();
        model->columns = columns;
        model->EndReset();
        for (CControlUI* row : rows_)
            AttachElementWidget(row);
    }
    columnCount_ = columns;
    // The header shows only when it has items and the "header" attribute has not hidden it.
    const bool show = header_ != nullptr && header_->GetCount() > 0 && !headerHidden_;
    view_->header()->setVisible(show);
    if (header_ != nullptr) {
        for (int i = 0; i < header_->GetCount() && i < columns; ++i) {
            const int w = header_->GetItemAt(i)->GetFixedWidth();
            if (w > 0 && i + 1 < columns)
                view_->header()->resizeSection(i, w);
        }
        if (header_->GetFixedHeight() > 0)
            view_->header()->setFixedHeight(header_->GetFixedHeight());
    }
}

void CListUI::LayoutChildren(RECT inner) {
    SyncHeader();
    if (view_ == nullptr)
        return;
    // The view is a child of the list's widget, so the inner rectangle is made relative to
    // rcItem_: with rcItem_ at (10, 20) and inner at (12, 22), the view sits at (2, 2).
    const QRect r(inner.left - rcItem_.left, inner.top - rcItem_.top, inner.right - inner.left,
                  inner.bottom - inner.top);
    if (view_->geometry() != r)
        view_->setGeometry(r);
    view_->show();
}

void CListUI::SyncWidgetState() {
    CVerticalLayoutUI::SyncWidgetState();
    ApplyStyle();
}

void CListUI::ApplyStyle() {
    // Without a manager, only the first style sheet is built; later changes wait until a manager
    // is set.
    if (view_ == nullptr || (manager_ == nullptr && !view_->styleSheet().isEmpty()))
        return;
    QString s;
    // A background with zero alpha falls back to a fixed opaque colour.
    const DWORD bk = (bkColor_ >> 24) != 0 ? bkColor_ : 0xFF202227;
    s += QString("QTreeView{background-color:%1;alternate-background-color:%1;color:%2;outline:0;")
             .arg(Rgba(bk), Rgba(itemTextColor_));
    if (borderSize_ > 0 && (borderColor_ >> 24) != 0) {
        s += QString("border:%1px solid %2;").arg(borderSize_).arg(Rgba(borderColor_));
    } else {
        s += "border:none;";
    }
    s += "}";
    s += QString("QTreeView::item{padding-left:%1px;padding-right:%2px;border:none;")
             .arg(itemTextPadding_.left)
             .arg(itemTextPadding_.right);
    // Line and item background rules are written only for colours with non-zero alpha, and the
    // hover text colour only when it is non-zero.
    if ((itemLineColor_ >> 24) != 0)
        s += QString("border-bottom:1px solid %1;").arg(Rgba(itemLineColor_));
    if ((itemBkColor_ >> 24) != 0)
        s += QString("background-color:%1;").arg(Rgba(itemBkColor_));
    s += "}";
    s += QString("QTreeView::item:hover{background-color:%1;%2}")
             .arg(Rgba(itemHotBkColor_), itemHotTextColor_ != 0
                                             ? QString("color:%1;").arg(Rgba(itemHotTextColor_))
                                             : QString());
    s += QString("QTreeView::item:selected{background-color:%1;color:%2;}")
             .arg(Rgba(itemSelectedBkColor_), Rgba(itemSelectedTextColor_));
    s += QString("QTreeView::item:disabled{color:%1;}").arg(Rgba(itemDisabledTextColor_));
    s += "QTreeView::branch{background:transparent;border:none;image:none;}";
    s += QString(
             "QHeaderView{background-color:%1;border:none;}"
             "QHeaderView::section{background-color:%1;color:%2;border:none;"
             "border-right:1px solid rgba(48,51,58,255);padding-left:10px;}")
             .arg(Rgba(headerBkColor_), Rgba(headerTextColor_));
    s += "QScrollBar:vertical{background:transparent;width:8px;margin:0;}"
         "QScrollBar::handle:vertical{background:#40444F;border-radius:4px;min-height:24px;}"
         "QScrollBar::add-line,QScrollBar::sub-line{height:0;width:0;}"
         "QScrollBar::add-page,QScrollBar::sub-page{background:transparent;}";
    detail::SetStyleSheet(view_, s);
    // The item font is applied only when the manager has a font with that id.
    if (manager_ != nullptr && itemFont_ >= 0 && manager_->HasFont(itemFont_)) {
        view_->setFont(manager_->GetFont(itemFont_));
    }
}

void CListUI::SetAttribute(LPCTSTR name, LPCTSTR value) {
    const std::string n = detail::LowerAscii(name ? name : "");
    const char* v = value ? value : "";
    DWORD color = 0;
    // An unparsable colour is logged and leaves the current value unchanged.
    auto setColor = [&](DWORD& target) {
        if (ParseColor(v, &color)) {
            target = color;
            ApplyStyle();
        } else {
            qCWarning(lcToolkit) << "bad colour" << v << "for" << name;
        }
    };
    if (n == "header") {
        // Only "hidden" or "false", in any case, hides the header; any other value shows it.
        headerHidden_ = detail::EqualsNoCase(v, "hidden") || detail::EqualsNoCase(v, "false");
        SyncHeader();
    } else if (n == "itemheight") {
        itemHeight_ = std::max(0, std::atoi(v));
        OnRowHeightChanged();
    } else if (n == "itemtextcolor")
        setColor(itemTextColor_);
    else if (n == "itembkcolor")
        setColor(itemBkColor_);
    else if (n == "itemaltbkcolor")
        setColor(itemAltBkColor_);
    else if (n == "itemselectedtextcolor")
        setColor(itemSelectedTextColor_);
    else if (n == "itemselectedbkcolor")
        setColor(itemSelectedBkColor_);
    else if (n == "itemhotbkcolor")
        setColor(itemHotBkColor_);
    else if (n == "itemhottextcolor")
        setColor(itemHotTextColor_);
    else if (n == "itemdisabledtextcolor")
        setColor(itemDisabledTextColor_);
    else if (n == "itemlinecolor")
        setColor(itemLineColor_);
    else if (n == "headerbkcolor")
        setColor(headerBkColor_);
    else if (n == "headertextcolor")
        setColor(headerTextColor_);
    else if (n == "itemfont") {
        itemFont_ = std::atoi(v);
        ApplyStyle();
    } else if (n == "itemalign") {
        const std::string a = detail::LowerAscii(v);
        // Any value other than "center" or "right" aligns items to the left.
        itemAlign_ = a == "center" ? DT_CENTER : a == "right" ? DT_RIGHT : DT_LEFT;
    } else if (n == "itemtextpadding") {
        itemTextPadding_ = ParseRect(v);
        ApplyStyle();
    } else if (n == "bkcolor" || n == "bordercolor" || n == "bordersize") {
        CVerticalLayoutUI::SetAttribute(name, value);
        ApplyStyle();
    } else if (n == "vscrollbar") {
        if (view_)
            view_->setVerticalScrollBarPolicy(ParseBool(v) ? Qt::ScrollBarAsNeeded
                                                           : Qt::ScrollBarAlwaysOff);
    } else if (n == "hscrollbar") {
        if (view_)
            view_->setHorizontalScrollBarPolicy(ParseBool(v) ? Qt::ScrollBarAsNeeded
                                                             : Qt::ScrollBarAlwaysOff);
    } else if (n == "itemshowhtml" || n == "multiexpanding" || n == "itemhotimage" ||
               n == "itemselectedimage" || n == "itemdisabledbkcolor" || n == "itemimage" ||
               n == "multipleitem" || n == "itemendellipsis" || n == "itemshowrowline" ||
               n == "itemshowcolumnline") {
        // Attributes of layouts this control does not act on: accepted so they
        // are not reported as unknown.
    } else {
        CVerticalLayoutUI::SetAttribute(name, value);
    }
}

}  // namespace DuiLib

namespace DuiLib {
// The view goes with the window's widgets, which may be gone before the control.
ListView* CListUI::View() const {
    return view_.data();
}
}  // namespace DuiLib
