/*
 * Implements CProgressUI and CSliderUI over Qt widgets: a QProgressBar kept in step with the range
 * and value, and a QSlider subclass that reports user changes. The range and value live in min_,
 * max_ and value_ on the control, always clamped into the range. Painting maps value_ to a filled
 * part of the rectangle and, for the slider, to a thumb position. Changes made by the program are
 * pushed into the slider under a programmatic flag so its valueChanged handler ignores them. User
 * changes go through OnUserValue, which stores the value and notifies.
 */
#include "toolkit/progress.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QSlider>
#include <algorithm>
#include <cstdlib>

#include "toolkit/internal.h"

namespace DuiLib {
namespace {

class ProgressWidget : public detail::PaintedByControl<QProgressBar, CProgressUI> {
public:
    explicit ProgressWidget(CProgressUI* owner) : PaintedByControl(owner) { setTextVisible(false); }
};

class SliderWidget : public detail::RepaintOnHover<detail::PaintedByControl<QSlider, CSliderUI>> {
public:
    explicit SliderWidget(CSliderUI* owner) : RepaintOnHover(owner, Qt::Horizontal) {
        setAttribute(Qt::WA_Hover, true);
        setFocusPolicy(Qt::StrongFocus);
        // Ignores changes made by SyncRange. During a drag a change is reported as unfinished;
        // otherwise, as with wheel or keys, it is reported as finished.
        connect(this, &QSlider::valueChanged, this, [this](int v) {
            if (owner_ != nullptr && !programmatic)
                owner_->OnUserValue(v, !dragging_);
        });
    }
    // Set by CSliderUI::SyncRange around its own updates.
    bool programmatic = false;

protected:
    // A press jumps to the point and starts a drag; the value settles on release.
    void mousePressEvent(QMouseEvent* e) override {
        // Buttons other than the left one keep QSlider's default handling.
        if (e->button() != Qt::LeftButton || owner_ == nullptr) {
            QSlider::mousePressEvent(e);
            return;
        }
        e->accept();
        dragging_ = true;
        setSliderDown(true);
        // dragging_ is already true, so the valueChanged this triggers reports the jump as
        // movevaluechanged.
        setValue(owner_->ValueAt(e->position().toPoint().x(), e->position().toPoint().y()));
        update();
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (!dragging_ || owner_ == nullptr) {
            QSlider::mouseMoveEvent(e);
            return;
        }
        e->accept();
        setValue(owner_->ValueAt(e->position().toPoint().x(), e->position().toPoint().y()));
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (!dragging_ || owner_ == nullptr) {
            QSlider::mouseReleaseEvent(e);
            return;
        }
        e->accept();
        dragging_ = false;
        setSliderDown(false);
        // Moves were reported as unfinished, so the settled value is sent here as finished.
        owner_->OnUserValue(value(), true);
        update();
    }

private:
    bool dragging_ = false;
};

}  // namespace

CProgressUI::CProgressUI() : CProgressUI(true) {}

// The protected form lets CSliderUI skip the progress bar and install its own widget.
CProgressUI::CProgressUI(bool createWidget) : CLabelUI(false) {
    if (createWidget) {
        SetWidget(std::make_unique<ProgressWidget>(this));
    }
}

LPVOID CProgressUI::GetInterface(LPCTSTR name) {
    return detail::InterfaceOf<CLabelUI>(this, name, {"Progress"});
}

void CProgressUI::SetHorizontal(bool horizontal) {
    horizontal_ = horizontal;
    Invalidate();
}

void CProgressUI::SetMinValue(int min) {
    min_ = min;
    // Raising min above max pulls max up with it, so the range never inverts. For example, 0..100
    // with SetMinValue(150) gives 150..150 and a value of 150.
    if (max_ < min_)
        max_ = min_;
    value_ = std::clamp(value_, min_, max_);
    if (auto* bar = dynamic_cast<QProgressBar*>(GetWidget()))
        bar->setRange(min_, max_);
    Invalidate();
}

void CProgressUI::SetMaxValue(int max) {
    max_ = max;
    // Lowering max below min pulls min down the same way.
    if (min_ > max_)
        min_ = max_;
    value_ = std::clamp(value_, min_, max_);
    if (auto* bar = dynamic_cast<QProgressBar*>(GetWidget()))
        bar->setRange(min_, max_);
    Invalidate();
}

void CProgressUI::SetValue(int value) {
    value_ = std::clamp(value, min_, max_);
    if (auto* bar = dynamic_cast<QProgressBar*>(GetWidget()))
        bar->setValue(value_);
    Invalidate();
}

RECT CProgressUI::FilledRect(const RECT& rc) const {
    RECT r = rc;
    const double span = static_cast<double>(max_ - min_);
    // The fraction of the range that is reached; an empty range counts as 0. For example, range
    // 0..200, value 50 and width 100 give a ratio of 0.25, so right is left + 25 after the +0.5
    // rounding.
    const double ratio = span <= 0 ? 0.0 : (value_ - min_) / span;
    if (horizontal_) {
        r.right = rc.left + static_cast<LONG>((rc.right - rc.left) * ratio + 0.5);
    } else {
        // Vertical bars fill from the bottom up.
        r.top = rc.bottom - static_cast<LONG>((rc.bottom - rc.top) * ratio + 0.5);
    }
    return r;
}

void CProgressUI::PaintStatusImage(QPainter& painter, const RECT& rc) {
    const RECT filled = FilledRect(rc);
    // At the minimum value the filled part is empty, so nothing is drawn.
    if (filled.right <= filled.left || filled.bottom <= filled.top) {
        return;
    }
    if (!foreImage_.empty()) {
        // The fore image is laid over the whole rectangle and clipped to the filled part, so
        // filling reveals it rather than stretching it.
        painter.save();
        painter.setClipRect(detail::ToQRect(filled));
        DrawImage(painter, rc, foreImage_);
        painter.restore();
        return;
    }
    // A color whose top byte is zero is not drawn.
    if ((foreColor_ >> 24) != 0) {
        painter.fillRect(detail::ToQRect(filled), detail::ToQColor(foreColor_));
    }
}

void CProgressUI::SetAttribute(LPCTSTR name, LPCTSTR value) {
    const std::string n = detail::LowerAscii(name ? name : "");
    const char* v = value ? value : "";
    DWORD color = 0;
    // atoi gives 0 for text that is not a number.
    if (n == "min")
        SetMinValue(std::atoi(v));
    else if (n == "max")
        SetMaxValue(std::atoi(v));
    else if (n == "value")
        SetValue(std::atoi(v));
    else if (n == "hor")
        SetHorizontal(ParseBool(v));
    else if (n == "foreimage")
        SetForeImage(v);
    else if (n == "forecolor") {
        // A color that fails to parse leaves the current color unchanged.
        if (ParseColor(v, &color))
            SetForeColor(color);
    } else if (n == "isstretchfore" || n == "showtext") {
        // Attributes of layouts this control does not act on: accepted so they
        // are not reported as unknown.
    } else
        CLabelUI::SetAttribute(name, value);
}

CSliderUI::CSliderUI() : CProgressUI(false) {
    SetWidget(std::make_unique<SliderWidget>(this));
    // Pushes the default range, step and value into the new slider.
    SyncRange();
}

LPVOID CSliderUI::GetInterface(LPCTSTR name) {
    return detail::InterfaceOf<CProgressUI>(this, name, {"Slider"});
}

UINT CSliderUI::GetControlFlags() const {
    return 1;
}

void CSliderUI::SyncRange() {
    if (auto* slider = dynamic_cast<SliderWidget*>(GetWidget())) {
        // The flag keeps these updates from coming back through valueChanged as user changes.
        slider->programmatic = true;
        slider->setRange(min_, max_);
        slider->setSingleStep(std::max(1, step_));
        // The page step is a tenth of the range, at least 1: 0..100 gives 10, and 0..5 gives 1.
        slider->setPageStep(std::max(1, (max_ - min_) / 10));
        slider->setValue(value_);
        slider->programmatic = false;
    }
}

void CSliderUI::SetMinValue(int min) {
    CProgressUI::SetMinValue(min);
    SyncRange();
}

void CSliderUI::SetMaxValue(int max) {
    CProgressUI::SetMaxValue(max);
    SyncRange();
}

void CSliderUI::SetValue(int value) {
    // A value set by the program while the user drags would fight the drag.
    if (auto* slider = dynamic_cast<QSlider*>(GetWidget());
        slider != nullptr && slider->isSliderDown()) {
        return;
    }
    CProgressUI::SetValue(value);
    SyncRange();
}

void CSliderUI::SetChangeStep(int step) {
    step_ = std::max(1, step);
    SyncRange();
}

void CSliderUI::SetThumbSize(SIZE size) {
    thumbSize_ = size;
    Invalidate();
}

RECT CSliderUI::GetThumbRect() const {
    const RECT rc = WidgetRect();
    const double span = static_cast<double>(max_ - min_);
    const double ratio = span <= 0 ? 0.0 : (value_ - min_) / span;
    if (horizontal_) {
        // travel is how far the thumb's edge can move. For example, width 110, thumb width 10 and
        // a ratio of 0.5 put left at rc.left + 50.
        const int travel = std::max(0, static_cast<int>(rc.right - rc.left - thumbSize_.cx));
        const int left = rc.left + static_cast<int>(travel * ratio + 0.5);
        const int top = rc.top + (rc.bottom - rc.top - thumbSize_.cy) / 2;
        return RECT{left, top, left + thumbSize_.cx, top + thumbSize_.cy};
    }
    const int travel = std::max(0, static_cast<int>(rc.bottom - rc.top - thumbSize_.cy));
    // Vertical thumbs rise from the bottom as the value grows.
    const int top = rc.bottom - thumbSize_.cy - static_cast<int>(travel * ratio + 0.5);
    const int left = rc.left + (rc.right - rc.left - thumbSize_.cx) / 2;
    return RECT{left, top, left + thumbSize_.cx, top + thumbSize_.cy};
}

int CSliderUI::ValueAt(int x, int y) const {
    const RECT rc = WidgetRect();
    double ratio;
    if (horizontal_) {
        const int travel = rc.right - rc.left - thumbSize_.cx;
        // The inverse of GetThumbRect, taking the point as the thumb's centre. For example,
        // rc.left 0, width 110, thumb 10 and x 55 give (55 − 5) / 100 = 0.5, which is 50 on a
        // 0..100 range.
        ratio = travel <= 0 ? 0.0 : static_cast<double>(x - rc.left - thumbSize_.cx / 2) / travel;
    } else {
        const int travel = rc.bottom - rc.top - thumbSize_.cy;
        ratio = travel <= 0 ? 0.0 : static_cast<double>(rc.bottom - thumbSize_.cy / 2 - y) / travel;
    }
    // Points beyond either end of the track map to min or max.
    ratio = std::clamp(ratio, 0.0, 1.0);
    return min_ + static_cast<int>((max_ - min_) * ratio + 0.5);
}

void CSliderUI::OnUserValue(int value, bool finished) {
    // Stores straight into value_ instead of going through SetValue, so the slider is not pushed
    // back while the user moves it.
    value_ = std::clamp(value, min_, max_);
    Invalidate();
    SendNotify(finished ? DUI_MSGTYPE_VALUECHANGED : "movevaluechanged");
}

void CSliderUI::PaintBkColor(QPainter& painter, const RECT& rc) {
    // When a track height is set, the track is painted in PaintStatusImage instead of as a full
    // background.
    if (trackHeight_ <= 0) {
        CProgressUI::PaintBkColor(painter, rc);
    }
}

void CSliderUI::PaintStatusImage(QPainter& painter, const RECT& rc) {
    RECT track = rc;
    // A vertical slider ignores trackheight and falls back to the progress painting.
    if (trackHeight_ > 0 && horizontal_) {
        // Each end of the track is inset by half a thumb so the thumb's centre can reach both
        // ends. A radius of half the height gives rounded ends.
        track.left += thumbSize_.cx / 2;
        track.right -= thumbSize_.cx / 2;
        track.top = rc.top + (rc.bottom - rc.top - trackHeight_) / 2;
        track.bottom = track.top + trackHeight_;
        const qreal radius = trackHeight_ / 2.0;
        QPainterPath path;
        path.addRoundedRect(detail::ToQRect(track), radius, radius);
        if ((bkColor_ >> 24) != 0)
            painter.fillPath(path, detail::ToQColor(bkColor_));
        const RECT filled = FilledRect(track);
        if (filled.right > filled.left && (foreColor_ >> 24) != 0) {
            QPainterPath fill;
            fill.addRoundedRect(detail::ToQRect(filled), radius, radius);
            painter.fillPath(fill, detail::ToQColor(foreColor_));
        }
    } else {
        CProgressUI::PaintStatusImage(painter, rc);
    }
    const RECT thumb = GetThumbRect();
    auto* slider = dynamic_cast<QSlider*>(GetWidget());
    const bool pushed = slider != nullptr && slider->isSliderDown();
    const bool hot = slider != nullptr && slider->underMouse();
    const CDuiString* image = &thumbImage_;
    if (pushed && !thumbPushedImage_.empty())
        image = &thumbPushedImage_;
    else if (hot && !thumbHotImage_.empty())
        image = &thumbHotImage_;
    // When no image draws, the thumb is a filled circle in thumbColor_.
    if (image->empty() || !DrawImage(painter, thumb, *image)) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(detail::ToQColor(thumbColor_));
        painter.drawEllipse(detail::ToQRect(thumb));
    }
}

void CSliderUI::SetAttribute(LPCTSTR name, LPCTSTR value) {
    const std::string n = detail::LowerAscii(name ? name : "");
    const char* v = value ? value : "";
    if (n == "step")
        SetChangeStep(std::atoi(v));
    else if (n == "thumbsize")
        SetThumbSize(ParseSize(v));
    else if (n == "thumbimage")
        SetThumbImage(v);
    else if (n == "thumbhotimage")
        SetThumbHotImage(v);
    else if (n == "thumbpushedimage")
        SetThumbPushedImage(v);
    else if (n == "thumbcolor") {
        // A value that fails to parse leaves the thumb color unchanged.
        ParseColor(v, &thumbColor_);
    } else if (n == "trackheight") {
        // Negative heights become 0, which turns the rounded track off.
        trackHeight_ = std::max(0, std::atoi(v));
        Invalidate();
    } else if (n == "sendmove" || n == "imm") {
        // Attributes of layouts this control does not act on: accepted so they
        // are not reported as unknown.
    } else
        CProgressUI::SetAttribute(name, value);
}

}  // namespace DuiLib
