/*
 * Exercises ParseUpdateManifest on manifest text: which members it reads, the zero or empty values
 * missing and null members take, and the inputs it refuses, each with a non-empty reason. The File
 * list yields a client from its first entry only, while fileEntries counts every entry, and an
 * unusable first entry drops the client without refusing the manifest.
 */
#include "update/update_manifest.h"

#include <gtest/gtest.h>

#include <string>

namespace zunvo::update {
namespace {

// `count` File entries; the first is the client.
std::string ManifestWithFiles(int count) {
    std::string files;
    for (int i = 0; i < count; ++i) {
        files += (i ? "," : "") + std::string("{\"name\":\"f") + std::to_string(i) +
                 "\",\"url\":\"http://h/f" + std::to_string(i) + "\"}";
    }
    return "{\"version\":31,\"msg_type\":1,\"File\":[" + files + "]}";
}

TEST(UpdateManifest, ReadsEveryMemberAndOnlyTheFirstFile) {
    const auto manifest = ParseUpdateManifest(
        R"({"version":31,"msg_type":2,"name":"2.8.0","dest":"1. 修复\n2. 更快",
            "url":"http://h/page","File":[{"name":"zunvo影音","url":"http://h/a"},
                                          {"name":"other","url":"http://h/b"}]})");
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->version, 31);
    EXPECT_EQ(manifest->msgType, 2);
    EXPECT_EQ(manifest->name, "2.8.0");
    EXPECT_EQ(manifest->dest, "1. 修复\n2. 更快");
    EXPECT_EQ(manifest->url, "http://h/page");
    ASSERT_TRUE(manifest->client);
    EXPECT_EQ(manifest->client->name, "zunvo影音");
    EXPECT_EQ(manifest->client->url, "http://h/a");
    // Both entries are counted although only the first became the client.
    EXPECT_EQ(manifest->fileEntries, 2u);
}

TEST(UpdateManifest, ManyFileEntriesStillGiveTheFirstAsTheClient) {
    const auto manifest = ParseUpdateManifest(ManifestWithFiles(10000));
    ASSERT_TRUE(manifest);
    ASSERT_TRUE(manifest->client);
    // With 10000 entries the client is still entry f0.
    EXPECT_EQ(manifest->client->url, "http://h/f0");
    EXPECT_EQ(manifest->fileEntries, 10000u);
}

TEST(UpdateManifest, MissingMembersReadAsZeroAndEmpty) {
    const auto manifest = ParseUpdateManifest("{}");
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->version, 0);
    EXPECT_EQ(manifest->msgType, 0);
    EXPECT_EQ(manifest->name, "");
    EXPECT_FALSE(manifest->client);
    // JSON null reads like a missing member instead of being refused as a wrong type.
    const auto nulls = ParseUpdateManifest(R"({"version":null,"name":null,"File":null})");
    ASSERT_TRUE(nulls);
    EXPECT_EQ(nulls->version, 0);
}

TEST(UpdateManifest, RefusesWhatIsNoManifest) {
    // "too large" is kMaxManifestBytes of 'x' inside `{"dest":"` and `"}`, so the text is 11 bytes
    // over the limit; 100000 unclosed brackets test nesting without an end.
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty reply", ""},
        {"an error page", "<html><body>502 Bad Gateway</body></html>"},
        {"cut JSON", R"({"version":31,"msg_type":)"},
        {"a list", "[1,2,3]"},
        {"a number", "31"},
        {"version as text", R"({"version":"31","msg_type":1})"},
        {"negative version", R"({"version":-1,"msg_type":2})"},
        {"version with a fraction", R"({"version":31.5})"},
        {"version beyond 32 bits", R"({"version":4294967327})"},
        {"version true", R"({"version":true})"},
        {"msg_type as text", R"({"version":31,"msg_type":"1"})"},
        {"name as a list", R"({"version":31,"name":["2.8"]})"},
        {"url as a number", R"({"version":31,"url":7})"},
        {"too large", "{\"dest\":\"" + std::string(kMaxManifestBytes, 'x') + "\"}"},
        {"nested without end", std::string(100000, '[')},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_FALSE(ParseUpdateManifest(c.text, &why)) << c.what;
        // Every refusal also fills `why`, so a caller can report the reason.
        EXPECT_FALSE(why.empty()) << c.what;
    }
}

TEST(UpdateManifest, AnUnusableFirstFileLeavesNoClientButKeepsTheNotice) {
    // The File member is not a list, is empty, has a non-object entry, or its first entry lacks a
    // url, has an empty one or has a non-string url or name.
    const char* cases[] = {
        R"({"version":31,"File":{"name":"a","url":"http://h/a"}})",
        R"({"version":31,"File":[]})",
        R"({"version":31,"File":["http://h/a"]})",
        R"({"version":31,"File":[{"name":"a"}]})",
        R"({"version":31,"File":[{"name":"a","url":""}]})",
        R"({"version":31,"File":[{"name":"a","url":5}]})",
        R"({"version":31,"File":[{"name":{},"url":"http://h/a"}]})",
    };
    for (const char* text : cases) {
        const auto manifest = ParseUpdateManifest(text);
        ASSERT_TRUE(manifest) << text;
        EXPECT_EQ(manifest->version, 31) << text;
        EXPECT_FALSE(manifest->client) << text;
    }
}

TEST(UpdateManifest, WholeNumbersWrittenAsDecimalsCount) {
    // 31.0 and 1e0 hold whole values and are accepted, while 31.5 in the refusal table is not.
    const auto manifest = ParseUpdateManifest(R"({"version":31.0,"msg_type":1e0})");
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->version, 31);
    EXPECT_EQ(manifest->msgType, 1);
}

}  // namespace
}  // namespace zunvo::update
