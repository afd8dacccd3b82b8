/*
 * Checks the about window with a script that runs once its modal loop starts. The script reads the
 * version label and the help button text, presses the help button and notes whether the window
 * survives. Shell opens go to a recorder instead of a browser. ZUNVO_FORUM_HOST sets the forum
 * host, so the expected address is built on forum.test.
 */
#include "windows/about_wnd.h"

#include <gtest/gtest.h>

#include "dialog_script.h"
#include "platform/shell.h"
#include "support/scoped_env.h"
#include "support/test_env.h"

namespace zunvo::windows {
namespace {

namespace pf = zunvo::platform;
using zunvo::test::Press;
using zunvo::test::RunScript;

TEST(AboutWnd, ShowsTheExactVersionLineAndOpensTheHelpThreadAsWritten) {
    zunvo::test::ScopedTestHome home;
    zunvo::test::ScopedEnv forum("ZUNVO_FORUM_HOST", "forum.test");
    std::vector<std::string> opened;
    pf::SetShellOpenRecorder([&](const std::string& target) { opened.push_back(target); });
    std::string version, help;
    bool openAfterHelp = false;
    CAboutWnd::SetShownObserver(RunScript<CAboutWnd>([&](CAboutWnd& w) {
        version = w.FindControl("version")->GetText();
        help = w.FindControl("btnHelp")->GetText();
        Press(w, "btnHelp");
        // The 50 ms pump lets any close caused by the press take effect before IsWindow is
        // checked; RunScript posts its own WM_CLOSE only after the script returns.
        zunvo::test::PumpFor(std::chrono::milliseconds(50));
        openAfterHelp = pf::IsWindow(w.GetHWND());
    }));
    CAboutWnd::ShowAbout(0);
    // Both hooks are cleared once ShowAbout has returned, so no later test sees this observer or
    // recorder.
    CAboutWnd::SetShownObserver(nullptr);
    pf::SetShellOpenRecorder({});

    EXPECT_EQ(version, "版本:2.7.1 更新于:2017-03-21");
    EXPECT_NE(help.find("forum.test"), std::string::npos) << "the button shows the forum: " << help;
    EXPECT_EQ(opened, std::vector<std::string>{
                          "http://forum.test/bbs/forum.php?mod=viewthread&tid=3&extra=page%3D1"});
    EXPECT_TRUE(openAfterHelp) << "the window stays open";
}

}  // namespace
}  // namespace zunvo::windows
