#pragma once

#include <vector>

#include "toolkit/control.h"
#include "toolkit/link_markup.h"

namespace DuiLib {

// Text style flags, with the values of the Windows DrawText flags.
inline constexpr UINT DT_LEFT = 0x0000;
inline constexpr UINT DT_TOP = 0x0000;
inline constexpr UINT DT_CENTER = 0x0001;
inline constexpr UINT DT_RIGHT = 0x0002;
inline constexpr UINT DT_VCENTER = 0x0004;
inline constexpr UINT DT_BOTTOM = 0x0008;
inline constexpr UINT DT_WORDBREAK = 0x0010;
inline constexpr UINT DT_SINGLELINE = 0x0020;
inline constexpr UINT DT_END_ELLIPSIS = 0x00008000;

// One line (or more with wordbreak) of text; showhtml turns on link markup.
class CLabelUI : public CControlUI {
public:
    CLabelUI();
    LPCTSTR GetClass() const override { return "LabelUI"; }
    LPVOID GetInterface(LPCTSTR name) override;

    void SetText(LPCTSTR text) override;
    void SetTextStyle(UINT style);
    UINT GetTextStyle() const { return textStyle_; }
    void SetTextColor(DWORD color);
    DWORD GetTextColor() const { return textColor_; }
    void SetDisabledTextColor(DWORD color);
    DWORD GetDisabledTextColor() const { return disabledTextColor_; }
    void SetFont(int index);
    int GetFont() const { return font_; }
    RECT GetTextPadding() const { return rcTextPadding_; }
    void SetTextPadding(RECT rc);
    bool IsShowHtml() const { return showHtml_; }
    void SetShowHtml(bool showHtml = true);
    // Target of the index-th link of showhtml text (empty when none); a click
    // on a link sends "link" with wParam = its index.
    CDuiString GetLinkContent(int index) const;
    int GetLinkCount() const { return static_cast<int>(links_.size()); }
    void OnLinkActivated(const CDuiString& href);

    void SetAttribute(LPCTSTR name, LPCTSTR value) override;
    void PaintText(QPainter& painter, const RECT& rc) override;
    SIZE EstimateSize(SIZE available) override;
    void SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init = true) override;

protected:
    explicit CLabelUI(bool createWidget);
    // Text colour for the current state (disabled, hot, pushed ...).
    virtual DWORD CurrentTextColor() const;
    void SyncWidgetState() override;
    virtual void ApplyTextToWidget();

    DWORD textColor_ = 0;
    DWORD disabledTextColor_ = 0;
    int font_ = -1;
    UINT textStyle_ = DT_VCENTER | DT_SINGLELINE;
    RECT rcTextPadding_{};
    bool showHtml_ = false;
    std::vector<CDuiString> links_;
};

// Multi-line text (word wrap on).
class CTextUI : public CLabelUI {
public:
    CTextUI();
    LPCTSTR GetClass() const override { return "TextUI"; }
    LPVOID GetInterface(LPCTSTR name) override;
};

// A push button with state images (normal, hot: under the mouse, pushed,
// focused, disabled) and state colours; a click sends "click".
class CButtonUI : public CLabelUI {
public:
    CButtonUI();
    LPCTSTR GetClass() const override { return "ButtonUI"; }
    LPVOID GetInterface(LPCTSTR name) override;
    UINT GetControlFlags() const override;

    // Runs the click: sends "click" (what the widget does on a real click).
    virtual bool Activate();

    void SetNormalImage(LPCTSTR image) {
        normalImage_ = image ? image : "";
        Invalidate();
    }
    void SetHotImage(LPCTSTR image) {
        hotImage_ = image ? image : "";
        Invalidate();
    }
    void SetPushedImage(LPCTSTR image) {
        pushedImage_ = image ? image : "";
        Invalidate();
    }
    void SetDisabledImage(LPCTSTR image) {
        disabledImage_ = image ? image : "";
        Invalidate();
    }
    void SetFocusedImage(LPCTSTR image) {
        focusedImage_ = image ? image : "";
        Invalidate();
    }
    void SetForeImage(LPCTSTR image) {
        foreImage_ = image ? image : "";
        Invalidate();
    }
    LPCTSTR GetNormalImage() const { return normalImage_.c_str(); }
    void SetHotTextColor(DWORD color) { hotTextColor_ = color; }
    void SetPushedTextColor(DWORD color) { pushedTextColor_ = color; }

    void SetAttribute(LPCTSTR name, LPCTSTR value) override;
    void PaintBkColor(QPainter& painter, const RECT& rc) override;
    void PaintStatusImage(QPainter& painter, const RECT& rc) override;
    void PaintText(QPainter& painter, const RECT& rc) override;
    SIZE EstimateSize(SIZE available) override;

    bool IsHot() const;
    bool IsPushed() const;

protected:
    explicit CButtonUI(bool checkable);
    DWORD CurrentTextColor() const override;
    void ApplyTextToWidget() override;
    void SyncWidgetState() override;

    CDuiString normalImage_, hotImage_, pushedImage_, disabledImage_, focusedImage_;
    CDuiString foreImage_, hotForeImage_;
    DWORD hotTextColor_ = 0, pushedTextColor_ = 0, focusedTextColor_ = 0;
    DWORD hotBkColor_ = 0, pushedBkColor_ = 0, disabledBkColor_ = 0;
};

// A button that stays selected; options with the same group name in a
// window are exclusive. A change sends "selectchanged".
class COptionUI : public CButtonUI {
public:
    COptionUI();
    ~COptionUI() override;
    LPCTSTR GetClass() const override { return "OptionUI"; }
    LPVOID GetInterface(LPCTSTR name) override;

    bool Activate() override;
    bool IsSelected() const { return selected_; }
    // Selects (and deselects the others of the group); sends "selectchanged"
    // when sendNotify and the state changed.
    virtual void Selected(bool selected, bool sendNotify = true);
    LPCTSTR GetGroup() const { return group_.c_str(); }
    void SetGroup(LPCTSTR group);
    void SetSelectedImage(LPCTSTR image) {
        selectedImage_ = image ? image : "";
        Invalidate();
    }
    void SetSelectedTextColor(DWORD color) { selectedTextColor_ = color; }

    void SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init = true) override;
    void SetAttribute(LPCTSTR name, LPCTSTR value) override;
    void PaintBkColor(QPainter& painter, const RECT& rc) override;
    void PaintStatusImage(QPainter& painter, const RECT& rc) override;

protected:
    DWORD CurrentTextColor() const override;

    bool selected_ = false;
    CDuiString group_;
    CDuiString selectedImage_, selectedHotImage_, selectedPushedImage_;
    DWORD selectedTextColor_ = 0, selectedBkColor_ = 0;
};

// Check box: an option without a group.
class CCheckBoxUI : public COptionUI {
public:
    LPCTSTR GetClass() const override { return "CheckBoxUI"; }
    LPVOID GetInterface(LPCTSTR name) override;
    bool GetCheck() const { return IsSelected(); }
    void SetCheck(bool check) { Selected(check); }
};

}  // namespace DuiLib
