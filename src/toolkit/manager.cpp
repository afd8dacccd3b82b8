/*
 * Implements the per-window manager. A process-wide map ties each window handle to its manager,
 * and the manager owns the root control tree and lays it out over that window's widget. It also
 * keeps lookup tables of live controls, names, option groups, fonts and default attribute lists,
 * and routes notifications and message filters. Layout runs at once through UpdateLayout, or once
 * per event-loop turn through NeedUpdate's zero-delay timer; the helper's event filter also relays
 * the widget's resize and show events. A weak pointer to alive_ lets queued deliveries and the
 * loops over notifiers and filters stop when a callback destroys the manager.
 */
#include "toolkit/manager.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QFont>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <unordered_map>

#include "platform/messages.h"
#include "toolkit/internal.h"
#include "toolkit/window.h"

namespace DuiLib {
namespace {

// The manager of each window, for FromWindow.
std::unordered_map<HWND, CPaintManagerUI*>& ManagersByWindow() {
    // A function-local static, so it is built on first use. It holds one entry per handle, and the
    // latest Init for a handle replaces the earlier one.
    static std::unordered_map<HWND, CPaintManagerUI*> map;
    return map;
}

}  // namespace

// Fonts keyed by id. A defaultId of -1 means no default has been chosen yet.
struct CPaintManagerUI::FontTable {
    std::map<int, QFont> fonts;
    int defaultId = -1;
};

// Lives in the Qt object tree to receive the paint widget's resize events and
// the deferred layout.
struct CPaintManagerUI::Helper : QObject {
    explicit Helper(CPaintManagerUI* owner) : owner(owner) {}
    // Always returns false, so the widget still handles the event itself. Only resize and show
    // events of the watched widget trigger a layout.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget &&
            (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
            owner->UpdateLayout();
        }
        return false;
    }
    CPaintManagerUI* owner;
    // A QPointer becomes null if the widget is destroyed first, which is why Init and the
    // destructor test it before removing the filter.
    QPointer<QWidget> widget;
};

CPaintManagerUI::CPaintManagerUI()
    : fonts_(std::make_unique<FontTable>()),
      alive_(std::make_shared<bool>(true)),
      helper_(std::make_unique<Helper>(this)) {
    // Windows may be constructed on a worker (they are then created on the UI
    // thread); the helper must live where the widgets live.
    if (QCoreApplication::instance() != nullptr &&
        helper_->thread() != QCoreApplication::instance()->thread()) {
        // Timers and queued calls aimed at the helper run on the helper's thread, so it is moved
        // to the application thread where the widgets live.
        helper_->moveToThread(QCoreApplication::instance()->thread());
    }
}

CPaintManagerUI::~CPaintManagerUI() {
    *alive_ = false;
    // The tree is torn down while the manager is still whole, so controls can still unregister
    // during teardown. alive_ itself expires only when the members are destroyed after this body.
    DestroyRoot();
    if (helper_->widget) {
        helper_->widget->removeEventFilter(helper_.get());
    }
    auto& map = ManagersByWindow();
    auto it = map.find(hwnd_);
    // The entry is erased only if it still points here, so a newer manager bound to the same
    // handle keeps its entry.
    if (it != map.end() && it->second == this) {
        map.erase(it);
    }
}

void CPaintManagerUI::Init(HWND hWnd, LPCTSTR name) {
    hwnd_ = hWnd;
    name_ = name ? name : "";
    ManagersByWindow()[hWnd] = this;
    // Init may be called again: the filter moves from the previous widget to the current one
    // instead of being installed twice.
    if (helper_->widget) {
        helper_->widget->removeEventFilter(helper_.get());
    }
    helper_->widget = GetPaintWidget();
    if (helper_->widget) {
        helper_->widget->installEventFilter(helper_.get());
        // The default font is applied only when one exists. AddFont sets it directly when a widget
        // is already present.
        if (HasFont(fonts_->defaultId)) {
            helper_->widget->setFont(GetDefaultFontInfo());
        }
    }
}

CPaintManagerUI* CPaintManagerUI::FromWindow(HWND hwnd) {
    auto& map = ManagersByWindow();
    auto it = map.find(hwnd);
    return it == map.end() ? nullptr : it->second;
}

QWidget* CPaintManagerUI::GetPaintWidget() const {
    CWindowWnd* window = CWindowWnd::FromHandle(hwnd_);
    return window != nullptr ? window->GetWidget() : nullptr;
}

CWindowWnd* CPaintManagerUI::GetWindow() const {
    return CWindowWnd::FromHandle(hwnd_);
}

int CPaintManagerUI::MessageLoop() {
    return zunvo::platform::RunMessageLoop();
}

bool CPaintManagerUI::AttachDialog(CControlUI* root) {
    if (root == nullptr) {
        return false;
    }
    // Passing the current root again keeps it. A different root first destroys the old tree and
    // then takes ownership of the new one.
    if (root_.get() != root) {
        DestroyRoot();
        root_.reset(root);
    }
    InitControls(root, nullptr);
    NeedUpdate();
    // Lays out at once only when the widget already has a width. Otherwise the deferred timer or
    // the resize filter does it later.
    if (QWidget* w = GetPaintWidget(); w != nullptr && w->width() > 0) {
        UpdateLayout();
    }
    return true;
}

void CPaintManagerUI::DestroyRoot() {
    // Moving the tree out first leaves root_ null while the tree is destroyed, so UpdateLayout or
    // FindControl called during teardown see no tree.
    std::unique_ptr<CControlUI> root = std::move(root_);
    root.reset();
}

bool CPaintManagerUI::InitControls(CControlUI* control, CControlUI* parent) {
    if (control == nullptr) {
        return false;
    }
    // With no parent given, the control keeps the parent it already has.
    control->SetManager(this, parent != nullptr ? parent : control->GetParent(), true);
    return true;
}

void CPaintManagerUI::ReapObjects(CControlUI* control) {
    UnregisterControl(control);
}

CControlUI* CPaintManagerUI::FindControl(LPCTSTR name) const {
    if (name == nullptr) {
        return nullptr;
    }
    // Several controls may share a name, and the first live one wins. Controls missing from the
    // index are found by searching the tree.
    auto range = names_.equal_range(name);
    for (auto it = range.first; it != range.second; ++it) {
        if (IsLive(it->second)) {
            return it->second;
        }
    }
    return root_ ? root_->FindSubControl(name) : nullptr;
}

CControlUI* CPaintManagerUI::FindControl(POINT pt) const {
    QWidget* w = GetPaintWidget();
    if (w == nullptr) {
        return nullptr;
    }
    // childAt returns the deepest child widget at the point. A point inside the widget with no
    // control there maps to the root; for example, (-1, 5) or a point at x equal to the width
    // gives null.
    QWidget* child = w->childAt(pt.x, pt.y);
    CControlUI* control = child != nullptr ? detail::ControlOfWidget(child) : nullptr;
    if (control == nullptr && root_ && pt.x >= 0 && pt.y >= 0 && pt.x < w->width() &&
        pt.y < w->height()) {
        return root_.get();
    }
    return IsLive(control) ? control : nullptr;
}

CControlUI* CPaintManagerUI::FindSubControlByName(CControlUI* parent, LPCTSTR name) const {
    return parent != nullptr ? parent->FindSubControl(name) : nullptr;
}

void CPaintManagerUI::NeedUpdate() {
    // Coalesces calls: many NeedUpdate calls before the loop runs produce one timer.
    if (updateNeeded_) {
        return;
    }
    updateNeeded_ = true;
    QTimer::singleShot(0, helper_.get(), [this] {
        // Checked again because a resize or an explicit UpdateLayout may already have done the
        // layout and cleared the flag.
        if (updateNeeded_) {
            UpdateLayout();
        }
    });
}

void CPaintManagerUI::UpdateLayout() {
    updateNeeded_ = false;
    QWidget* w = GetPaintWidget();
    if (!root_ || w == nullptr) {
        return;
    }
    // The root always gets the whole client area, starting at 0,0.
    root_->SetPos(RECT{0, 0, w->width(), w->height()});
}

bool CPaintManagerUI::AddNotifier(INotifyUI* notifier) {
    if (notifier == nullptr) {
        return false;
    }
    // A duplicate is rejected with false, so each notifier gets each message at most once.
    for (INotifyUI* n : notifiers_) {
        if (n == notifier) {
            return false;
        }
    }
    notifiers_.push_back(notifier);
    return true;
}

bool CPaintManagerUI::RemoveNotifier(INotifyUI* notifier) {
    for (auto it = notifiers_.begin(); it != notifiers_.end(); ++it) {
        if (*it == notifier) {
            notifiers_.erase(it);
            return true;
        }
    }
    return false;
}

void CPaintManagerUI::SendNotify(CControlUI* control, LPCTSTR type, WPARAM wParam, LPARAM lParam,
                                 bool async) {
    TNotifyUI msg;
    msg.pSender = control;
    msg.sType = type ? type : "";
    msg.wParam = wParam;
    msg.lParam = lParam;
    SendNotify(msg, async);
}

void CPaintManagerUI::SendNotify(TNotifyUI& msg, bool async) {
    // Overwrites any mouse point and timestamp the caller set.
    msg.ptMouse = mousePos_;
    msg.dwTimestamp = static_cast<DWORD>(QDateTime::currentMSecsSinceEpoch());
    if (!async) {
        DeliverNotify(msg);
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    // A copy is taken because msg is the caller's reference, which may be gone when the queued
    // call runs.
    TNotifyUI copy = msg;
    auto deliver = [this, alive, copy]() mutable {
        if (alive.expired()) {
            return;
        }
        // The sender may have gone meanwhile: then the notification is dropped.
        if (copy.pSender != nullptr && !IsLive(copy.pSender)) {
            return;
        }
        DeliverNotify(copy);
    };
    QMetaObject::invokeMethod(helper_.get(), std::move(deliver), Qt::QueuedConnection);
}

void CPaintManagerUI::DeliverNotify(TNotifyUI& msg) {
    std::weak_ptr<bool> alive = alive_;
    // A sender that is no longer live is not consulted. A sender's OnNotify returning false stops
    // the message before any notifier sees it.
    if (msg.pSender != nullptr && IsLive(msg.pSender)) {
        if (!msg.pSender->OnNotify(&msg)) {
            return;
        }
        if (alive.expired()) {
            return;
        }
    }
    // Iterates over a snapshot so notifiers may add or remove notifiers meanwhile; one added
    // during delivery does not get this message.
    const std::vector<INotifyUI*> notifiers = notifiers_;
    for (INotifyUI* notifier : notifiers) {
        // A notifier may destroy the manager, for example by closing the window. Delivery stops
        // then, before any member is touched again.
        if (alive.expired()) {
            return;
        }
        // A notifier removed by an earlier one is skipped.
        if (std::find(notifiers_.begin(), notifiers_.end(), notifier) == notifiers_.end()) {
            continue;
        }
        notifier->Notify(msg);
    }
}

bool CPaintManagerUI::AddMessageFilter(IMessageFilterUI* filter) {
    if (filter == nullptr ||
        std::find(filters_.begin(), filters_.end(), filter) != filters_.end()) {
        return false;
    }
    filters_.push_back(filter);
    return true;
}

bool CPaintManagerUI::RemoveMessageFilter(IMessageFilterUI* filter) {
    auto it = std::find(filters_.begin(), filters_.end(), filter);
    if (it == filters_.end()) {
        return false;
    }
    filters_.erase(it);
    return true;
}

bool CPaintManagerUI::PreMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    std::weak_ptr<bool> alive = alive_;
    // Uses the same snapshot pattern. The first filter that sets handled supplies the result. If
    // the manager is destroyed, true is returned with result left unchanged.
    const std::vector<IMessageFilterUI*> filters = filters_;
    for (IMessageFilterUI* filter : filters) {
        bool handled = false;
        const LRESULT r = filter->MessageHandler(uMsg, wParam, lParam, handled);
        if (handled) {
            result = r;
            return true;
        }
        if (alive.expired()) {
            return true;
        }
    }
    return false;
}

bool CPaintManagerUI::MessageHandler(UINT uMsg, WPARAM, LPARAM, LRESULT& lRes) {
    // Only schedules a layout, and returns false so the caller still processes WM_SIZE.
    if (uMsg == WM_SIZE) {
        NeedUpdate();
    }
    lRes = 0;
    return false;
}

void CPaintManagerUI::SetInitSize(int cx, int cy) {
    initSize_ = SIZE{cx, cy};
    // The size is stored even when the widget is not resized. The widget is resized only when both
    // values are positive.
    if (QWidget* w = GetPaintWidget(); w != nullptr && cx > 0 && cy > 0) {
        w->resize(cx, cy);
    }
}

void CPaintManagerUI::SetRoundCorner(int cx, int cy) {
    roundCorner_ = SIZE{cx, cy};
}

void CPaintManagerUI::SetMinInfo(int cx, int cy) {
    minInfo_ = SIZE{cx, cy};
    if (QWidget* w = GetPaintWidget()) {
        // Negative values are clamped to 0, so "-1,300" gives a minimum of 0 x 300.
        w->setMinimumSize(std::max(0, cx), std::max(0, cy));
    }
}

void CPaintManagerUI::SetMaxInfo(int cx, int cy) {
    maxInfo_ = SIZE{cx, cy};
    // Applied only when both values are positive: "0,600" is stored but sets no maximum.
    if (QWidget* w = GetPaintWidget(); w != nullptr && cx > 0 && cy > 0) {
        w->setMaximumSize(cx, cy);
    }
}

void CPaintManagerUI::SetWindowAttribute(LPCTSTR name, LPCTSTR value) {
    if (name == nullptr || value == nullptr) {
        return;
    }
    // Attribute names are matched without regard to ASCII case.
    const std::string n = detail::LowerAscii(name);
    DWORD color = 0;
    if (n == "size") {
        const SIZE s = ParseSize(value);
        SetInitSize(s.cx, s.cy);
    } else if (n == "sizebox") {
        SetSizeBox(ParseRect(value));
    } else if (n == "caption") {
        SetCaptionRect(ParseRect(value));
    } else if (n == "roundcorner") {
        const SIZE s = ParseSize(value);
        SetRoundCorner(s.cx, s.cy);
    } else if (n == "mininfo") {
        const SIZE s = ParseSize(value);
        SetMinInfo(s.cx, s.cy);
    } else if (n == "maxinfo") {
        const SIZE s = ParseSize(value);
        SetMaxInfo(s.cx, s.cy);
    } else if (n == "defaultfontcolor") {
        ParseColor(value, &defaultFontColor_);
    } else if (n == "disabledfontcolor") {
        ParseColor(value, &defaultDisabledColor_);
    } else if (n == "linkfontcolor") {
        ParseColor(value, &linkFontColor_);
    } else if (n == "bkcolor") {
        // The colour is not stored; it only reaches the palette of a widget that exists now.
        if (ParseColor(value, &color)) {
            if (QWidget* w = GetPaintWidget()) {
                QPalette pal = w->palette();
                pal.setColor(QPalette::Window, detail::ToQColor(color));
                w->setPalette(pal);
                w->setAutoFillBackground(true);
            }
        }
    } else if (n == "showdirty" || n == "alpha" || n == "bktrans" || n == "selectedcolor" ||
               n == "linkhoverfontcolor" || n == "layered" || n == "shadow" || n == "gdiplustext" ||
               n == "disabledtextcolor") {
        // Window attributes of layouts this toolkit does not act on: accepted so
        // they are not reported as unknown.
    } else {
        qCWarning(lcToolkit) << "unknown window attribute" << name;
    }
}

int CPaintManagerUI::AddFont(int id, const TFontInfo& info, bool isDefault) {
    QFont font;
    if (!info.sFontName.empty()) {
        font.setFamilies(
            {QString::fromUtf8(info.sFontName.c_str()), "Noto Sans CJK SC", "Noto Sans"});
    }
    // The pixel size is clamped: an iSize of 4 becomes 6, and 300 becomes 200.
    font.setPixelSize(std::clamp(info.iSize, 6, 200));
    font.setBold(info.bBold);
    font.setUnderline(info.bUnderline);
    font.setItalic(info.bItalic);
    if (id < 0) {
        // A negative id takes one past the largest id: ids {0, 3} give 4, and an empty table gives
        // 0. An existing id is overwritten.
        id = fonts_->fonts.empty() ? 0 : fonts_->fonts.rbegin()->first + 1;
    }
    fonts_->fonts[id] = font;
    // The first font added becomes the default even without isDefault.
    if (isDefault || fonts_->defaultId < 0) {
        fonts_->defaultId = id;
        if (QWidget* w = GetPaintWidget()) {
            w->setFont(font);
        }
    }
    return id;
}

bool CPaintManagerUI::HasFont(int id) const {
    return fonts_->fonts.count(id) != 0;
}

QFont CPaintManagerUI::GetFont(int id) const {
    auto it = fonts_->fonts.find(id);
    return it != fonts_->fonts.end() ? it->second : GetDefaultFontInfo();
}

QFont CPaintManagerUI::GetDefaultFontInfo() const {
    auto it = fonts_->fonts.find(fonts_->defaultId);
    if (it != fonts_->fonts.end()) {
        return it->second;
    }
    // With no default font, a 13 px font is used.
    QFont font;
    font.setFamilies({"Noto Sans CJK SC", "Noto Sans"});
    font.setPixelSize(13);
    return font;
}

void CPaintManagerUI::AddDefaultAttributeList(LPCTSTR controlName, LPCTSTR attrList) {
    if (controlName == nullptr) {
        return;
    }
    // Keys are lower-cased, so "Button" and "button" share one entry, and a later call replaces
    // it. A null list is stored as empty.
    defaults_[detail::LowerAscii(controlName)] = attrList ? attrList : "";
}

LPCTSTR CPaintManagerUI::GetDefaultAttributeList(LPCTSTR controlName) const {
    if (controlName == nullptr) {
        return nullptr;
    }
    auto it = defaults_.find(detail::LowerAscii(controlName));
    // Points into the stored string, valid until that entry is replaced or cleared.
    return it == defaults_.end() ? nullptr : it->second.c_str();
}

void CPaintManagerUI::RemoveAllDefaultAttributeList() {
    defaults_.clear();
}

bool CPaintManagerUI::AddOptionGroup(LPCTSTR groupName, CControlUI* control) {
    if (groupName == nullptr || control == nullptr) {
        return false;
    }
    // operator[] creates the group on first use. A control already in the group is rejected.
    auto& group = groups_[groupName];
    if (std::find(group.begin(), group.end(), control) != group.end()) {
        return false;
    }
    group.push_back(control);
    return true;
}

std::vector<CControlUI*> CPaintManagerUI::GetOptionGroup(LPCTSTR groupName) const {
    auto it = groups_.find(groupName ? groupName : "");
    return it == groups_.end() ? std::vector<CControlUI*>{} : it->second;
}

void CPaintManagerUI::RemoveOptionGroup(LPCTSTR groupName, CControlUI* control) {
    auto it = groups_.find(groupName ? groupName : "");
    if (it == groups_.end()) {
        return;
    }
    auto& group = it->second;
    group.erase(std::remove(group.begin(), group.end(), control), group.end());
    // A group left empty is removed. UnregisterControl below leaves empty groups in place.
    if (group.empty()) {
        groups_.erase(it);
    }
}

void CPaintManagerUI::RegisterControl(CControlUI* control) {
    // Indexed by name only on first registration and only when named. Registering again changes
    // nothing, so a later rename needs ControlRenamed.
    if (live_.insert(control).second && !control->GetName().empty()) {
        names_.emplace(control->GetName(), control);
    }
}

void CPaintManagerUI::UnregisterControl(CControlUI* control) {
    // Unknown controls are ignored. Otherwise every name entry for the control and its membership
    // in every group go.
    if (live_.erase(control) == 0) {
        return;
    }
    for (auto it = names_.begin(); it != names_.end();) {
        it = it->second == control ? names_.erase(it) : std::next(it);
    }
    for (auto& [name, group] : groups_) {
        group.erase(std::remove(group.begin(), group.end(), control), group.end());
    }
}

bool CPaintManagerUI::IsLive(const CControlUI* control) const {
    return control != nullptr && live_.count(control) != 0;
}

void CPaintManagerUI::ControlRenamed(CControlUI* control) {
    if (!IsLive(control)) {
        return;
    }
    // Entries are dropped by pointer, not by the old name, so the caller does not need the
    // previous name.
    for (auto it = names_.begin(); it != names_.end();) {
        it = it->second == control ? names_.erase(it) : std::next(it);
    }
    if (!control->GetName().empty()) {
        names_.emplace(control->GetName(), control);
    }
}

}  // namespace DuiLib
