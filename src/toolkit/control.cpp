/*
 * Provides the base of every toolkit control. Each control keeps its own state (rectangle, sizes,
 * colours, images, visibility) and mirrors it onto one Qt widget, which it owns and places inside
 * its parent's widget or the manager's paint widget. Attributes from a layout arrive as name/value
 * strings through SetAttribute, or as one list string through ApplyAttributeList. Setters store
 * the value and then either repaint the widget or ask the manager for a new layout. Painting runs
 * through DoPaint in a fixed order of overridable steps, and SetManager has to attach a control
 * before Init, naming and notifications reach a manager.
 */
#include "toolkit/control.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <cstdlib>

#include "toolkit/image_drawing.h"
#include "toolkit/internal.h"
#include "toolkit/manager.h"

namespace DuiLib {

struct CControlUI::WidgetHolder {
    // A QPointer turns null if Qt deletes the widget elsewhere, so GetWidget then returns null
    // instead of a dangling pointer.
    QPointer<QWidget> widget;
};

bool CEventSource::operator()(void* param) const {
    // Delegates run in order; empty ones are skipped. The first one to return false stops the rest
    // and makes the call return false, and with no delegates it returns true.
    for (const auto& delegate : delegates_) {
        if (delegate && !delegate(param)) {
            return false;
        }
    }
    return true;
}

CControlUI::CControlUI() : CControlUI(true) {}

CControlUI::CControlUI(bool createWidget) : widget_(std::make_unique<WidgetHolder>()) {
    if (createWidget) {
        SetWidget(std::make_unique<detail::ControlWidget>(this));
    }
}

CControlUI::~CControlUI() {
    // Destroy listeners run first, while the control is still intact and registered.
    OnDestroy(this);
    if (manager_ != nullptr) {
        manager_->UnregisterControl(this);
    }
    if (QWidget* w = widget_->widget.data()) {
        if (auto* cw = dynamic_cast<detail::ControlWidget*>(w)) {
            // The control widget is detached and its property cleared before deletion, so it stops
            // pointing back at this control.
            cw->Detach();
        }
        w->setProperty("duiControl", QVariant());
        delete w;
    }
}

LPVOID CControlUI::GetInterface(LPCTSTR name) {
    return detail::IsInterfaceName(name, {"Control"}) ? this : nullptr;
}

void CControlUI::SetWidget(std::unique_ptr<QWidget> widget) {
    // Any previous widget is deleted first. A null widget leaves the control with none.
    if (QWidget* old = widget_->widget.data()) {
        delete old;
    }
    QWidget* w = widget.release();
    if (w == nullptr) {
        return;
    }
    detail::BindWidget(w, this);
    w->setAttribute(Qt::WA_Hover, true);
    widget_->widget = w;
    SyncWidgetState();
}

QWidget* CControlUI::GetWidget() const {
    return widget_->widget.data();
}
QWidget* CControlUI::GetChildHost() const {
    return GetWidget();
}

void CControlUI::SetName(LPCTSTR name) {
    name_ = name ? name : "";
    if (QWidget* w = GetWidget()) {
        w->setObjectName(QString::fromUtf8(name_.c_str()));
    }
    if (manager_ != nullptr) {
        manager_->ControlRenamed(this);
    }
}

void CControlUI::SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init) {
    // The control unregisters only when its manager really changes; re-attaching to the same
    // manager just registers it again.
    if (manager_ != nullptr && manager_ != manager) {
        manager_->UnregisterControl(this);
    }
    manager_ = manager;
    parent_ = parent;
    if (manager_ != nullptr) {
        manager_->RegisterControl(this);
    }
    if (QWidget* w = GetWidget()) {
        // The widget goes into the parent's child host. A root control without a parent goes into
        // the manager's paint widget. A parent without a host leaves the widget where it was.
        QWidget* host = parent != nullptr ? parent->GetChildHost() : nullptr;
        if (host == nullptr && parent == nullptr && manager != nullptr) {
            host = manager->GetPaintWidget();
        }
        if (host != nullptr && w->parentWidget() != host) {
            w->setParent(host);
        }
        SyncWidgetState();
    }
    if (init) {
        Init();
    }
}

void CControlUI::Init() {
    // Runs once, and only when a manager is attached. The control's own DoInit runs before the
    // OnInit listeners.
    if (inited_ || manager_ == nullptr) {
        return;
    }
    inited_ = true;
    DoInit();
    OnInit(this);
}

void CControlUI::SetText(LPCTSTR text) {
    text_ = text ? text : "";
    Invalidate();
}

void CControlUI::SetToolTip(LPCTSTR text) {
    tooltip_ = text ? text : "";
    if (QWidget* w = GetWidget()) {
        w->setToolTip(QString::fromUtf8(tooltip_.c_str()));
    }
}

void CControlUI::SetBkColor(DWORD color) {
    bkColor_ = color;
    Invalidate();
}

void CControlUI::SetBkImage(LPCTSTR image) {
    bkImage_ = image ? image : "";
    Invalidate();
}

void CControlUI::SetBorderColor(DWORD color) {
    borderColor_ = color;
    Invalidate();
}

void CControlUI::SetBorderSize(int size) {
    borderSize_ = std::max(0, size);
    Invalidate();
}

void CControlUI::SetBorderRound(SIZE round) {
    borderRound_ = round;
    Invalidate();
}

void CControlUI::SetPos(RECT rc, bool) {
    // A reversed rectangle collapses to zero size. rcItem_ keeps the rectangle as given by the
    // layout, and PlaceWidget converts it for Qt.
    if (rc.right < rc.left)
        rc.right = rc.left;
    if (rc.bottom < rc.top)
        rc.bottom = rc.top;
    rcItem_ = rc;
    PlaceWidget(rc);
}

RECT CControlUI::WidgetRect() const {
    return RECT{0, 0, rcItem_.right - rcItem_.left, rcItem_.bottom - rcItem_.top};
}

void CControlUI::PlaceWidget(const RECT& rc) {
    QWidget* w = GetWidget();
    if (w == nullptr) {
        return;
    }
    QPoint origin(0, 0);
    QWidget* host = w->parentWidget();
    // Qt geometry is relative to the widget's parent. When that parent is the parent control's
    // widget, the parent's position is subtracted; when it is a deeper widget inside the paint
    // widget, that widget's offset is. Example: a parent at (100,50) and rc starting at (110,60)
    // give a widget at (10,10).
    if (parent_ != nullptr && host != nullptr && host == parent_->GetWidget()) {
        origin = QPoint(parent_->GetPos().left, parent_->GetPos().top);
    } else if (host != nullptr && manager_ != nullptr && manager_->GetPaintWidget() != nullptr &&
               host != manager_->GetPaintWidget() &&
               manager_->GetPaintWidget()->isAncestorOf(host)) {
        origin = host->mapTo(manager_->GetPaintWidget(), QPoint(0, 0));
    }
    const QRect target = detail::ToQRect(rc).translated(-origin);
    if (w->geometry() != target) {
        w->setGeometry(target);
    }
}

void CControlUI::SetPadding(RECT padding) {
    rcPadding_ = padding;
    NeedParentUpdate();
}

void CControlUI::SetFixedXY(SIZE xy) {
    fixedXY_ = xy;
    NeedParentUpdate();
}

void CControlUI::SetFixedWidth(int cx) {
    // Sizes are clamped at zero, and each change asks the manager for a new layout.
    fixedSize_.cx = std::max(0, cx);
    NeedParentUpdate();
}

void CControlUI::SetFixedHeight(int cy) {
    fixedSize_.cy = std::max(0, cy);
    NeedParentUpdate();
}

void CControlUI::SetMinWidth(int cx) {
    minSize_.cx = std::max(0, cx);
    NeedParentUpdate();
}

void CControlUI::SetMaxWidth(int cx) {
    maxSize_.cx = std::max(0, cx);
    NeedParentUpdate();
}

void CControlUI::SetMinHeight(int cy) {
    minSize_.cy = std::max(0, cy);
    NeedParentUpdate();
}

void CControlUI::SetMaxHeight(int cy) {
    maxSize_.cy = std::max(0, cy);
    NeedParentUpdate();
}

void CControlUI::SetFloat(bool isFloat) {
    float_ = isFloat;
    NeedParentUpdate();
}

SIZE CControlUI::EstimateSize(SIZE) {
    // The base estimate is just the fixed size; the available size is ignored.
    return fixedSize_;
}

void CControlUI::SetVisible(bool visible) {
    // An unchanged value returns early, so it neither syncs nor requests a layout.
    if (visible_ == visible) {
        return;
    }
    visible_ = visible;
    SyncWidgetState();
    NeedParentUpdate();
}

void CControlUI::SetInternVisible(bool visible) {
    internVisible_ = visible;
    SyncWidgetState();
}

void CControlUI::SetEnabled(bool enabled) {
    enabled_ = enabled;
    SyncWidgetState();
    Invalidate();
}

void CControlUI::SetMouseEnabled(bool enabled) {
    mouseEnabled_ = enabled;
    SyncWidgetState();
}

bool CControlUI::IsFocused() const {
    QWidget* w = GetWidget();
    return w != nullptr && w->hasFocus();
}

void CControlUI::SetFocus() {
    if (QWidget* w = GetWidget()) {
        w->setFocus(Qt::OtherFocusReason);
    }
}

void CControlUI::SyncWidgetState() {
    QWidget* w = GetWidget();
    if (w == nullptr) {
        return;
    }
    w->setEnabled(enabled_);
    // Only our own flag hides the widget; a hidden parent hides it through Qt.
    // A widget without a parent is never shown (it would become a window).
    if (w->parentWidget() != nullptr) {
        w->setVisible(visible_);
    } else if (!visible_) {
        w->hide();
    }
    // A control with mouse off lets clicks and hover go through its widget to whatever lies
    // underneath.
    w->setAttribute(Qt::WA_TransparentForMouseEvents, !mouseEnabled_);
    if (!tooltip_.empty()) {
        w->setToolTip(QString::fromUtf8(tooltip_.c_str()));
    }
}

void CControlUI::NeedUpdate() {
    if (manager_ != nullptr) {
        manager_->NeedUpdate();
    }
}

void CControlUI::NeedParentUpdate() {
    NeedUpdate();
}

void CControlUI::Invalidate() {
    if (QWidget* w = GetWidget()) {
        w->update();
    }
}

void CControlUI::SetAttribute(LPCTSTR name, LPCTSTR value) {
    if (name == nullptr) {
        return;
    }
    if (value == nullptr) {
        value = "";
    }
    const std::string n = detail::LowerAscii(name);
    DWORD color = 0;
    // pos sets the fixed position and the fixed size together. Example: a parsed rectangle of
    // {10,20,110,70} gives an XY of (10,20) and a size of 100x50; a reversed one gives size 0.
    if (n == "pos") {
        const RECT rc = ParseRect(value);
        fixedXY_ = SIZE{rc.left, rc.top};
        fixedSize_ = SIZE{std::max(0, rc.right - rc.left), std::max(0, rc.bottom - rc.top)};
        NeedParentUpdate();
    } else if (n == "padding") {
        SetPadding(ParseRect(value));
    } else if (n == "bkcolor" || n == "bkcolor1") {
        if (ParseColor(value, &color))
            SetBkColor(color);
        else
            qCWarning(lcToolkit) << "bad colour" << value << "for" << name;
    } else if (n == "bkcolor2") {
        // bkcolor2 and focusbordercolor are parsed without a warning on bad input.
        ParseColor(value, &bkColor2_);
    } else if (n == "bordercolor") {
        if (ParseColor(value, &color))
            SetBorderColor(color);
        else
            qCWarning(lcToolkit) << "bad colour" << value << "for" << name;
    } else if (n == "focusbordercolor") {
        ParseColor(value, &focusBorderColor_);
    } else if (n == "bordersize") {
        SetBorderSize(std::atoi(value));
    } else if (n == "borderround") {
        SetBorderRound(ParseSize(value));
    } else if (n == "bkimage") {
        SetBkImage(value);
    } else if (n == "width") {
        SetFixedWidth(std::atoi(value));
    } else if (n == "height") {
        SetFixedHeight(std::atoi(value));
    } else if (n == "minwidth") {
        SetMinWidth(std::atoi(value));
    } else if (n == "minheight") {
        SetMinHeight(std::atoi(value));
    } else if (n == "maxwidth") {
        SetMaxWidth(std::atoi(value));
    } else if (n == "maxheight") {
        SetMaxHeight(std::atoi(value));
    } else if (n == "name") {
        SetName(value);
    } else if (n == "text") {
        SetText(value);
    } else if (n == "tooltip") {
        SetToolTip(value);
    } else if (n == "userdata") {
        SetUserData(value);
    } else if (n == "tag") {
        SetTag(static_cast<UINT_PTR>(std::strtoull(value, nullptr, 10)));
    } else if (n == "enabled") {
        SetEnabled(ParseBool(value));
    } else if (n == "mouse") {
        SetMouseEnabled(ParseBool(value));
    } else if (n == "visible") {
        SetVisible(ParseBool(value));
    } else if (n == "float") {
        SetFloat(ParseBool(value));
    } else if (n == "keyboard" || n == "shortcut" || n == "menu" || n == "virtualwnd" ||
               n == "cursor" || n == "colorhsl" || n == "bordervisible" || n == "leftbordersize" ||
               n == "topbordersize" || n == "rightbordersize" || n == "bottombordersize" ||
               n == "borderstyle" || n == "vscrollbar" || n == "hscrollbar") {
        // Attributes of layouts this control does not act on: accepted so they
        // are not reported as unknown.
    } else {
        // Unknown names are logged with the current layout's name and the control's class, and
        // they are otherwise ignored.
        qCWarning(lcToolkit).noquote() << detail::CurrentLayoutName().c_str()
                                       << ": unknown attribute" << name << "on" << GetClass();
    }
}

CControlUI* CControlUI::ApplyAttributeList(LPCTSTR list) {
    if (list == nullptr) {
        return this;
    }
    const std::string s(list);
    size_t i = 0;
    // The list has the form name="value" name='value', separated by whitespace. A value runs to
    // the next matching quote, with no escapes. Pairs before the first malformed one are applied
    // and the rest are dropped. Example: width="20" height='30' sets the width, then the height.
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r'))
            ++i;
        if (i >= s.size()) {
            break;
        }
        const size_t nameStart = i;
        while (i < s.size() && s[i] != '=' && s[i] != ' ')
            ++i;
        const std::string name = s.substr(nameStart, i - nameStart);
        while (i < s.size() && s[i] == ' ')
            ++i;
        if (i >= s.size() || s[i] != '=' || name.empty()) {
            qCWarning(lcToolkit) << "malformed attribute list" << list;
            break;
        }
        ++i;
        while (i < s.size() && s[i] == ' ')
            ++i;
        if (i >= s.size() || (s[i] != '"' && s[i] != '\'')) {
            qCWarning(lcToolkit) << "malformed attribute list" << list;
            break;
        }
        const char quote = s[i++];
        const size_t end = s.find(quote, i);
        if (end == std::string::npos) {
            qCWarning(lcToolkit) << "unterminated value in attribute list" << list;
            break;
        }
        SetAttribute(name.c_str(), s.substr(i, end - i).c_str());
        i = end + 1;
    }
    return this;
}

CControlUI* CControlUI::FindControl(FINDCONTROLPROC proc, LPVOID data, UINT flags) {
    if ((flags & UIFIND_VISIBLE) != 0 && !IsVisible()) {
        return nullptr;
    }
    if ((flags & UIFIND_ENABLED) != 0 && !IsEnabled()) {
        return nullptr;
    }
    return proc(this, data);
}

CControlUI* CControlUI::FindSubControl(LPCTSTR name) {
    if (name == nullptr) {
        return nullptr;
    }
    // An exact match anywhere in the tree wins over a match that only ignores case.
    auto exact = [](CControlUI* c, LPVOID data) -> CControlUI* {
        return c->GetName() == static_cast<const char*>(data) ? c : nullptr;
    };
    if (CControlUI* found = FindControl(exact, const_cast<char*>(name), UIFIND_ALL)) {
        return found;
    }
    auto noCase = [](CControlUI* c, LPVOID data) -> CControlUI* {
        return detail::EqualsNoCase(c->GetName(), static_cast<const char*>(data)) ? c : nullptr;
    };
    return FindControl(noCase, const_cast<char*>(name), UIFIND_ALL);
}

void CControlUI::SendNotify(LPCTSTR type, WPARAM wParam, LPARAM lParam, bool async) {
    // Without a manager, the notification is dropped.
    if (manager_ != nullptr) {
        manager_->SendNotify(this, type, wParam, lParam, async);
    }
}

void CControlUI::DoPaint(QPainter& painter, const RECT& rc) {
    // The border is painted last, so it lies over the background, the images and the text.
    PaintBkColor(painter, rc);
    PaintBkImage(painter, rc);
    PaintStatusImage(painter, rc);
    PaintText(painter, rc);
    PaintBorder(painter, rc);
}

void CControlUI::PaintBkColor(QPainter& painter, const RECT& rc) {
    // A colour whose top byte is zero paints nothing. Rounded corners take precedence over the
    // gradient. The gradient runs from top to bottom, from bkColor_ to bkColor2_.
    if ((bkColor_ >> 24) == 0) {
        return;
    }
    const QRectF r = detail::ToQRect(rc);
    if (borderRound_.cx > 0 || borderRound_.cy > 0) {
        QPainterPath path;
        path.addRoundedRect(r, borderRound_.cx / 2.0 + 1, borderRound_.cy / 2.0 + 1);
        painter.fillPath(path, detail::ToQColor(bkColor_));
    } else if (bkColor2_ != 0) {
        QLinearGradient g(r.topLeft(), r.bottomLeft());
        g.setColorAt(0, detail::ToQColor(bkColor_));
        g.setColorAt(1, detail::ToQColor(bkColor2_));
        painter.fillRect(r, g);
    } else {
        painter.fillRect(r, detail::ToQColor(bkColor_));
    }
}

void CControlUI::PaintBkImage(QPainter& painter, const RECT& rc) {
    if (!bkImage_.empty()) {
        DrawImage(painter, rc, bkImage_);
    }
}

void CControlUI::PaintStatusImage(QPainter&, const RECT&) {}
void CControlUI::PaintText(QPainter&, const RECT&) {}

void CControlUI::PaintBorder(QPainter& painter, const RECT& rc) {
    DWORD color = borderColor_;
    // The focus colour replaces the border colour only while the widget has focus.
    if (focusBorderColor_ != 0 && IsFocused()) {
        color = focusBorderColor_;
    }
    if (borderSize_ <= 0 || (color >> 24) == 0) {
        return;
    }
    QPen pen(detail::ToQColor(color));
    pen.setWidth(borderSize_);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so the rectangle is pulled in by half the width to keep the
    // stroke inside rc. Example: a size of 2 insets it by 1.
    const qreal half = borderSize_ / 2.0;
    const QRectF r = QRectF(detail::ToQRect(rc)).adjusted(half, half, -half, -half);
    if (borderRound_.cx > 0 || borderRound_.cy > 0) {
        painter.drawRoundedRect(r, borderRound_.cx / 2.0, borderRound_.cy / 2.0);
    } else {
        painter.drawRect(r);
    }
}
bool CControlUI::DrawImage(QPainter& painter, const RECT& rc, const CDuiString& image) {
    // The result reports whether the image was drawn; CButtonUI uses false to fall back to its
    // normal image.
    return detail::DrawSkinImage(painter, rc, image);
}

}  // namespace DuiLib
