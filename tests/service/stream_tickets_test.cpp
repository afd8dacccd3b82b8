// Signed stream cookies: what a ticket admits, and where its key comes from.
#include "service/stream_tickets.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <set>
#include <stdexcept>

#include "support/test_env.h"

namespace zunvo::service {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using Clock = StreamTickets::Clock;

const Clock::time_point kIssued{seconds(1'800'000'000)};
const std::string kKey = "0123456789abcdef0123456789abcdef";

TEST(StreamTickets, ATicketAdmitsOnlyItsStreamUntilItsExpiry) {
    StreamTickets tickets(kKey, seconds(600));
    StreamTickets sameKey(kKey, seconds(60));
    StreamTickets otherKey("fedcba9876543210fedcba9876543210", seconds(600));
    const StreamTickets::Ticket ticket = tickets.Issue("t:abc:0", kIssued);
    EXPECT_EQ(ticket.expires, 1'800'000'600);
    EXPECT_TRUE(std::regex_match(ticket.value, std::regex("[A-Za-z0-9]{8}"))) << ticket.value;
    const std::string expires = std::to_string(ticket.expires);
    std::string changed = ticket.value;
    changed[7] = changed[7] == 'z' ? 'y' : 'z';

    struct Case {
        const char* what;
        const StreamTickets& checker;
        std::string stream;
        std::string expires;
        std::string value;
        Clock::time_point now;
        bool admitted;
    };
    const Case cases[] = {
        {"at once", tickets, "t:abc:0", expires, ticket.value, kIssued, true},
        {"a second before expiry", tickets, "t:abc:0", expires, ticket.value,
         kIssued + seconds(599), true},
        {"another instance, same key", sameKey, "t:abc:0", expires, ticket.value, kIssued, true},
        {"at expiry", tickets, "t:abc:0", expires, ticket.value, kIssued + seconds(600), false},
        {"after expiry", tickets, "t:abc:0", expires, ticket.value, kIssued + seconds(9999), false},
        {"another key", otherKey, "t:abc:0", expires, ticket.value, kIssued, false},
        {"another file", tickets, "t:abc:1", expires, ticket.value, kIssued, false},
        {"another kind of stream", tickets, "f:abc:0", expires, ticket.value, kIssued, false},
        {"expiry moved", tickets, "t:abc:0", std::to_string(ticket.expires + 1), ticket.value,
         kIssued, false},
        {"expiry with a sign", tickets, "t:abc:0", "+" + expires, ticket.value, kIssued, false},
        {"expiry with leading zero", tickets, "t:abc:0", "0" + expires, ticket.value, kIssued,
         true},  // the same number: the hash binds the value, not its spelling
        {"empty expiry", tickets, "t:abc:0", "", ticket.value, kIssued, false},
        {"expiry not a number", tickets, "t:abc:0", "soon", ticket.value, kIssued, false},
        {"expiry overflowing", tickets, "t:abc:0", "99999999999999999999", ticket.value, kIssued,
         false},
        {"one character changed", tickets, "t:abc:0", expires, changed, kIssued, false},
        {"short value", tickets, "t:abc:0", expires, ticket.value.substr(0, 7), kIssued, false},
        {"value with more", tickets, "t:abc:0", expires, ticket.value + "x", kIssued, false},
        {"null value", tickets, "t:abc:0", expires, "00000000", kIssued, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.checker.Admits(c.stream, c.expires, c.value, c.now), c.admitted);
    }
}

TEST(StreamTickets, ValuesDifferAcrossStreamsAndExpiries) {
    StreamTickets tickets(kKey, seconds(600));
    std::set<std::string> values;
    for (int file = 0; file < 50; ++file) {
        for (int second = 0; second < 20; ++second) {
            values.insert(
                tickets.Issue("t:abc:" + std::to_string(file), kIssued + seconds(second)).value);
        }
    }
    EXPECT_EQ(values.size(), 1000u);
    EXPECT_EQ(values.count("00000000"), 0u);
}

TEST(StreamTickets, ShortKeysAreRefused) {
    EXPECT_THROW(StreamTickets("too short", seconds(1)), std::invalid_argument);
}

TEST(StreamTickets, TheKeyIsMadeOnceInTheDataFolderOrReadFromTheGivenFile) {
    zunvo::test::ScopedTestHome home;
    const fs::path data = home.root() / "data";
    fs::create_directories(data);
    const std::string made = StreamTickets::LoadKey({}, data);
    EXPECT_GE(made.size(), 32u);
    struct stat info {};
    ASSERT_EQ(::stat((data / "cookie.key").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(StreamTickets::LoadKey({}, data), made) << "kept across starts";

    const fs::path given = home.root() / "shared.key";
    std::ofstream(given) << "a key shared by every instance\n";
    EXPECT_EQ(StreamTickets::LoadKey(given, data), "a key shared by every instance");

    std::ofstream(home.root() / "short.key") << "short\n";
    EXPECT_THROW(StreamTickets::LoadKey(home.root() / "short.key", data), std::runtime_error);
    EXPECT_THROW(StreamTickets::LoadKey(home.root() / "missing.key", data), std::runtime_error);
}

}  // namespace
}  // namespace zunvo::service
