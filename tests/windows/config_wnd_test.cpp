/*
 * Opens the settings window against a fresh test home and checks how it maps the "Config" section
 * of config.ini onto its controls. Each test calls Run, which installs a shown observer wrapping
 * the script and then blocks in ShowConfig until the window closes. Assertions about the file and
 * the owner's messages therefore come after Run returns. Stored reads the raw ini value with
 * "(none)" as fallback, so a test can tell an absent key from a written one. TearDown clears the
 * observer and the folder chooser, so neither hook leaks into the next test.
 */
#include "windows/config_wnd.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "dialog_script.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/protocol_registration.h"
#include "platform/settings.h"
#include "recording_owner.h"
#include "support/test_env.h"

namespace zunvo::windows {
namespace {

namespace pf = zunvo::platform;
namespace keys = zunvo::platform::settings;
using zunvo::test::Press;
using zunvo::test::RunScript;

class ConfigWndTest : public ::testing::Test {
protected:
    void TearDown() override {
        CConfigWnd::SetShownObserver(nullptr);
        CConfigWnd::SetFolderChooser(nullptr);
    }
    // Opens the window, runs `script` in it and returns once it has closed.
    void Run(std::function<void(CConfigWnd&)> script) {
        CConfigWnd::SetShownObserver(RunScript<CConfigWnd>(std::move(script)));
        CConfigWnd::ShowConfig(owner_.Handle());
    }
    static std::string Text(CConfigWnd& window, const char* name) {
        return window.FindControl(name)->GetText();
    }
    static bool Selected(CConfigWnd& window, const char* name) {
        return dynamic_cast<DuiLib::COptionUI*>(window.FindControl(name))->IsSelected();
    }
    // The raw value in config.ini, or "(none)".
    static std::string Stored(const char* key) {
        return pf::GetPrivateProfileString("Config", key, "(none)", pf::SettingsPath());
    }

    zunvo::test::ScopedTestHome home_;
    zunvo::test::RecordingOwner owner_;
};

TEST_F(ConfigWndTest, WithoutASettingsFileShowsEveryDefault) {
    // A fresh ScopedTestHome must hold no settings file, so every value the window shows comes
    // from its defaults.
    ASSERT_FALSE(std::filesystem::exists(pf::SettingsPath()));
    std::string homeUrl, downUrl;
    // Each flag starts opposite to its expected value, so a script that never ran cannot pass by
    // accident.
    bool hide = false, close = true, keep = false, noKeep = true, handler = true;
    bool generalPage = false;
    Run([&](CConfigWnd& w) {
        homeUrl = Text(w, "homeURL");
        downUrl = Text(w, "downURL");
        hide = Selected(w, "hide");
        close = Selected(w, "close");
        keep = Selected(w, "baoliu");
        noKeep = Selected(w, "no_baoliu");
        handler = Selected(w, "guanlian");
        generalPage =
            dynamic_cast<DuiLib::CTabLayoutUI*>(w.FindControl("tabConfig"))->GetCurSel() == 0;
    });
    EXPECT_EQ(homeUrl, keys::kDefaultHomeUrl);
    EXPECT_EQ(downUrl, pf::DownloadFolder(false));
    // Besides matching DownloadFolder(false), this pins the last character, so a shown path that
    // still ends in a separator fails.
    EXPECT_EQ(downUrl.back(), 'n') << "shown without the trailing slash: " << downUrl;
    EXPECT_TRUE(hide);
    EXPECT_FALSE(close);
    EXPECT_TRUE(keep);
    EXPECT_FALSE(noKeep);
    EXPECT_FALSE(handler);
    EXPECT_TRUE(generalPage);
    // bColse is the key the close/hide options write, so its absence shows that opening and
    // closing the window stored nothing.
    EXPECT_EQ(Stored("bColse"), "(none)") << "opening the window writes nothing";
    EXPECT_EQ(owner_.Count(pf::UM_RELOADHOME), 0);
}

TEST_F(ConfigWndTest, ShowsWhatTheFileHolds) {
    pf::WriteSetting(keys::HomeUrl, "http://home.test/start");
    pf::WriteSetting(keys::DownUrl, "/srv/films");
    pf::WriteSetting(keys::bColse, 1);
    pf::WriteSetting(keys::bBaoliu, 0);
    pf::WriteSetting(keys::bGuanlian, 1);
    std::vector<bool> selected;
    std::string homeUrl, downUrl;
    Run([&](CConfigWnd& w) {
        homeUrl = Text(w, "homeURL");
        downUrl = Text(w, "downURL");
        for (const char* name : {"hide", "close", "baoliu", "no_baoliu", "guanlian"}) {
            selected.push_back(Selected(w, name));
        }
    });
    EXPECT_EQ(homeUrl, "http://home.test/start");
    EXPECT_EQ(downUrl, "/srv/films");
    // With bColse 1 the close option is selected and hide is not, bBaoliu 0 selects no_baoliu, and
    // bGuanlian 1 selects guanlian, giving {false, true, false, true, true}.
    EXPECT_EQ(selected, (std::vector<bool>{false, true, false, true, true}));
}

TEST_F(ConfigWndTest, EachClickWritesItsKeyAtOnce) {
    struct Step {
        const char* press;
        const char* key;
        const char* value;
    };
    // Toggling each option pair back and forth shows that every click writes again, even a value
    // written two steps earlier: close stores "1", hide "0", no_baoliu "0", baoliu "1".
    const Step steps[] = {
        {"close", "bColse", "1"},      {"hide", "bColse", "0"},    {"close", "bColse", "1"},
        {"no_baoliu", "bBaoliu", "0"}, {"baoliu", "bBaoliu", "1"}, {"no_baoliu", "bBaoliu", "0"},
    };
    std::vector<std::string> afterEach;
    Run([&](CConfigWnd& w) {
        for (const Step& step : steps) {
            Press(w, step.press);
            // Stored is read between presses rather than after the window closes, so a write put
            // off until closing would fail here.
            afterEach.push_back(Stored(step.key));
        }
        // Typing alone saves nothing.
        w.FindControl("homeURL")->SetText("http://typed.test/");
        w.FindControl("downURL")->SetText("/typed/folder");
    });
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        EXPECT_EQ(afterEach[i], steps[i].value) << "after pressing " << steps[i].press;
    }
    // Both edits were filled but never confirmed, so neither key exists once the window has
    // closed.
    EXPECT_EQ(Stored("HomeUrl"), "(none)");
    EXPECT_EQ(Stored("DownUrl"), "(none)");
    EXPECT_EQ(Stored("bGuanlian"), "(none)") << "the history row never touches the handler";
    EXPECT_EQ(owner_.Count(pf::UM_RELOADHOME), 0);
}

TEST_F(ConfigWndTest, TheHotkeyCaptionShowsItsPage) {
    int afterHotkeys = -1, afterGeneral = -1;
    Run([&](CConfigWnd& w) {
        auto* tabs = dynamic_cast<DuiLib::CTabLayoutUI*>(w.FindControl("tabConfig"));
        Press(w, "tabrejian");
        afterHotkeys = tabs->GetCurSel();
        Press(w, "tabchanggui");
        afterGeneral = tabs->GetCurSel();
    });
    EXPECT_EQ(afterHotkeys, 1);
    EXPECT_EQ(afterGeneral, 0);
}

TEST_F(ConfigWndTest, SetHomeSavesEvenAnEmptyAddressTellsTheOwnerAndCloses) {
    // Both passes share one fixture, so the count of 2 at the end means one UM_RELOADHOME per
    // press, the empty address included.
    for (const std::string typed : {"http://films.test/list", ""}) {
        bool stillOpenAfterPress = true;
        Run([&](CConfigWnd& w) {
            w.FindControl("homeURL")->SetText(typed.c_str());
            const auto handle = w.GetHWND();
            Press(w, "btnHome");
            // The five-second wait happens inside the script, before RunScript posts its own
            // WM_CLOSE, so only a close caused by btnHome can make the handle invalid here.
            zunvo::test::PumpUntil([&] { return !pf::IsWindow(handle); }, std::chrono::seconds(5));
            stillOpenAfterPress = pf::IsWindow(handle);
        });
        EXPECT_FALSE(stillOpenAfterPress) << "'" << typed << "'";
        // Stored returns "(none)" only for an absent key, so an empty result here proves the empty
        // address was written, not skipped.
        EXPECT_EQ(Stored("HomeUrl"), typed);
        EXPECT_EQ(pf::ReadSetting(keys::HomeUrl), typed) << "an empty home page stays empty";
    }
    EXPECT_EQ(owner_.Count(pf::UM_RELOADHOME), 2);
}

TEST_F(ConfigWndTest, TheFolderIsSavedOnlyWhenOneWasChosen) {
    std::vector<std::string> asked;
    std::optional<std::string> answer;
    // The chooser logs "title|start" for each call and returns whatever answer holds at the moment
    // of the press; an empty optional plays a cancelled dialog.
    CConfigWnd::SetFolderChooser([&](QWidget*, const std::string& title, const std::string& start) {
        asked.push_back(title + "|" + start);
        return answer;
    });
    std::string shownAfterCancel, shownAfterChoice;
    Run([&](CConfigWnd& w) {
        answer.reset();
        Press(w, "btnDown");
        shownAfterCancel = Text(w, "downURL");
        answer = "/media/films";
        Press(w, "btnDown");
        shownAfterChoice = Text(w, "downURL");
    });
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], "请选择需目录|" + pf::DownloadFolder(false));
    EXPECT_EQ(shownAfterCancel, pf::DownloadFolder(false));
    EXPECT_EQ(shownAfterChoice, "/media/films");
    EXPECT_EQ(Stored("DownUrl"), "/media/films");
}

TEST_F(ConfigWndTest, TheMagnetOptionRegistersAndRemovesTheHandler) {
    bool registered = false, removed = true;
    std::string valueOn, valueOff;
    Run([&](CConfigWnd& w) {
        Press(w, "guanlian");
        valueOn = Stored("bGuanlian");
        // Registration is checked through the desktop entry file under the test home, not only
        // through the stored value.
        registered = std::filesystem::exists(pf::MagnetDesktopEntryPath());
        Press(w, "guanlian");
        valueOff = Stored("bGuanlian");
        removed = !std::filesystem::exists(pf::MagnetDesktopEntryPath());
    });
    EXPECT_EQ(valueOn, "1");
    EXPECT_TRUE(registered);
    EXPECT_EQ(valueOff, "0");
    EXPECT_TRUE(removed);
    EXPECT_EQ(Stored("bBaoliu"), "(none)") << "the handler option never touches the history";
    // After the option is switched off again, mimeapps.list must no longer mention the magnet
    // desktop entry; the whole file is printed on failure.
    const std::string mimeapps = zunvo::test::ReadFileBytes(pf::MimeAppsListPath());
    EXPECT_EQ(mimeapps.find(pf::kMagnetDesktopEntry), std::string::npos) << mimeapps;
}

}  // namespace
}  // namespace zunvo::windows
