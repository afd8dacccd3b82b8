// The service's own parsers of outside input.
#include "service/url_codec.h"

#include <gtest/gtest.h>

#include "service/options.h"
#include "service/password.h"

namespace zunvo::service {
namespace {

// The table shows that a '%' is rewritten only when two hex digits follow it. "100%" and "%zz%4"
// pass through unchanged. "%4a" and "%4A" both give 'J'. "%00" yields a real NUL byte, which is
// why the expected string is built with an explicit length of 2. In "%%41" the first '%' is kept
// and "%41" becomes 'A'.
TEST(ServiceUrlCodec, PercentDecodeTakesPlainBytesAsTheyStand) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"abc", "abc"},   {"%E5%A4%A7", "大"}, {"大", "大"},  // raw UTF-8 as the client sends it
        {"a+b", "a+b"},                                       // "+" is not a space from this client
        {"100%", "100%"}, {"%zz%4", "%zz%4"},  {"%4a%4A", "JJ"}, {"%00x", std::string("\0x", 2)},
        {"%%41", "%A"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PercentDecode(c.in), c.out) << c.in;
    }
    // The second argument turns on '+'-to-space, so the same "a+b" becomes "a b" only when asked.
    EXPECT_EQ(PercentDecode("a+b", true), "a b");
}

// Each rejected character lies just outside an accepted run: '/' and ':' around the digits, '`'
// and 'g' around lowercase, '@' and 'G' around uppercase. An off-by-one range check would fail
// here.
TEST(ServiceUrlCodec, HexDigitsOfEitherCaseAndNothingBeside) {
    const struct {
        char c;
        int value;
    } cases[] = {{'0', 0},  {'9', 9},  {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15},
                 {'/', -1}, {':', -1}, {'`', -1}, {'g', -1}, {'@', -1}, {'G', -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(HexDigitValue(c.c), c.value) << c.c;
    }
    // HexText writes two digits per byte, so 0x0f comes out as "0f". Digits are lowercase unless
    // the third argument asks for uppercase.
    const std::uint8_t bytes[] = {0x00, 0x0f, 0xa5, 0xff};
    EXPECT_EQ(HexText(bytes, sizeof bytes), "000fa5ff");
    EXPECT_EQ(HexText(bytes, sizeof bytes, true), "000FA5FF");
    EXPECT_EQ(HexText(bytes, 0), "");
}

// Splitting never drops fields: n separators always give n+1 fields. An empty text gives one empty
// field and ":a:" gives three. Multi-byte UTF-8 names stay whole because only the separator byte
// is matched.
TEST(ServiceUrlCodec, SplitFieldsKeepsEmptyFields) {
    const struct {
        std::string text;
        std::vector<std::string> fields;
    } cases[] = {
        {"", {""}},
        {"a", {"a"}},
        {"a:b", {"a", "b"}},
        {"a::b", {"a", "", "b"}},
        {":a:", {"", "a", ""}},
        {"名字:pw:1", {"名字", "pw", "1"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SplitFields(c.text, ':'), c.fields) << c.text;
    }
    // With tab as the separator, ':' is ordinary text, and the trailing tab still adds an empty
    // last field.
    EXPECT_EQ(SplitFields("x\ty:z\t", '\t'), (std::vector<std::string>{"x", "y:z", ""}));
}

TEST(ServiceUrlCodec, FormFieldsKeepOrderAndFirstValue) {
    // Traced: pieces are split on '&' before decoding, so "a%26b" survives as "a&b". The empty
    // piece between "&&" is not stored. "flag" with no '=' gets an empty value, "=v" stores an
    // empty key, and "k=x=y" splits at the first '=' only. That leaves six items; the second
    // "name" is kept but Get returns the first.
    FormFields fields = FormFields::Parse("name=a%26b&page=2&&flag&name=second&=v&k=x=y");
    EXPECT_EQ(fields.Get("name"), "a&b");
    EXPECT_EQ(fields.Get("page"), "2");
    EXPECT_EQ(fields.Get("flag"), "");
    EXPECT_EQ(fields.Get(""), "v");
    EXPECT_EQ(fields.Get("k"), "x=y");
    EXPECT_FALSE(fields.Get("missing").has_value());
    EXPECT_EQ(fields.Items().size(), 6u);
    // QueryOf returns what lies between '?' and '#', or an empty string when there is no '?'.
    EXPECT_EQ(QueryOf("/p?a=1#frag"), "a=1");
    EXPECT_EQ(QueryOf("/p"), "");
}

TEST(ServiceUrlCodec, IntegersAreStrict) {
    struct Case {
        const char* text;
        std::optional<long long> value;
    };
    const Case cases[] = {{"7", 7},
                          {"-12", -12},
                          {"0", 0},
                          {"", std::nullopt},
                          {" 1", std::nullopt},
                          {"1 ", std::nullopt},
                          {"+1", std::nullopt},
                          {"1e3", std::nullopt},
                          {"0x10", std::nullopt},
                          {"2147483648", std::nullopt},  // above the max given
                          {"99999999999999999999", std::nullopt}};
    for (const Case& c : cases) {
        // Only an optional '-' followed by decimal digits is accepted: no spaces, no '+', no
        // exponent, no hex prefix. Values outside [-1000, 2147483647] fail. The 20-digit case also
        // exceeds long long, so overflow must give nullopt rather than wrap.
        EXPECT_EQ(ParseInteger(c.text, -1000, 2147483647), c.value) << c.text;
    }
}

TEST(ServiceUrlCodec, CookieValueFindsTheNamedCookie) {
    struct Case {
        const char* header;
        std::optional<std::string> value;
    };
    const Case cases[] = {
        {"FTN5K=abcdefgh", "abcdefgh"},
        {"a=1; FTN5K=abcdefgh; b=2", "abcdefgh"},
        {"FTN5K=\"abcdefgh\"", "abcdefgh"},
        {"FTN5K=\"abcdefgh", "abcdefgh"},  // cut from a quoted value
        {"XFTN5K=abcdefgh", std::nullopt},
        {"FTN5K", std::nullopt},
        {"", std::nullopt},
        {"FTN5K=", ""},
    };
    for (const Case& c : cases) {
        // The name must match a whole cookie name, so "XFTN5K" misses. Quotes around the value are
        // stripped, even a lone opening quote. A name without '=' counts as absent, while "FTN5K="
        // is present with an empty value.
        EXPECT_EQ(CookieValue(c.header, "FTN5K"), c.value) << c.header;
    }
}

TEST(ServiceUrlCodec, RangeHeaderResolvesAgainstTheSize) {
    using Kind = ByteRange::Kind;
    struct Case {
        const char* header;
        std::uint64_t size;
        Kind kind;
        std::uint64_t first;
        std::uint64_t last;
        bool bounded;
    };
    const Case cases[] = {
        {"bytes=0-99", 1000, Kind::kPartial, 0, 99, true},
        {"bytes=500-", 1000, Kind::kPartial, 500, 999, false},
        {"bytes=990-5000", 1000, Kind::kPartial, 990, 999, true},
        {"bytes=-10", 1000, Kind::kPartial, 990, 999, false},
        {"bytes=-5000", 1000, Kind::kPartial, 0, 999, false},
        {"bytes=999-999", 1000, Kind::kPartial, 999, 999, true},
        {"bytes=1000-", 1000, Kind::kUnsatisfiable, 0, 0, false},
        {"bytes=-0", 1000, Kind::kUnsatisfiable, 0, 0, false},
        {"bytes=0-", 0, Kind::kUnsatisfiable, 0, 0, false},
        {"bytes=5-4", 1000, Kind::kWhole, 0, 0, false},
        {"bytes=1-2,5-6", 1000, Kind::kWhole, 0, 0, false},
        {"items=0-1", 1000, Kind::kWhole, 0, 0, false},
        {"bytes=a-b", 1000, Kind::kWhole, 0, 0, false},
        {"bytes=-", 1000, Kind::kWhole, 0, 0, false},
        {"bytes=18446744073709551616-", 1000, Kind::kWhole, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        // With size 1000, "500-" ends at 999 and is unbounded. "990-5000" is clamped to 999 but
        // stays bounded. "-10" means the last ten bytes, 990..999, and "-5000" clamps to 0..999. A
        // start at or past the size, "-0", or any range on an empty file gives kUnsatisfiable.
        // Reversed, multi-part, other-unit, unparsable or overflowing headers give kWhole.
        ByteRange range = ParseRange(c.header, c.size);
        EXPECT_EQ(range.kind, c.kind);
        // first, last and bounded are compared only for partial results.
        if (c.kind == Kind::kPartial) {
            EXPECT_EQ(range.first, c.first);
            EXPECT_EQ(range.last, c.last);
            EXPECT_EQ(range.bounded, c.bounded);
        }
    }
}

TEST(ServiceOptions, AccountsReadTrailingFlagsOnly) {
    struct Case {
        const char* text;
        const char* name;
        const char* password;
        bool vip;
        bool down;
    };
    const Case cases[] = {
        {"a:b", "a", "b", false, true},
        {"a:b:1", "a", "b", true, true},
        {"a:b:1:0", "a", "b", true, false},
        {"a:b:c:1:1", "a", "b:c", true, true},
        {"影迷:密码", "影迷", "密码", false, true},
        {"a:12", "a", "12", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Up to two trailing 0/1 fields are peeled off as vip and download flags, and download
        // defaults to true. Everything between the name and those flags is the password, so
        // "a:b:c:1:1" keeps "b:c" and "a:12" keeps "12".
        AccountSpec account = ParseAccount(c.text);
        EXPECT_EQ(account.name, c.name);
        EXPECT_EQ(account.password, c.password);
        EXPECT_EQ(account.vip, c.vip);
        EXPECT_EQ(account.mayDownload, c.down);
    }
    // A missing separator, an empty name or an empty password throws, even when a flag follows.
    for (const char* bad : {"nopassword", ":b", "a:", "a::1"}) {
        EXPECT_THROW(ParseAccount(bad), std::invalid_argument) << bad;
    }
    // Options throw for a port above the valid range, a missing --data, or an option without its
    // value. Port 0 is accepted for both ports.
    EXPECT_THROW(ParseOptions({"--port", "70000", "--data", "d"}), std::invalid_argument);
    EXPECT_THROW(ParseOptions({"--library", "x"}), std::invalid_argument);  // no --data
    EXPECT_THROW(ParseOptions({"--data"}), std::invalid_argument);
    Options options = ParseOptions({"--data", "d", "--port", "0", "--port-8080", "0"});
    EXPECT_EQ(options.config.port, 0);
    EXPECT_EQ(options.config.port8080, 0);
}

// The front server's internal prefixes: a path that starts and ends with '/'.
TEST(ServiceOptions, AccelPrefixesAreWholeFolders) {
    for (const char* option : {"--accel-redirect", "--accel-swarm"}) {
        SCOPED_TRACE(option);
        // Each rejected value is empty or lacks a leading or trailing slash.
        for (const char* bad : {"", "_swarm/", "/_swarm", "_swarm"}) {
            EXPECT_THROW(ParseOptions({"--data", "d", option, bad}), std::invalid_argument) << bad;
        }
    }
    Options options = ParseOptions(
        {"--data", "d", "--accel-redirect", "/_library/", "--accel-swarm", "/_swarm/1/"});
    EXPECT_EQ(options.config.accelRedirect, "/_library/");
    EXPECT_EQ(options.config.accelSwarm, "/_swarm/1/");
}

TEST(ServicePasswords, HashesAreSaltedAndVerify) {
    std::string first = HashPassword("secret");
    std::string second = HashPassword("secret");
    // Two hashes of the same password differ, which shows random salt, yet both verify. The plain
    // text never appears in the stored form.
    EXPECT_NE(first, second);
    EXPECT_EQ(first.find("secret"), std::string::npos);
    EXPECT_TRUE(VerifyPassword("secret", first));
    EXPECT_TRUE(VerifyPassword("secret", second));
    // Verification is case-sensitive.
    EXPECT_FALSE(VerifyPassword("Secret", first));
    EXPECT_FALSE(VerifyPassword("", first));
    // An empty, unprefixed or malformed stored form must verify as false rather than throw.
    for (const char* broken : {"", "plain", "pbkdf2-sha256$x$00$00", "pbkdf2-sha256$1$zz$00"}) {
        EXPECT_FALSE(VerifyPassword("secret", broken)) << broken;
    }
}

TEST(ServicePasswords, ClientStoredFormMatchesDesEcb) {
    // Reference values from `openssl enc -des-ecb -K 716f726276696e74 -nopad`
    // on the zero-filled text.
    EXPECT_EQ(ClientStoredPassword("secret"), "98F20AFC3A727B47");
    EXPECT_EQ(ClientStoredPassword("12345678"), "A2A8B39C35571211");
    // Nine bytes spill into a second 8-byte block, so the hex grows from 16 to 32 characters.
    EXPECT_EQ(ClientStoredPassword("123456789").size(), 32u);
}

}  // namespace
}  // namespace zunvo::service
