#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "toolkit/attribute_parsers.h"
#include "toolkit/types.h"

class QWidget;
class QPainter;

namespace DuiLib {

class CPaintManagerUI;
class CControlUI;
struct TNotifyUI;

// Delegates a control calls with each notification it sends (param is the
// TNotifyUI*). A delegate returning false stops the later delegates.
using CDelegate = std::function<bool(void*)>;

template <typename T>
CDelegate MakeDelegate(T* object, bool (T::*method)(void*)) {
    return [object, method](void* param) { return (object->*method)(param); };
}
inline CDelegate MakeDelegate(bool (*function)(void*)) {
    return function;
}

class CEventSource {
public:
    void operator+=(CDelegate delegate) { delegates_.push_back(std::move(delegate)); }
    bool operator()(void* param) const;
    bool IsEmpty() const { return delegates_.empty(); }
    void Clear() { delegates_.clear(); }

private:
    std::vector<CDelegate> delegates_;
};

// Flags of FindControl-style walks.
inline constexpr UINT UIFIND_ALL = 0x00000000;
inline constexpr UINT UIFIND_VISIBLE = 0x00000001;
inline constexpr UINT UIFIND_ENABLED = 0x00000002;
inline constexpr UINT UIFIND_HITTEST = 0x00000004;
inline constexpr UINT UIFIND_TOP_FIRST = 0x00000008;
inline constexpr UINT UIFIND_ME_FIRST = 0x80000000;

using FINDCONTROLPROC = CControlUI* (*)(CControlUI*, LPVOID);

// The base of every control. Each control is backed by a Qt widget that the
// control creates and owns; containers place their children's widgets
// inside their own. Positions (GetPos) are in the window's client coordinates.
class CControlUI {
public:
    CControlUI();
    virtual ~CControlUI();
    CControlUI(const CControlUI&) = delete;
    CControlUI& operator=(const CControlUI&) = delete;

    virtual CDuiString GetName() const { return name_; }
    virtual void SetName(LPCTSTR name);
    virtual LPCTSTR GetClass() const { return "ControlUI"; }
    // Answers this control for its own interface name ("Control", "Button", ...).
    virtual LPVOID GetInterface(LPCTSTR name);
    virtual UINT GetControlFlags() const { return 0; }

    // Tree.
    virtual CPaintManagerUI* GetManager() const { return manager_; }
    virtual void SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init = true);
    virtual CControlUI* GetParent() const { return parent_; }

    // Text.
    virtual CDuiString GetText() const { return text_; }
    virtual void SetText(LPCTSTR text);
    virtual CDuiString GetToolTip() const { return tooltip_; }
    virtual void SetToolTip(LPCTSTR text);

    // Look.
    DWORD GetBkColor() const { return bkColor_; }
    void SetBkColor(DWORD color);
    LPCTSTR GetBkImage() const { return bkImage_.c_str(); }
    void SetBkImage(LPCTSTR image);
    DWORD GetBorderColor() const { return borderColor_; }
    void SetBorderColor(DWORD color);
    int GetBorderSize() const { return borderSize_; }
    void SetBorderSize(int size);
    SIZE GetBorderRound() const { return borderRound_; }
    void SetBorderRound(SIZE round);

    // Position and size.
    virtual const RECT& GetPos() const { return rcItem_; }
    virtual void SetPos(RECT rc, bool needInvalidate = true);
    virtual int GetWidth() const { return rcItem_.right - rcItem_.left; }
    virtual int GetHeight() const { return rcItem_.bottom - rcItem_.top; }
    virtual int GetX() const { return rcItem_.left; }
    virtual int GetY() const { return rcItem_.top; }
    virtual RECT GetPadding() const { return rcPadding_; }
    virtual void SetPadding(RECT padding);
    virtual SIZE GetFixedXY() const { return fixedXY_; }
    virtual void SetFixedXY(SIZE xy);
    virtual int GetFixedWidth() const { return fixedSize_.cx; }
    virtual void SetFixedWidth(int cx);
    virtual int GetFixedHeight() const { return fixedSize_.cy; }
    virtual void SetFixedHeight(int cy);
    virtual int GetMinWidth() const { return minSize_.cx; }
    virtual void SetMinWidth(int cx);
    virtual int GetMaxWidth() const { return maxSize_.cx; }
    virtual void SetMaxWidth(int cx);
    virtual int GetMinHeight() const { return minSize_.cy; }
    virtual void SetMinHeight(int cy);
    virtual int GetMaxHeight() const { return maxSize_.cy; }
    virtual void SetMaxHeight(int cy);
    virtual bool IsFloat() const { return float_; }
    virtual void SetFloat(bool isFloat = true);
    // The size a layout gives the control when nothing is fixed (0 = stretch).
    virtual SIZE EstimateSize(SIZE available);

    // State.
    virtual bool IsVisible() const { return visible_ && internVisible_; }
    virtual void SetVisible(bool visible = true);
    virtual void SetInternVisible(bool visible = true);
    virtual bool IsEnabled() const { return enabled_; }
    virtual void SetEnabled(bool enabled = true);
    virtual bool IsMouseEnabled() const { return mouseEnabled_; }
    virtual void SetMouseEnabled(bool enabled = true);
    virtual bool IsFocused() const;
    virtual void SetFocus();

    // Data.
    virtual UINT_PTR GetTag() const { return tag_; }
    virtual void SetTag(UINT_PTR tag) { tag_ = tag; }
    virtual CDuiString GetUserData() const { return userData_; }
    virtual void SetUserData(LPCTSTR text) { userData_ = text ? text : ""; }

    // Attributes as written in layouts ("name", "width", "bkcolor", ...).
    // Unknown attributes are logged and ignored.
    virtual void SetAttribute(LPCTSTR name, LPCTSTR value);
    // Applies a list in the form: name="value" other="value".
    CControlUI* ApplyAttributeList(LPCTSTR list);

    virtual CControlUI* FindControl(FINDCONTROLPROC proc, LPVOID data, UINT flags);
    // Finds a descendant (or this) by name, without regard to case.
    CControlUI* FindSubControl(LPCTSTR name);

    virtual void Init();
    virtual void DoInit() {}
    // Asks the window to lay the tree out again (soon, once).
    virtual void NeedUpdate();
    virtual void NeedParentUpdate();
    virtual void Invalidate();

    // Called by the window before a notification from this control reaches
    // the notifiers; runs the delegates.
    CEventSource OnNotify;
    CEventSource OnInit;
    CEventSource OnDestroy;

    // The backing widget (created with the control, owned by it).
    QWidget* GetWidget() const;
    // The widget child controls are placed in (normally GetWidget()).
    virtual QWidget* GetChildHost() const;
    // Paints background colour and image, state images, text and border.
    virtual void DoPaint(QPainter& painter, const RECT& rcWidget);
    virtual void PaintBkColor(QPainter& painter, const RECT& rc);
    virtual void PaintBkImage(QPainter& painter, const RECT& rc);
    virtual void PaintStatusImage(QPainter& painter, const RECT& rc);
    virtual void PaintText(QPainter& painter, const RECT& rc);
    virtual void PaintBorder(QPainter& painter, const RECT& rc);
    // Draws an image attribute value ("a.png" or "file='a.png' source='..'
    // dest='..' corner='..'") into rc; false when the image is missing.
    bool DrawImage(QPainter& painter, const RECT& rc, const CDuiString& image);

    // Sends a notification through the manager, if any.
    void SendNotify(LPCTSTR type, WPARAM wParam = 0, LPARAM lParam = 0, bool async = false);

protected:
    // Controls that bring their own widget, or have none (a list's text rows,
    // which the list's view draws), pass false.
    explicit CControlUI(bool createWidget);
    // Subclasses call this once with the widget they back themselves with.
    void SetWidget(std::unique_ptr<QWidget> widget);
    // Applies enabled/visible/tooltip state to the widget.
    virtual void SyncWidgetState();
    // Widget-relative rectangle of the control.
    RECT WidgetRect() const;
    // Parent-widget-relative geometry of rc.
    void PlaceWidget(const RECT& rc);

    CPaintManagerUI* manager_ = nullptr;
    CControlUI* parent_ = nullptr;
    CDuiString name_;
    CDuiString text_;
    CDuiString tooltip_;
    CDuiString userData_;
    UINT_PTR tag_ = 0;
    RECT rcItem_{};
    RECT rcPadding_{};
    SIZE fixedXY_{};
    SIZE fixedSize_{};
    SIZE minSize_{};
    SIZE maxSize_{9999, 9999};
    bool float_ = false;
    bool visible_ = true;
    bool internVisible_ = true;
    bool enabled_ = true;
    bool mouseEnabled_ = true;
    bool inited_ = false;
    DWORD bkColor_ = 0;
    DWORD bkColor2_ = 0;
    DWORD borderColor_ = 0;
    DWORD focusBorderColor_ = 0;
    int borderSize_ = 0;
    SIZE borderRound_{};
    CDuiString bkImage_;

private:
    struct WidgetHolder;
    std::unique_ptr<WidgetHolder> widget_;
};

}  // namespace DuiLib
