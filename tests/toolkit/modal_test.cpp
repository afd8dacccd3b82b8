/*
 * Runs modal windows and system message boxes and checks what they return. ShowModal and
 * MessageBoxA block inside their own event loop, so each test queues the clicks or closes that end
 * them beforehand, on UI-thread timers that fire inside that loop. Dialog, built from dialog.xml,
 * records which button closed it. Some cases ask from a worker thread while the test thread pumps
 * with PumpUntil, then check that the window or box still ran on the UI thread.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <thread>

#include "platform/messages.h"
#include "toolkit_fixture.h"

namespace zunvo::toolkit::test {
namespace {

namespace p = zunvo::platform;

// A small modal dialog that answers 1 for btn_ok and 2 for btn_cancel and its
// close button, starting at 2 like a box closed any other way.
class Dialog : public TestWindow {
public:
    Dialog() : TestWindow("dialog.xml") {}
    int answer = 2;

protected:
    // The two buttons are handled here and kept from the base class; any other notification,
    // including the close button's click, goes on to TestWindow::Notify.
    void Notify(TNotifyUI& msg) override {
        if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender != nullptr) {
            if (msg.pSender->GetName() == "btn_ok") {
                answer = 1;
                Close(1);
                return;
            }
            if (msg.pSender->GetName() == "btn_cancel") {
                answer = 2;
                Close(2);
                return;
            }
        }
        TestWindow::Notify(msg);
    }
};

// Clicks a control of the newest dialog once it is on screen. Looked for on
// a timer rather than in a wait: the dialog's modal loop may start inside
// that wait, which would then never return to click.
void ClickLater(std::atomic<Dialog*>* dialog, const char* name) {
    // Parented to qApp so it keeps firing inside whatever loop runs after the caller returns; the
    // caller's atomic must stay alive until the click. Until a dialog with a visible widget is
    // published there, each tick just returns.
    auto* look = new QTimer(qApp);
    look->setInterval(50);
    QObject::connect(look, &QTimer::timeout, [look, dialog, name] {
        Dialog* d = dialog->load();
        if (d == nullptr || d->GetWidget() == nullptr || !d->GetWidget()->isVisible())
            return;
        look->stop();
        look->deleteLater();
        QTest::mouseClick(d->Widget(name), Qt::LeftButton);
    });
    look->start();
}

class ModalTest : public ::testing::Test {
protected:
    void SetUp() override {
        owner = std::make_unique<TestWindow>("sample.xml");
        ASSERT_NE(owner->Create(0, "owner", UI_WNDSTYLE_FRAME, 0), 0u);
        Settle();
    }
    void TearDown() override {
        if (owner) {
            owner->DestroyWindow();
            owner.reset();
        }
        Settle();
    }
    std::unique_ptr<TestWindow> owner;
};

TEST_F(ModalTest, ShowModalReturnsWhatTheWindowSet) {
    struct Case {
        const char* button;
        UINT result;
        int answer;
    };
    // closebtn is left to the base class, so answer keeps its starting 2, while ShowModal returns
    // what that handling gives, IDOK here.
    const Case cases[] = {{"btn_ok", 1, 1}, {"btn_cancel", 2, 2}, {"closebtn", IDOK, 2}};
    for (const Case& c : cases) {
        Dialog* dialog = new Dialog;
        // The dialog must outlive its close so that answer and finalMessage can be read before the
        // explicit delete.
        dialog->deleteOnFinal = false;
        std::atomic<Dialog*> shown{nullptr};
        // Armed before ShowModal, which won't return until the dialog closes. shown is set only
        // after Create, so the timer never clicks a half-built window.
        ClickLater(&shown, c.button);
        ASSERT_NE(dialog->Create(owner->GetHWND(), "dialog", UI_WNDSTYLE_DIALOG, 0), 0u);
        dialog->CenterWindow();
        shown = dialog;
        // The owner is blocked while the dialog runs.
        QTimer::singleShot(20, [&] {
            EXPECT_EQ(dialog->GetWidget()->windowModality(), Qt::WindowModal);
            EXPECT_EQ(QApplication::activeModalWidget(), dialog->GetWidget());
        });
        const UINT result = dialog->ShowModal();
        EXPECT_EQ(result, c.result) << c.button;
        EXPECT_EQ(dialog->answer, c.answer) << c.button;
        EXPECT_TRUE(dialog->finalMessage);
        EXPECT_EQ(dialog->GetHWND(), 0u);
        delete dialog;
    }
}

TEST_F(ModalTest, WhatTheUserTypedIsReadableAfterTheWindowClosed) {
    Dialog dialog;
    ASSERT_NE(dialog.Create(owner->GetHWND(), "dialog", UI_WNDSTYLE_DIALOG, 0), 0u);
    QTimer::singleShot(50, [&] {
        QWidget* edit = dialog.Widget("dlgEdit");
        edit->setFocus();
        QTest::keyClicks(edit, "secret");
        QTest::mouseClick(dialog.Widget("btn_ok"), Qt::LeftButton);
    });
    EXPECT_EQ(dialog.ShowModal(), 1u);
    Settle();
    // The edit's text stays readable from the control after ShowModal returned and events settled.
    ASSERT_NE(dialog.Find("dlgEdit"), nullptr);
    EXPECT_EQ(dialog.Find("dlgEdit")->GetText(), "secret");
}

TEST_F(ModalTest, SystemCloseEndsTheLoopWithTheDefaultAnswer) {
    Dialog* dialog = new Dialog;
    ASSERT_NE(dialog->Create(owner->GetHWND(), "dialog", UI_WNDSTYLE_DIALOG, 0), 0u);
    // Closing the widget directly ends the loop with 0 rather than a button's code, so answer
    // stays 2.
    QTimer::singleShot(50, [dialog] { dialog->GetWidget()->close(); });
    EXPECT_EQ(dialog->ShowModal(), 0u);
    EXPECT_EQ(dialog->answer, 2);
    delete dialog;
}

TEST_F(ModalTest, ModalAskedForFromAWorkerRunsOnTheUiThread) {
    std::atomic<UINT> result{99};
    std::atomic<bool> done{false};
    std::atomic<bool> createdOnUi{false};
    std::atomic<bool> workerBlocked{false};
    std::atomic<Dialog*> shown{nullptr};
    // The UI thread's loop (here the test's wait) runs the dialog; the click
    // comes from a timer on the UI thread like a user's would.
    ClickLater(&shown, "btn_ok");
    std::thread worker([&] {
        // Built from the worker; onInit compares threads to show that construction moved to the UI
        // thread. deleteOnFinal is on because nothing else deletes it.
        auto* dialog = new Dialog;
        dialog->deleteOnFinal = true;
        dialog->onInit = [&](TNotifyUI&) {
            createdOnUi = QThread::currentThread() == qApp->thread();
        };
        dialog->Create(owner->GetHWND(), "from worker", UI_WNDSTYLE_DIALOG, 0);
        dialog->CenterWindow();
        shown = dialog;
        workerBlocked = true;
        result = dialog->ShowModal();
        done = true;
    });
    // The test thread must pump events, for up to 10 seconds, so that the UI-thread work and the
    // timer click the blocked worker waits on can run.
    ASSERT_TRUE(PumpUntil([&] { return done.load(); }, 10s));
    worker.join();
    EXPECT_TRUE(workerBlocked.load());
    EXPECT_EQ(result.load(), 1u);
    EXPECT_TRUE(createdOnUi.load()) << "windows are built on the UI thread";
}

TEST_F(ModalTest, SystemMessageBoxFromAnyThread) {
    struct Case {
        bool fromWorker;
        UINT type;
        QMessageBox::Icon icon;
        bool cancel;
        int result;
    };
    const Case cases[] = {
        {false, MB_OK | MB_ICONERROR, QMessageBox::Critical, false, IDOK},
        {true, MB_OK | MB_ICONWARNING, QMessageBox::Warning, false, IDOK},
        {true, MB_OKCANCEL | MB_ICONINFORMATION, QMessageBox::Information, true, IDCANCEL},
    };
    for (const Case& c : cases) {
        QString seenText, seenCaption;
        QMessageBox::Icon seenIcon = QMessageBox::NoIcon;
        bool onUi = false;
        QTimer poll;
        poll.setInterval(20);
        // Each tick looks for a visible QMessageBox, records its text, caption, icon and thread,
        // then clicks Ok or Cancel as the case asks.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (box == nullptr || !box->isVisible())
                    continue;
                seenText = box->text();
                seenCaption = box->windowTitle();
                seenIcon = box->icon();
                onUi = QThread::currentThread() == qApp->thread();
                QAbstractButton* button =
                    box->button(c.cancel ? QMessageBox::Cancel : QMessageBox::Ok);
                if (button != nullptr)
                    QTest::mouseClick(button, Qt::LeftButton);
            }
        });
        poll.start();
        int result = 0;
        if (c.fromWorker) {
            std::atomic<bool> done{false};
            std::thread worker([&] {
                result = MessageBoxA(owner->GetHWND(), "加载APlayer失败！", "提醒", c.type);
                done = true;
            });
            ASSERT_TRUE(PumpUntil([&] { return done.load(); }, 5s));
            worker.join();
        } else {
            result = MessageBoxA(owner->GetHWND(), "加载APlayer失败！", "提醒", c.type);
        }
        poll.stop();
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(seenText, QString("加载APlayer失败！"));
        EXPECT_EQ(seenCaption, QString("提醒"));
        EXPECT_EQ(seenIcon, c.icon);
        EXPECT_TRUE(onUi);
    }
}

TEST_F(ModalTest, SystemMessageBoxSurvivesItsOwnerGoingAway) {
    // The main window can be destroyed while an engine error box is still up.
    QTimer::singleShot(100, [&] {
        owner->DestroyWindow();
        owner.reset();
    });
    const int result = MessageBoxA(owner->GetHWND(), "加载APlayer失败！", "提醒",
                                   MB_OKCANCEL | MB_ICONERROR);
    EXPECT_EQ(result, IDCANCEL);
    Settle();
    for (QWidget* w : QApplication::topLevelWidgets()) {
        EXPECT_EQ(qobject_cast<QMessageBox*>(w), nullptr) << "the box went with its owner";
    }
}

}  // namespace
}  // namespace zunvo::toolkit::test
