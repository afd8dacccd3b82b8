/*
 * Checks that CppSQLite3Exception maps result codes to fixed names, builds its message as the
 * name, the code in brackets and the detail, releases a detail it was told to own, and keeps a
 * message buffer of its own through copy, assignment and move.
 */
#include "library/cpp_sqlite3_exception.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <utility>

namespace zunvo {
namespace {

// Only codes 0 to 25, 100, 101 and 1000 have names; the values just outside each range fall to
// UNKNOWN_ERROR. So does the extended code SQLITE_IOERR_READ, which is 266, that is SQLITE_IOERR
// (10) plus 1 shifted left by 8. The lookup therefore uses the whole value: it does not mask the
// code down to its low byte, which would give SQLITE_IOERR.
TEST(CppSQLite3ExceptionTest, CodeNamesFollowTheTable) {
    const struct {
        int code;
        const char* name;
    } cases[] = {
        {0, "SQLITE_OK"},        {1, "SQLITE_ERROR"},       {2, "SQLITE_INTERNAL"},
        {3, "SQLITE_PERM"},      {4, "SQLITE_ABORT"},       {5, "SQLITE_BUSY"},
        {6, "SQLITE_LOCKED"},    {7, "SQLITE_NOMEM"},       {8, "SQLITE_READONLY"},
        {9, "SQLITE_INTERRUPT"}, {10, "SQLITE_IOERR"},      {11, "SQLITE_CORRUPT"},
        {12, "SQLITE_NOTFOUND"}, {13, "SQLITE_FULL"},       {14, "SQLITE_CANTOPEN"},
        {15, "SQLITE_PROTOCOL"}, {16, "SQLITE_EMPTY"},      {17, "SQLITE_SCHEMA"},
        {18, "SQLITE_TOOBIG"},   {19, "SQLITE_CONSTRAINT"}, {20, "SQLITE_MISMATCH"},
        {21, "SQLITE_MISUSE"},   {22, "SQLITE_NOLFS"},      {23, "SQLITE_AUTH"},
        {24, "SQLITE_FORMAT"},   {25, "SQLITE_RANGE"},      {100, "SQLITE_ROW"},
        {101, "SQLITE_DONE"},    {1000, "CPPSQLITE_ERROR"}, {26, "UNKNOWN_ERROR"},
        {-1, "UNKNOWN_ERROR"},   {99, "UNKNOWN_ERROR"},     {102, "UNKNOWN_ERROR"},
        {999, "UNKNOWN_ERROR"},  {1001, "UNKNOWN_ERROR"},   {SQLITE_IOERR_READ, "UNKNOWN_ERROR"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(CppSQLite3Exception::CodeName(c.code), c.name) << "code " << c.code;
    }
}

// The message has the form name[code]: detail. A null detail leaves nothing after the colon and
// space. A detail with percent signs comes through as written, so the detail is copied as text and
// is never used as a format string.
TEST(CppSQLite3ExceptionTest, MessageIsNameCodeAndDetail) {
    const struct {
        int code;
        const char* detail;
        const char* message;
    } cases[] = {
        {1000, "Database not open", "CPPSQLITE_ERROR[1000]: Database not open"},
        {1, "no such table: x", "SQLITE_ERROR[1]: no such table: x"},
        {26, "file is not a database", "UNKNOWN_ERROR[26]: file is not a database"},
        {-1, "odd", "UNKNOWN_ERROR[-1]: odd"},
        {5, nullptr, "SQLITE_BUSY[5]: "},
        {19, "名称 '重复'", "SQLITE_CONSTRAINT[19]: 名称 '重复'"},
        {1, "100% sure %s", "SQLITE_ERROR[1]: 100% sure %s"},
    };
    for (const auto& c : cases) {
        // With false the exception does not own the detail, which here is a string literal.
        const CppSQLite3Exception error(c.code, c.detail, false);
        EXPECT_EQ(error.ErrorCode(), c.code);
        EXPECT_STREQ(error.ErrorMessage(), c.message);
    }
}

TEST(CppSQLite3ExceptionTest, ReleasesDetailAllocatedBySqlite) {
    // The detail belongs to the exception once handed over with freeDetail;
    // a leak or double free shows up under the sanitizers.
    char* detail = sqlite3_mprintf("disk %s", "full");
    // With true the exception takes over the sqlite3_mprintf buffer and must release it itself,
    // after first building its message from the buffer.
    const CppSQLite3Exception error(13, detail, true);
    EXPECT_STREQ(error.ErrorMessage(), "SQLITE_FULL[13]: disk full");
}

// A copy allocates its own message, so the two pointers differ and the copy still reads correctly
// after the original is destroyed.
TEST(CppSQLite3ExceptionTest, CopiesOwnTheirMessage) {
    auto original = std::make_unique<CppSQLite3Exception>(1, "first", false);
    CppSQLite3Exception copy(*original);
    EXPECT_NE(copy.ErrorMessage(), original->ErrorMessage());
    original.reset();
    EXPECT_EQ(copy.ErrorCode(), 1);
    EXPECT_STREQ(copy.ErrorMessage(), "SQLITE_ERROR[1]: first");

    CppSQLite3Exception assigned(5, "second", false);
    assigned = copy;
    EXPECT_STREQ(assigned.ErrorMessage(), "SQLITE_ERROR[1]: first");
    EXPECT_NE(assigned.ErrorMessage(), copy.ErrorMessage());

    // A move takes over the message buffer and leaves the source with a null message. No two
    // objects point at one buffer, so the later copy of the emptied source must handle null.
    CppSQLite3Exception moved(std::move(assigned));
    EXPECT_STREQ(moved.ErrorMessage(), "SQLITE_ERROR[1]: first");
    EXPECT_EQ(assigned.ErrorMessage(), nullptr);
    // A copy of an exception whose message is gone stays without one.
    const CppSQLite3Exception copyOfEmpty(assigned);
    EXPECT_EQ(copyOfEmpty.ErrorMessage(), nullptr);
}

}  // namespace
}  // namespace zunvo
