/*
 * Checks how the engine records filled by the download helpers are read back and vetted.
 * ReadCreateTaskParam either returns the request with its cookie, file name and folder normalised,
 * or refuses with a non-empty reason. ReadDelTempFileParam gives a joined path only for a plain
 * name in an absolute folder.
 */
#include "task_request.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

#include "download/task_records.h"

namespace zunvo::xldl {
namespace {

using download::FillCreateTaskParam;
using download::FillDelTempFileParam;
using download::TaskParam;

struct ReadCase {
    const char* label;
    std::u16string url, cookie, name, folder;
    // usable says whether a request is expected at all. The three expected strings are compared
    // only when it is.
    bool usable;
    std::string expectCookie, expectName, expectFolder;
};
void PrintTo(const ReadCase& c, std::ostream* out) {
    *out << c.label;
}

class ReadCreateTaskParamTest : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadCreateTaskParamTest, ChecksAndNormalisesTheRecord) {
    const ReadCase& c = GetParam();
    auto param = std::make_unique<TaskParam>();
    FillCreateTaskParam(*param, c.url, c.cookie, c.name, c.folder);
    std::string why;
    const auto request = ReadCreateTaskParam(*param, &why);
    // On a mismatch the refusal reason is printed, so an unexpected refusal shows why.
    ASSERT_EQ(request.has_value(), c.usable) << why;
    if (!request) {
        EXPECT_FALSE(why.empty());
        return;
    }
    EXPECT_EQ(request->cookies, c.expectCookie);
    EXPECT_EQ(request->fileName, c.expectName);
    EXPECT_EQ(request->folder, c.expectFolder);
}

// Folder normalising collapses repeated slashes and drops a trailing one, though "///" keeps "/".
// A slash inside a name becomes '_'. A cookie keeps only what comes before its first line break.
// The scheme is accepted in any case, but a scheme with nothing after it, a missing scheme, a
// space in the address, the name "." and a control character in the name are each refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadCreateTaskParamTest,
    testing::Values(
        ReadCase{"plain", u"http://h/a", u"FTN5K=1", u"a.mp4", u"/d/", true, "FTN5K=1", "a.mp4",
                 "/d"},
        ReadCase{"scheme_any_case", u"HTTPS://h/a", u"", u"a", u"/d", true, "", "a", "/d"},
        ReadCase{"ftp", u"ftp://h/a", u"", u"a", u"/d", true, "", "a", "/d"},
        ReadCase{"chinese_name", u"http://h/a", u"", u"影片 第1集.mkv", u"/下载//片/", true, "",
                 "影片 第1集.mkv", "/下载/片"},
        ReadCase{"slash_in_name", u"http://h/a", u"", u"a/b.mp4", u"/d", true, "", "a_b.mp4", "/d"},
        ReadCase{"root_folder", u"http://h/a", u"", u"a", u"///", true, "", "a", "/"},
        ReadCase{"cookie_cut_at_line_break", u"http://h/a", u"FTN5K=1\r\nHost: evil", u"a", u"/d",
                 true, "FTN5K=1", "a", "/d"},
        ReadCase{"scheme_only", u"http://", u"", u"a", u"/d", false, "", "", ""},
        ReadCase{"no_scheme", u"h/a", u"", u"a", u"/d", false, "", "", ""},
        ReadCase{"space_in_address", u"http://h/a b", u"", u"a", u"/d", false, "", "", ""},
        ReadCase{"dot_name", u"http://h/a", u"", u".", u"/d", false, "", "", ""},
        ReadCase{"control_in_name", u"http://h/a", u"", u"a\tb", u"/d", false, "", "", ""}),
    [](const testing::TestParamInfo<ReadCase>& info) { return info.param.label; });

TEST(ReadDelTempFileParam, GivesThePathOrRefusesUnsafeNames) {
    auto param = std::make_unique<TaskParam>();
    FillDelTempFileParam(*param, u"a.bin", u"/d//e/");
    auto location = ReadDelTempFileParam(*param);
    ASSERT_TRUE(location);
    // The doubled slash in the folder is collapsed and the trailing one is dropped before the name
    // is joined on.
    EXPECT_EQ(location->path(), "/d/e/a.bin");

    // Unlike creation, a slash in the name is refused here rather than replaced. The message
    // streams the name's length to tell the failing case apart.
    for (const char16_t* name : {u"", u".", u"..", u"../a.bin", u"x/a.bin"}) {
        FillDelTempFileParam(*param, name, u"/d/");
        EXPECT_FALSE(ReadDelTempFileParam(*param)) << std::u16string(name).size();
    }
    // A folder that does not start with '/' is refused even though the name is fine.
    FillDelTempFileParam(*param, u"a.bin", u"relative/");
    EXPECT_FALSE(ReadDelTempFileParam(*param));
}

}  // namespace
}  // namespace zunvo::xldl
