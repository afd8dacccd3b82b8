#pragma once

// The model/view pieces behind lists and trees (toolkit-internal).
#include <QAbstractItemModel>
#include <QTreeView>

#include "toolkit/internal.h"
#include "toolkit/list.h"

namespace DuiLib {

// A model whose rows are toolkit row elements.
class ItemModel : public QAbstractItemModel {
public:
    virtual CControlUI* ElementAt(const QModelIndex& index) const = 0;
    virtual QModelIndex IndexOf(CControlUI* element) const = 0;
    // Lets a bulk change go through without per-row signals.
    void BeginReset() { beginResetModel(); }
    void EndReset() { endResetModel(); }
};

// The widget of a row holding controls: the view moves and sizes it, and the
// row lays its controls out from that.
class RowWidget : public detail::ControlWidget {
public:
    explicit RowWidget(CContainerUI* owner) : ControlWidget(owner), owner_(owner) {}

protected:
    void resizeEvent(QResizeEvent*) override { Relayout(); }
    void moveEvent(QMoveEvent*) override { Relayout(); }

private:
    void Relayout();
    CContainerUI* owner_;
};

class ListView : public QTreeView {
public:
    explicit ListView(CListUI* owner);
    void Detach() { owner_ = nullptr; }
    void ConnectModel();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    CListUI* owner_;
};

}  // namespace DuiLib
