/*
 * Checks the password cipher in three ways: EncryptPassword output is compared with what the
 * openssl command line gives for DES-ECB of the same zero-filled bytes, its length is checked
 * against whole 8-byte blocks, and each text is sent back through DecryptPassword. The last test
 * covers what DecryptPassword does with empty, lower-case, non-hex, partial and cut texts. The
 * openssl comparison runs a shell pipeline, so that test depends on openssl with its legacy
 * provider being on the path.
 */
#include "online/credentials.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "support/test_env.h"

namespace zunvo {
namespace {

// The stored text as openssl computes it: DES-ECB under "qorbvint" (hex
// 716F726276696E74) of the zero-filled text, no padding, upper-case hex.
std::string OpensslStoredText(const std::string& password) {
    test::ScopedTestHome home;
    std::string filled = password;
    // Rounds up to whole 8-byte blocks with zero bytes, since -nopad adds nothing: 5 bytes become
    // 8, 8 stay 8, and 9 become 16.
    filled.resize((filled.size() + 7) / 8 * 8, '\0');
    const auto input = home.root() / "plain.bin";
    test::WriteFileBytes(input, filled);
    // The od flags print each byte as two hex digits with no offsets, and -v stops repeated lines
    // from collapsing. The tr steps then strip spaces and newlines and upper-case the digits.
    const std::string command =
        "openssl enc -des-ecb -provider legacy -provider default -nopad -K 716f726276696e74 -in '" +
        input.string() + "' | od -An -v -tx1 | tr -d ' \\n' | tr a-f A-F";
    // pclose runs when the pipe goes out of scope. If popen fails the pipe is null, the loop never
    // runs and the result is empty.
    std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), pclose);
    std::string output;
    char chunk[512];
    while (pipe && std::fgets(chunk, sizeof chunk, pipe.get())) {
        output += chunk;
    }
    return output;
}

// Each 8-byte block gives 16 hex digits, so exactly 8 bytes still take one block and 9 bytes take
// two.
TEST(Credentials, StoredLengthFollowsWholeBlocks) {
    const struct {
        std::string password;
        std::size_t digits;
    } cases[] = {
        {"abcde", 16}, {"abcdefgh", 16}, {"abcdefghi", 32}, {"abcdefghijklmnop", 32},
        {"密码", 16},  {"x", 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        const std::string stored = EncryptPassword(c.password);
        EXPECT_EQ(stored.size(), c.digits);
        EXPECT_EQ(stored.find_first_not_of("0123456789ABCDEF"), std::string::npos);
        // The round trip holds only because none of these passwords contains a zero byte, where
        // decryption stops.
        EXPECT_EQ(DecryptPassword(stored), c.password);
    }
}

TEST(Credentials, StoredTextEqualsOpenssl) {
    // Each literal is copied into a std::string, so SCOPED_TRACE and OpensslStoredText get a
    // string.
    for (const std::string password :
         {"hello", "12345678", "p@ss w0rd!", "\xc3\xdc\xc2\xeb\xb2\xe2\xca\xd4",
          "a-much-longer-password-42"}) {
        SCOPED_TRACE(password);
        const std::string reference = OpensslStoredText(password);
        // Stops the test when openssl is missing or fails, instead of comparing against an empty
        // text.
        ASSERT_FALSE(reference.empty()) << "openssl gave no output";
        EXPECT_EQ(EncryptPassword(password), reference);
    }
}

TEST(Credentials, KnownStoredText) {
    // Computed once with openssl enc -des-ecb -nopad of "hello\0\0\0".
    EXPECT_EQ(EncryptPassword("hello"), "FAB4C6548DCB20F3");
    EXPECT_EQ(DecryptPassword("FAB4C6548DCB20F3"), "hello");
}

TEST(Credentials, DecryptEdgeCases) {
    // The password is 15 bytes long, zero-filled to 16, which gives 32 hex digits.
    const std::string stored = EncryptPassword("secret-password");  // two blocks
    const struct {
        const char* name;
        std::string hex;
        std::string expected;
    } cases[] = {
        {"empty", "", ""},
        {"lower-case digits are refused", "fa7659bf06afe676", ""},
        {"non-hex text is refused", "FA7659BF06AFE67G", ""},
        {"first block only", stored.substr(0, 16), "secret-p"},
        {"whole text", stored, "secret-password"},
        {"text stops at the first zero byte", EncryptPassword(std::string("ab\0cd", 5)), "ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecryptPassword(c.hex), c.expected);
    }
    // Cut or odd texts (a hand-edited config.ini) decrypt to something
    // without reading beyond what was given; the exact bytes do not matter.
    for (std::size_t cut = 1; cut < stored.size(); ++cut) {
        // Sixteen bytes are two blocks, the most the full 32-digit text can hold.
        EXPECT_LE(DecryptPassword(stored.substr(0, cut)).size(), 16u);
    }
}

}  // namespace
}  // namespace zunvo
