// The tie between controls and the Qt widgets behind them: which control a
// widget backs, the plain widget of controls that draw themselves, and the
// painting of a control's look into its widget.
#include <QPainter>
#include <QVariant>

#include "toolkit/internal.h"

namespace DuiLib::detail {

void BindWidget(QWidget* widget, CControlUI* control) {
    widget->setProperty("duiControl", QVariant::fromValue(reinterpret_cast<quintptr>(control)));
}

CControlUI* ControlOfWidget(QWidget* widget) {
    for (QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        const QVariant v = w->property("duiControl");
        if (v.isValid()) {
            return reinterpret_cast<CControlUI*>(v.value<quintptr>());
        }
        if (w->isWindow()) {
            break;
        }
    }
    return nullptr;
}

ControlWidget::ControlWidget(CControlUI* owner) : RepaintOnHover(owner) {
    BindWidget(this, owner);
}

void PaintControl(CControlUI* owner, QWidget* widget) {
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const RECT rc{0, 0, widget->width(), widget->height()};
    owner->DoPaint(painter, rc);
}

}  // namespace DuiLib::detail
