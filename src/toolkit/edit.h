#pragma once

#include "toolkit/label.h"

namespace DuiLib {

// Single-line text input (a real line edit: IME, selection, clipboard).
// Return sends "return", each change sends "textchanged", focus coming and
// going "setfocus" and "killfocus".
class CEditUI : public CLabelUI {
public:
    CEditUI();
    LPCTSTR GetClass() const override { return "EditUI"; }
    LPVOID GetInterface(LPCTSTR name) override;
    UINT GetControlFlags() const override;

    CDuiString GetText() const override;
    void SetText(LPCTSTR text) override;
    void SetMaxChar(UINT max);
    UINT GetMaxChar() const { return maxChar_; }
    void SetReadOnly(bool readOnly);
    bool IsReadOnly() const { return readOnly_; }
    void SetPasswordMode(bool password);
    bool IsPasswordMode() const { return password_; }
    void SetSel(long start, long end);
    // Also right from the "setfocus" of a click: the selection outlasts the
    // press that gave the focus.
    void SetSelAll();
    void SetTipValue(LPCTSTR text);
    CDuiString GetTipValue() const { return tipValue_; }
    // The widget reports what the user typed; the text is stored in the control
    // so it can still be read after the window closes.
    void KeepText(std::string text) { text_ = std::move(text); }

    void SetAttribute(LPCTSTR name, LPCTSTR value) override;
    void PaintText(QPainter& painter, const RECT& rc) override;

protected:
    void SyncWidgetState() override;
    void ApplyTextToWidget() override;

private:
    void ApplyStyle();
    UINT maxChar_ = 255;
    bool readOnly_ = false;
    bool password_ = false;
    CDuiString tipValue_;
    DWORD tipValueColor_ = 0xFF8F99A4;
    DWORD nativeBkColor_ = 0;
};

// Whether an edit's "setfocus" came from the person at the keyboard or the
// mouse (a click, Tab, a shortcut), not from the window coming back to the
// front or a pop-up closing, which return the focus the edit had before.
bool FocusGivenByUser(const TNotifyUI& msg);

// Multi-line text input. "return" is sent for Return unless wantreturn is
// set (then Return adds a line).
class CRichEditUI : public CLabelUI {
public:
    CRichEditUI();
    LPCTSTR GetClass() const override { return "RichEditUI"; }
    LPVOID GetInterface(LPCTSTR name) override;
    UINT GetControlFlags() const override;

    CDuiString GetText() const override;
    void SetText(LPCTSTR text) override;
    void SetReadOnly(bool readOnly);
    bool IsReadOnly() const { return readOnly_; }
    bool IsWantReturn() const { return wantReturn_; }
    void SetWantReturn(bool want = true) { wantReturn_ = want; }
    void AppendText(LPCTSTR text);
    void KeepText(std::string text) { text_ = std::move(text); }
    void SetMaxChar(UINT max) { maxChar_ = max; }

    void SetAttribute(LPCTSTR name, LPCTSTR value) override;
    void PaintText(QPainter& painter, const RECT& rc) override;

protected:
    void SyncWidgetState() override;
    void ApplyTextToWidget() override;

private:
    void ApplyStyle();
    bool readOnly_ = false;
    bool wantReturn_ = false;
    UINT maxChar_ = 0;
};

}  // namespace DuiLib
