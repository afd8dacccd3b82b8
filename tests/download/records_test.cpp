/*
 * Checks the byte layout of the engine's task records. The fill helpers write into records
 * pre-filled with a non-zero byte, and the test reads them back at raw offsets, which proves both
 * where each field sits and that everything else is zeroed. It also checks how the UTF-16 field
 * writer cuts and terminates text, and how the task state constants relate to each other.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>

#include "download/task_records.h"
#include "download/xl_api.h"

namespace zunvo::download {
namespace {

// memcpy rather than a cast, because the offsets need not be aligned for an int32.
std::int32_t WordAt(const void* record, std::size_t offset) {
    std::int32_t word = 0;
    std::memcpy(&word, static_cast<const char*>(record) + offset, sizeof(word));
    return word;
}

std::u16string Utf16At(const void* record, std::size_t offset, std::size_t units) {
    return ReadUtf16Field(static_cast<const char*>(record) + offset, units);
}

// Checks the half-open byte range [from, to). An empty range counts as all zero.
bool AllZero(const void* record, std::size_t from, std::size_t to) {
    const auto* bytes = static_cast<const unsigned char*>(record);
    for (std::size_t i = from; i < to; ++i) {
        if (bytes[i] != 0)
            return false;
    }
    return true;
}

// Any field added, removed or resized changes these totals before it can shift an offset checked
// below.
TEST(TaskRecords, SizesAreThoseTheEngineReadsAndWrites) {
    EXPECT_EQ(sizeof(TaskParam), 26564u);
    EXPECT_EQ(sizeof(TaskInfo), 1429u);
}

// The two uses of TaskParam, read back through raw byte offsets so a moved
// field cannot hide behind its own accessor.
TEST(TaskRecords, CreationRecordHoldsItsFieldsAndFixedWordsAtTheirOffsets) {
    auto param = std::make_unique<TaskParam>();
    std::memset(param.get(), 0xAB, sizeof(TaskParam));  // proves the zero-fill
    FillCreateTaskParam(*param, u"http://127.0.0.1:8080/f.mp4", u"FTN5K=abcd1234", u"影片.mp4",
                        u"/home/u/Downloads/zazadErazudDown/");

    // Field spans follow from units times two. The address has 2084 units from byte 4, ending at
    // 4172. The cookie has 4096 units from 8340, ending at 16532. The name and folder have 260
    // units each, at 16532 and 17572.
    EXPECT_EQ(WordAt(param.get(), 0), 0);
    EXPECT_EQ(Utf16At(param.get(), 4, 2084), u"http://127.0.0.1:8080/f.mp4");
    // Gap between the address field and the cookie field; with the 0xAB fill, any byte left
    // unwritten would fail here.
    EXPECT_TRUE(AllZero(param.get(), 4172, 8340));
    EXPECT_EQ(Utf16At(param.get(), 8340, 4096), u"FTN5K=abcd1234");
    EXPECT_EQ(Utf16At(param.get(), 16532, 260), u"影片.mp4");
    EXPECT_TRUE(AllZero(param.get(), 17052, 17572));
    EXPECT_EQ(Utf16At(param.get(), 17572, 260), u"/home/u/Downloads/zazadErazudDown/");
    EXPECT_TRUE(AllZero(param.get(), 18092, 18360));
    // Three fixed words follow the folder region, and the last AllZero covers the whole tail up to
    // sizeof(TaskParam).
    EXPECT_EQ(WordAt(param.get(), 18360), 5);
    EXPECT_EQ(WordAt(param.get(), 18364), 0);
    EXPECT_EQ(WordAt(param.get(), 18368), 1);
    EXPECT_TRUE(AllZero(param.get(), 18372, sizeof(TaskParam)));
}

TEST(TaskRecords, DelTempFileRecordHoldsOnlyNameFolderAndFixedWords) {
    auto param = std::make_unique<TaskParam>();
    std::memset(param.get(), 0xCD, sizeof(TaskParam));
    FillDelTempFileParam(*param, u"a.mp4", u"/tmp/d/");

    // Everything up to the name field, address and cookie included, stays zero even though the
    // record started as 0xCD.
    EXPECT_TRUE(AllZero(param.get(), 0, 16532));  // no address, no cookie
    EXPECT_EQ(Utf16At(param.get(), 16532, 260), u"a.mp4");
    EXPECT_TRUE(AllZero(param.get(), 17052, 17572));
    EXPECT_EQ(Utf16At(param.get(), 17572, 260), u"/tmp/d/");
    EXPECT_TRUE(AllZero(param.get(), 18092, 18360));
    EXPECT_EQ(WordAt(param.get(), 18360), 5);
    EXPECT_EQ(WordAt(param.get(), 18368), 1);
    EXPECT_TRUE(AllZero(param.get(), 18372, sizeof(TaskParam)));
}

TEST(TaskRecords, StatusRecordFieldsSitAtTheirByteOffsets) {
    TaskInfo info;
    std::memset(&info, 0x5A, sizeof(info));
    PrepareTaskInfo(info);
    // Only the first word is preset; the AllZero below proves every other byte of the 0x5A fill
    // was cleared.
    EXPECT_EQ(WordAt(&info, 0), 2);  // state preset before every query
    EXPECT_TRUE(AllZero(&info, 4, sizeof(TaskInfo)));

    // Each byte of this value is distinct, so a read at a wrong offset or in a wrong byte order
    // cannot match.
    info.downloadedBytes = 0x0102030405060708LL;
    info.fraction = 0.5f;
    SetTaskInfoFileName(info, u"名字.mkv");
    std::int64_t bytes = 0;
    std::memcpy(&bytes, reinterpret_cast<const char*>(&info) + 1056, sizeof(bytes));
    EXPECT_EQ(bytes, 0x0102030405060708LL);
    float fraction = 0;
    std::memcpy(&fraction, reinterpret_cast<const char*>(&info) + 1064, sizeof(fraction));
    EXPECT_EQ(fraction, 0.5f);
    // The name field starts at byte 8 and holds 260 units; it is checked both raw and through the
    // accessor.
    EXPECT_EQ(Utf16At(&info, 8, 260), u"名字.mkv");
    EXPECT_EQ(TaskInfoFileName(info), u"名字.mkv");
}

struct FieldCase {
    const char* label;
    std::u16string text;
    std::size_t units;
    std::u16string expected;
};

void PrintTo(const FieldCase& c, std::ostream* out) {
    *out << c.label;
}

class Utf16FieldTest : public testing::TestWithParam<FieldCase> {};

TEST_P(Utf16FieldTest, WritesTerminatedTextCutAtAWholeCharacter) {
    const FieldCase& c = GetParam();
    // The field holds c.units units, and the extra unit '#' shows whether the writer stepped past
    // it.
    std::u16string field(c.units + 1, u'#');  // one guard unit past the field
    WriteUtf16Field(field.data(), c.units, c.text);
    EXPECT_EQ(ReadUtf16Field(field.data(), c.units), c.expected);
    // The terminator sits right after the kept text. A text of units-1 units or fewer fits whole,
    // as in "exactly_full": 7 units plus the terminator in 8.
    EXPECT_EQ(field[c.expected.size()], u'\0');
    EXPECT_EQ(field[c.units], u'#') << "wrote past the field";
}

const std::u16string kClef = u"\U0001D11E";  // one character, two UTF-16 units

// In "cut", 10 units in an 8-unit field keep 7. In "pair_not_split", 6 units plus a 2-unit pair
// would need 9, and keeping 7 would split the pair, so it is dropped whole. In "pair_fits", 5 plus
// 2 is 7 and fits.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf16FieldTest,
    testing::Values(FieldCase{"fits", u"abc", 8, u"abc"},
                    FieldCase{"exactly_full", u"abcdefg", 8, u"abcdefg"},
                    FieldCase{"cut", u"abcdefghij", 8, u"abcdefg"},
                    FieldCase{"pair_not_split", u"abcdef" + kClef, 8, u"abcdef"},
                    FieldCase{"pair_fits", u"abcde" + kClef, 8, u"abcde" + kClef},
                    FieldCase{"empty", u"", 4, u""}),
    [](const testing::TestParamInfo<FieldCase>& info) { return info.param.label; });

TEST(TaskRecords, ReadingAFieldWithoutTerminatorStopsAtItsEnd) {
    // With no terminator inside the 4 units, reading stops at the field's end and returns all
    // four.
    const std::u16string full = u"abcd";
    EXPECT_EQ(ReadUtf16Field(full.data(), 4), u"abcd");
}

// The failure code must read as neither finished (4, 1) nor as the preset
// a skipped query leaves behind (2), or the manager would misreport it.
TEST(TaskRecords, FailureCodeIsDistinctFromFinishedAndPreset) {
    EXPECT_FALSE(IsTaskFinishedState(kXlTaskFailed));
    EXPECT_NE(kXlTaskFailed, kXlQueryStatePreset);
    EXPECT_TRUE(IsTaskFinishedState(kXlTaskComplete));
}

}  // namespace
}  // namespace zunvo::download
