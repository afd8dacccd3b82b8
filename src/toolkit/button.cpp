// CButtonUI: a push button with state images and colours (label.h).
#include <QAbstractButton>
#include <QPainter>

#include "toolkit/internal.h"
#include "toolkit/label.h"

namespace DuiLib {
namespace {

// The Qt widget behind a CButtonUI. QAbstractButton tracks the press and emits clicked, and that
// signal is turned into the owner's Activate, so every Qt click becomes a toolkit click.
class ButtonWidget
    : public detail::RepaintOnHover<detail::PaintedByControl<QAbstractButton, CButtonUI>> {
public:
    explicit ButtonWidget(CButtonUI* owner) : RepaintOnHover(owner) {
        // Hover events let the widget repaint as the pointer enters and leaves, so the hot images
        // and colours appear and go away.
        setAttribute(Qt::WA_Hover, true);
        // Focus comes from the Tab key only, not from a mouse click.
        setFocusPolicy(Qt::TabFocus);
        connect(this, &QAbstractButton::clicked, this, [this] {
            // With no owner bound, the click is dropped.
            if (owner_ != nullptr)
                owner_->Activate();
        });
    }
};
}  // namespace

CButtonUI::CButtonUI() : CButtonUI(false) {}

// The label base gets false and the ButtonWidget is installed right after; SetWidget deletes any
// widget held before, so this one is what the control keeps.
CButtonUI::CButtonUI(bool) : CLabelUI(false) {
    textStyle_ = DT_SINGLELINE | DT_VCENTER | DT_CENTER;
    SetWidget(std::make_unique<ButtonWidget>(this));
}

LPVOID CButtonUI::GetInterface(LPCTSTR name) {
    return detail::InterfaceOf<CLabelUI>(this, name, {"Button"});
}

UINT CButtonUI::GetControlFlags() const {
    return 1;
}

// A disabled or hidden button neither notifies nor reports success. Otherwise it returns true even
// when no manager is attached, in which case SendNotify sends nothing.
bool CButtonUI::Activate() {
    if (!IsEnabled() || !IsVisible()) {
        return false;
    }
    SendNotify(DUI_MSGTYPE_CLICK);
    return true;
}

void CButtonUI::ApplyTextToWidget() {
    if (auto* button = dynamic_cast<QAbstractButton*>(GetWidget())) {
        // Under showHtml_ the Qt button is given empty text. The accessible name falls back to the
        // tooltip when the text is empty.
        button->setText(detail::ToQString(showHtml_ ? CDuiString() : text_));
        button->setAccessibleName(detail::ToQString(text_.empty() ? tooltip_ : text_));
        button->update();
    }
}

void CButtonUI::SyncWidgetState() {
    CLabelUI::SyncWidgetState();
}

bool CButtonUI::IsHot() const {
    // Hot and pushed are read live from the Qt widget; with no widget both are false.
    auto* button = dynamic_cast<QAbstractButton*>(GetWidget());
    return button != nullptr && button->underMouse();
}

bool CButtonUI::IsPushed() const {
    auto* button = dynamic_cast<QAbstractButton*>(GetWidget());
    return button != nullptr && button->isDown();
}

DWORD CButtonUI::CurrentTextColor() const {
    // While enabled, the order is pushed, then hot, then focused, and a colour of 0 counts as
    // unset and falls through. Example: a button held down with only hotTextColor_ set, and the
    // pointer over it, gets the hot colour. Disabled buttons take the label's colour.
    if (IsEnabled()) {
        if (IsPushed() && pushedTextColor_ != 0)
            return pushedTextColor_;
        if (IsHot() && hotTextColor_ != 0)
            return hotTextColor_;
        if (IsFocused() && focusedTextColor_ != 0)
            return focusedTextColor_;
    }
    return CLabelUI::CurrentTextColor();
}

void CButtonUI::PaintBkColor(QPainter& painter, const RECT& rc) {
    // A pushed button without pushedBkColor_ falls back to the hot colour. A disabled one without
    // disabledBkColor_ keeps bkColor_.
    DWORD color = bkColor_;
    if (!IsEnabled()) {
        if (disabledBkColor_ != 0)
            color = disabledBkColor_;
    } else if (IsPushed() && pushedBkColor_ != 0) {
        color = pushedBkColor_;
    } else if ((IsHot() || IsPushed()) && hotBkColor_ != 0) {
        color = hotBkColor_;
    }
    // bkColor_ holds the chosen colour only while the base class paints, so its alpha test,
    // rounding and gradient apply to the state colour; it is then restored, and the stored
    // attribute is unchanged.
    const DWORD saved = bkColor_;
    bkColor_ = color;
    CControlUI::PaintBkColor(painter, rc);
    bkColor_ = saved;
}

void CButtonUI::PaintStatusImage(QPainter& painter, const RECT& rc) {
    // Pushed prefers pushedImage_, then hotImage_. Every state keeps normalImage_ when its own
    // image is empty.
    const CDuiString* image = &normalImage_;
    if (!IsEnabled()) {
        if (!disabledImage_.empty())
            image = &disabledImage_;
    } else if (IsPushed()) {
        if (!pushedImage_.empty())
            image = &pushedImage_;
        else if (!hotImage_.empty())
            image = &hotImage_;
    } else if (IsHot()) {
        if (!hotImage_.empty())
            image = &hotImage_;
    } else if (IsFocused() && !focusedImage_.empty()) {
        image = &focusedImage_;
    }
    // image only ever points at a non-empty state image or at normalImage_, so empty here means
    // there is nothing to draw. A state image that fails to draw is replaced by the normal one.
    if (!image->empty() && !DrawImage(painter, rc, *image) && image != &normalImage_) {
        DrawImage(painter, rc, normalImage_);
    }
    // The fore image goes over the state image; while hot, hotForeImage_ takes its place when set.
    if (IsHot() && !hotForeImage_.empty()) {
        DrawImage(painter, rc, hotForeImage_);
    } else if (!foreImage_.empty()) {
        DrawImage(painter, rc, foreImage_);
    }
}

void CButtonUI::PaintText(QPainter& painter, const RECT& rc) {
    CLabelUI::PaintText(painter, rc);
}

SIZE CButtonUI::EstimateSize(SIZE available) {
    return CLabelUI::EstimateSize(available);
}

void CButtonUI::SetAttribute(LPCTSTR name, LPCTSTR value) {
    // The name is lowered, so attributes match without regard to case. The image and colour tables
    // are tried first, then the ignored names, and the rest go to the label.
    const std::string n = detail::LowerAscii(name ? name : "");
    if (detail::SetImageAttribute(this, n, value,
                                  {{"normalimage", &CButtonUI::normalImage_},
                                   {"hotimage", &CButtonUI::hotImage_},
                                   {"pushedimage", &CButtonUI::pushedImage_},
                                   {"disabledimage", &CButtonUI::disabledImage_},
                                   {"focusedimage", &CButtonUI::focusedImage_},
                                   {"foreimage", &CButtonUI::foreImage_},
                                   {"hotforeimage", &CButtonUI::hotForeImage_}}) ||
        detail::SetColorAttribute(this, n, value,
                                  {{"hottextcolor", &CButtonUI::hotTextColor_},
                                   {"pushedtextcolor", &CButtonUI::pushedTextColor_},
                                   {"focusedtextcolor", &CButtonUI::focusedTextColor_},
                                   {"hotbkcolor", &CButtonUI::hotBkColor_},
                                   {"pushedbkcolor", &CButtonUI::pushedBkColor_},
                                   {"disabledbkcolor", &CButtonUI::disabledBkColor_}})) {
        return;
    }
    if (n == "hotbordercolor" || n == "pushedbordercolor" || n == "bindtabindex" ||
        n == "bindtablayoutname") {
        // Attributes of layouts this control does not act on: accepted so they
        // are not reported as unknown.
        return;
    }
    CLabelUI::SetAttribute(name, value);
}
}  // namespace DuiLib
