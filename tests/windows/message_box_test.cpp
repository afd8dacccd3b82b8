/*
 * Drives the modal ShowMessageBox through a shown-observer hook. The hook reads the box's texts
 * and then schedules a click or a WM_CLOSE on a QTimer, which fires inside the modal loop while
 * ShowMessageBox is still blocked. The box answers 1 for OK and 2 for any other way of closing.
 * Button mode 1 shows the cancel button, and mode 0 or any other value shows only OK.
 */
#include "windows/message_box.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <cctype>

#include "gui_test_util.h"
#include "platform/messages.h"
#include "support/test_env.h"

namespace zunvo::windows {
namespace {

// kSystemClose posts WM_CLOSE instead of clicking a control.
enum class Press { kOk, kCancel, kCloseButton, kSystemClose };

struct BoxCase {
    const char* what;
    int buttonMode;
    Press press;
    int expectedAnswer;
    bool cancelVisible;
};

class MessageBoxTest : public ::testing::TestWithParam<BoxCase> {
protected:
    // Clears the static observer so that a later test's box is not answered by a stale lambda.
    void TearDown() override { CMessageBox::SetShownObserver(nullptr); }
    zunvo::test::ScopedTestHome home_;
};

// Answers the box as a user would, once its modal loop runs.
void PressLater(CMessageBox& box, Press press, std::string* seenTitle, std::string* seenText,
                bool* cancelVisible) {
    *seenTitle = box.FindControl("Labet_title")->GetText();
    *seenText = box.FindControl("message_text")->GetText();
    *cancelVisible = box.FindControl("btn_cancel")->IsVisible();
    const DuiLib::HWND target = box.GetHWND();
    // The 50 ms delay lets the modal loop begin running, so the click arrives while the box is
    // live. Only the handle is captured for the click.
    QTimer::singleShot(50, [target, press] {
        auto click = [target](const char* name) { zunvo::test::ClickInBox(target, name); };
        switch (press) {
            case Press::kOk:
                click("btn_ok");
                break;
            case Press::kCancel:
                click("btn_cancel");
                break;
            case Press::kCloseButton:
                click("closebtn");
                break;
            case Press::kSystemClose:
                zunvo::platform::PostMessage(target, zunvo::platform::WM_CLOSE, 0, 0);
                break;
        }
    });
}

TEST_P(MessageBoxTest, AnswersWhichButtonClosedIt) {
    const BoxCase& c = GetParam();
    std::string title, text;
    // Starts as true, so the one-button cases prove the observer actually saw the hidden cancel
    // button.
    bool cancelVisible = true;
    CMessageBox::SetShownObserver(
        [&](CMessageBox& box) { PressLater(box, c.press, &title, &text, &cancelVisible); });
    const int answer =
        ShowMessageBox(0, "有下载任务进行中，建议隐藏到后台", c.buttonMode, "退出", "隐藏");
    EXPECT_EQ(answer, c.expectedAnswer) << c.what;
    EXPECT_EQ(title, "zunvo影音温馨提示") << c.what;
    EXPECT_EQ(text, "有下载任务进行中，建议隐藏到后台") << c.what;
    EXPECT_EQ(cancelVisible, c.cancelVisible) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MessageBoxTest,
    ::testing::Values(BoxCase{"one button, OK", 0, Press::kOk, 1, false},
                      BoxCase{"one button, closed by the system", 0, Press::kSystemClose, 2, false},
                      BoxCase{"one button, close key", 0, Press::kCloseButton, 2, false},
                      BoxCase{"two buttons, OK", 1, Press::kOk, 1, true},
                      BoxCase{"two buttons, cancel", 1, Press::kCancel, 2, true},
                      BoxCase{"two buttons, close key", 1, Press::kCloseButton, 2, true},
                      BoxCase{"two buttons, closed by the system", 1, Press::kSystemClose, 2, true},
                      BoxCase{"other mode values mean one button", 7, Press::kOk, 1, false}),
    [](const auto& info) {
        // Turns the case description into a valid gtest name by replacing each non-alphanumeric
        // character with an underscore.
        std::string name;
        for (const char ch : std::string(info.param.what)) {
            name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        }
        return name;
    });

TEST(MessageBox, ButtonTextsComeFromTheCaller) {
    zunvo::test::ScopedTestHome home;
    std::string ok, cancel;
    CMessageBox::SetShownObserver([&](CMessageBox& box) {
        ok = box.FindControl("btn_ok")->GetText();
        cancel = box.FindControl("btn_cancel")->GetText();
        const DuiLib::HWND target = box.GetHWND();
        QTimer::singleShot(20, [target] {
            zunvo::platform::PostMessage(target, zunvo::platform::WM_CLOSE, 0, 0);
        });
    });
    ShowMessageBox(0, "你真的要清空列表吗", 1, "确定", "取消");
    // Cleared by hand because a plain TEST has no fixture TearDown to do it.
    CMessageBox::SetShownObserver(nullptr);
    EXPECT_EQ(ok, "确定");
    EXPECT_EQ(cancel, "取消");
}

TEST(MessageBox, AClosedBoxAnswersTwoEvenAfterAnEarlierOk) {
    zunvo::test::ScopedTestHome home;
    int boxes = 0;
    CMessageBox::SetShownObserver([&](CMessageBox& box) {
        const DuiLib::HWND target = box.GetHWND();
        // The counter tells the first box from the second. The first is answered with OK and the
        // second is closed.
        const bool first = boxes++ == 0;
        QTimer::singleShot(20, [target, first] {
            if (first) {
                zunvo::test::ClickInBox(target, "btn_ok");
            } else {
                zunvo::platform::PostMessage(target, zunvo::platform::WM_CLOSE, 0, 0);
            }
        });
    });
    EXPECT_EQ(ShowMessageBox(0, "第一个", 1, "确定", "取消"), 1);
    // The second box answers 2, so the earlier OK is not carried over to a new box.
    EXPECT_EQ(ShowMessageBox(0, "第二个", 1, "确定", "取消"), 2);
    CMessageBox::SetShownObserver(nullptr);
}

}  // namespace
}  // namespace zunvo::windows
