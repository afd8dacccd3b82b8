/*
 * Runs the add-bookmark window once per AddCase. The script types a name and an address, presses
 * Add, then records whether the window is still open and what the name field holds.
 * SystemBoxAnswerer accepts every message box and keeps "caption|text" for each one.
 * RecordingOwner collects the UM_ADDBOOKMARK messages the window sends to its owner. Each case
 * therefore checks which single reminder came first and whether the pair was handed over.
 */
#include "windows/add_wnd.h"

#include <gtest/gtest.h>

#include "dialog_script.h"
#include "recording_owner.h"
#include "support/test_env.h"

namespace zunvo::windows {
namespace {

namespace pf = zunvo::platform;
using zunvo::test::Press;
using zunvo::test::RunScript;

struct AddCase {
    const char* what;
    const char* name;
    const char* address;
    // The reminders shown, "caption|text" each.
    std::vector<std::string> reminders;
    bool added;
};
// Makes gtest print the case's description, instead of its raw bytes, when naming a failing
// parameter.
void PrintTo(const AddCase& c, std::ostream* os) {
    *os << c.what;
}

class AddWndTest : public ::testing::TestWithParam<AddCase> {
protected:
    void TearDown() override { CAddWnd::SetShownObserver(nullptr); }
    zunvo::test::ScopedTestHome home_;
    zunvo::test::RecordingOwner owner_;
};

TEST_P(AddWndTest, ChecksTheAddressBeforeTheNameThenHandsBothOver) {
    const AddCase& c = GetParam();
    zunvo::test::SystemBoxAnswerer boxes;
    bool openAfterPress = false;
    std::string nameAfterPress;
    CAddWnd::SetShownObserver(RunScript<CAddWnd>([&](CAddWnd& w) {
        w.FindControl("edit_name")->SetText(c.name);
        w.FindControl("edit_url")->SetText(c.address);
        // The handle is taken before the press because the window may already be destroyed when
        // IsWindow is asked.
        const pf::HWND handle = w.GetHWND();
        Press(w, "Add");
        // The 100 ms pump gives SystemBoxAnswerer, which polls every 20 ms, time to answer a
        // reminder box and lets a successful add close the window.
        zunvo::test::PumpFor(std::chrono::milliseconds(100));
        openAfterPress = pf::IsWindow(handle);
        if (openAfterPress) {
            nameAfterPress = w.FindControl("edit_name")->GetText();
        }
    }));
    CAddWnd::ShowAdd(owner_.Handle());

    EXPECT_EQ(boxes.seen, c.reminders);
    EXPECT_EQ(openAfterPress, !c.added) << "the window stays while something is missing";
    if (c.added) {
        // ASSERT stops the test when no message arrived, so front() is never read from an empty
        // list.
        ASSERT_EQ(owner_.Count(pf::UM_ADDBOOKMARK), 1);
        EXPECT_EQ(owner_.Messages().front().first, c.name);
        EXPECT_EQ(owner_.Messages().front().second, c.address);
    } else {
        EXPECT_EQ(owner_.Count(pf::UM_ADDBOOKMARK), 0);
        EXPECT_EQ(nameAfterPress, c.name) << "what was typed is kept";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AddWndTest,
    ::testing::Values(
        AddCase{"both empty: only the address reminder", "", "", {"提醒|请填写地址"}, false},
        AddCase{
            "name without address: the address reminder", "电影站", "", {"提醒|请填写地址"}, false},
        AddCase{"address without name: the name reminder",
                "",
                "http://films.test/",
                {"提醒|请填名称"},
                false},
        AddCase{"both filled: added and closed", "电影站", "http://films.test/", {}, true},
        AddCase{"spaces count as filled", " ", " ", {}, true}));

}  // namespace
}  // namespace zunvo::windows
