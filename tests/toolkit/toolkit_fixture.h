#pragma once

// A window built from the test skin that records what reaches it.
#include <QApplication>
#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "support/test_env.h"
#include "toolkit/toolkit.h"

namespace zunvo::toolkit::test {

using namespace DuiLib;

using namespace std::chrono_literals;
using zunvo::test::PumpUntil;

inline void Settle() {
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

struct Seen {
    std::string row;   // which message-map row ran
    std::string type;  // notification type
    std::string sender;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    POINT pt{};
};

class CustomControl : public CControlUI {
public:
    LPCTSTR GetClass() const override { return "CustomControl"; }
};

class TestWindow : public WindowImplBase {
public:
    explicit TestWindow(std::string skinFile = "sample.xml") : skin_(std::move(skinFile)) {}

    std::vector<Seen> seen;
    std::vector<WPARAM> keys;
    std::vector<UINT> customMessages;
    bool handleKeys = false;
    bool finalMessage = false;
    bool deleteOnFinal = false;
    bool* finalFlag = nullptr;
    std::function<void(TNotifyUI&)> onInit;
    std::function<void(TNotifyUI&)> onSetFocus;

    QWidget* Widget(const char* name) {
        CControlUI* c = m_PaintManager.FindControl(name);
        return c != nullptr ? c->GetWidget() : nullptr;
    }
    template <typename T = CControlUI>
    T* Find(const char* name) {
        return dynamic_cast<T*>(m_PaintManager.FindControl(name));
    }
    CPaintManagerUI& Manager() { return m_PaintManager; }
    std::vector<Seen> Rows(const std::string& row) const {
        std::vector<Seen> out;
        for (const auto& s : seen)
            if (s.row == row)
                out.push_back(s);
        return out;
    }

    DUI_DECLARE_MESSAGE_MAP()

protected:
    CDuiString GetSkinFolder() override { return ""; }
    CDuiString GetSkinFile() override { return skin_; }
    LPCTSTR GetWindowClassName() const override { return "ToolkitTestWnd"; }

    CControlUI* CreateControl(LPCTSTR name) override {
        if (QString(name).compare("mycustom", Qt::CaseInsensitive) == 0)
            return new CustomControl;
        return nullptr;
    }
    LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override {
        if (uMsg == zunvo::platform::WM_KEYDOWN) {
            keys.push_back(wParam);
            if (handleKeys) {
                bHandled = true;
                return 0;
            }
        }
        return WindowImplBase::MessageHandler(uMsg, wParam, lParam, bHandled);
    }
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override {
        if (uMsg >= zunvo::platform::WM_USER || uMsg == zunvo::platform::WM_TIMER) {
            customMessages.push_back(uMsg);
            bHandled = TRUE;
            return static_cast<LRESULT>(wParam + 1);
        }
        return WindowImplBase::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
    }
    void OnFinalMessage(HWND hWnd) override {
        WindowImplBase::OnFinalMessage(hWnd);
        finalMessage = true;
        if (finalFlag != nullptr)
            *finalFlag = true;
        if (deleteOnFinal)
            delete this;
    }

    void Record(const char* row, TNotifyUI& msg) {
        seen.push_back(Seen{row, msg.sType, msg.pSender ? msg.pSender->GetName() : CDuiString(),
                            msg.wParam, msg.lParam, msg.ptMouse});
    }
    void OnBtnA(TNotifyUI& msg) { Record("click:btnA", msg); }
    void OnAnyClick(TNotifyUI& msg) {
        Record("click", msg);
        WindowImplBase::OnClick(msg);
    }
    void OnReturn(TNotifyUI& msg) { Record("return:editURL", msg); }
    void OnSetFocus(TNotifyUI& msg) {
        Record("setfocus", msg);
        if (onSetFocus)
            onSetFocus(msg);
    }
    void OnSelectChanged(TNotifyUI& msg) { Record("selectchanged", msg); }
    void OnValueChanged(TNotifyUI& msg) { Record("valuechanged", msg); }
    void OnItemActivate(TNotifyUI& msg) { Record("itemactivate", msg); }
    void OnItemClick(TNotifyUI& msg) { Record("itemclick", msg); }
    void OnItemSelect(TNotifyUI& msg) { Record("itemselect", msg); }
    void OnMenu(TNotifyUI& msg) { Record("menu", msg); }
    void OnMenuPick(TNotifyUI& msg) { Record("menu_play", msg); }
    void OnWindowInit(TNotifyUI& msg) {
        Record("windowinit", msg);
        if (onInit)
            onInit(msg);
    }

private:
    std::string skin_;
};

}  // namespace zunvo::toolkit::test
