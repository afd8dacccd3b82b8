#include "toolkit/resources.h"

#include <gtest/gtest.h>

#include <string>

#include "toolkit/manager.h"

namespace {

using zunvo::toolkit::FindResource;
using zunvo::toolkit::NormaliseResourceName;
using zunvo::toolkit::ZipArchive;

const zunvo::toolkit::ResourceBlob& Skin() {
    const auto* blob = FindResource(130, "ZIPRES");
    EXPECT_NE(blob, nullptr);
    return *blob;
}

TEST(Resources, EmbeddedSkinIsFoundByNumberAndType) {
    ASSERT_NE(FindResource(130, "ZIPRES"), nullptr);
    EXPECT_NE(FindResource(130, "zipres"), nullptr) << "type is matched without regard to case";
    EXPECT_EQ(FindResource(129, "ZIPRES"), nullptr);
    EXPECT_EQ(FindResource(130, "PNG"), nullptr);
    EXPECT_GT(FindResource(130, "ZIPRES")->size, 100u);
}

TEST(Resources, ArchiveNamesMatchWithoutRegardToCase) {
    ZipArchive zip(Skin().data, Skin().size);
    ASSERT_TRUE(zip.IsOpen()) << zip.ErrorText();
    struct Case {
        const char* asked;
        bool found;
    };
    const Case cases[] = {
        {"sample.xml", true},       {"SAMPLE.XML", true},       {"Sub.xml", true},
        {"images/play.png", true},  {"IMAGES\\PLAY.PNG", true}, {"./images/icon.svg", true},
        {"images//play.png", true}, {"missing.xml", false},     {"images", false},
    };
    for (const Case& c : cases) {
        std::string bytes;
        EXPECT_EQ(zip.Read(c.asked, &bytes), c.found) << c.asked;
        EXPECT_EQ(!bytes.empty(), c.found) << c.asked;
    }
    std::string xml;
    ASSERT_TRUE(zip.Read("Sample.xml", &xml));
    EXPECT_NE(xml.find("<Window"), std::string::npos);
}

TEST(Resources, DamagedArchivesAreRefusedWithoutCrashing) {
    const std::string good(reinterpret_cast<const char*>(Skin().data), Skin().size);
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::string flipped = good;
    for (size_t i = good.size() - 60; i < good.size(); ++i)
        flipped[i] = static_cast<char>(~flipped[i]);
    const Case cases[] = {
        {"empty", ""},
        {"garbage", "this is not a zip archive at all"},
        {"truncated to half", good.substr(0, good.size() / 2)},
        {"central directory damaged", flipped},
    };
    for (const Case& c : cases) {
        ZipArchive zip(c.bytes.data(), c.bytes.size());
        EXPECT_FALSE(zip.IsOpen()) << c.what;
        EXPECT_FALSE(zip.ErrorText().empty()) << c.what;
        std::string out;
        EXPECT_FALSE(zip.Read("sample.xml", &out)) << c.what;
    }
    // The manager refuses it too and keeps the archive it had.
    EXPECT_FALSE(DuiLib::CPaintManagerUI::SetResourceZip("garbage", 7));
    std::string bytes;
    EXPECT_TRUE(DuiLib::CPaintManagerUI::LoadResourceFile("sample.xml", &bytes));
}

TEST(Resources, EntryWithDamagedDataIsReportedNotReturned) {
    // Corrupt the stored bytes of one entry: the archive opens, the entry fails its check.
    std::string bytes(reinterpret_cast<const char*>(Skin().data), Skin().size);
    const std::string name = "images/icon.svg";
    const size_t at = bytes.find(name);  // the local header comes before the central directory
    ASSERT_NE(at, std::string::npos);
    ASSERT_GE(at, 30u);
    const auto extra = static_cast<unsigned char>(bytes[at - 2]) |
                       (static_cast<unsigned char>(bytes[at - 1]) << 8);
    const size_t data = at + name.size() + extra;
    ASSERT_LT(data + 4, bytes.size());
    for (size_t i = data; i < data + 4; ++i)
        bytes[i] = static_cast<char>(~bytes[i]);
    ZipArchive zip(bytes.data(), bytes.size());
    ASSERT_TRUE(zip.IsOpen());
    std::string out;
    EXPECT_FALSE(zip.Read("images/icon.svg", &out));
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(zip.Read("sample.xml", &out)) << "other entries stay readable";
}

TEST(Resources, NormalisedNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"Caption.xml", "caption.xml"}, {"skin\\Icons\\A.PNG", "skin/icons/a.png"},
        {"./x.xml", "x.xml"},           {"/abs/Y.xml", "abs/y.xml"},
        {"a//b.png", "a/b.png"},        {"中文.XML", "中文.xml"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(NormaliseResourceName(in), out) << in;
}

}  // namespace
