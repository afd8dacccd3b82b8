/*
 * Checks the torrent info-hash reader against results it did not compute itself. TorrentInfoHash
 * reads a .torrent file and returns the SHA-1 of the bencoded value of its top-level info key as
 * upper-case hex, HashInfoDictionary does the same on bytes, and FindInfoKey finds where that key
 * starts. Torrents built with libtorrent are compared with libtorrent's own v1 hash and, when it
 * is installed, with transmission-show. Hand-written byte cases name the exact slice that must be
 * hashed, or require no result. Every cut-short prefix is also fed in, so ASan catches any read
 * past the end, and unreadable files must print a diagnostic and give nothing.
 */
#include "media/torrent_info_hash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/hasher.hpp>
#include <libtorrent/torrent_info.hpp>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_env.h"
#include "support/transmission_show.h"

namespace zunvo {
namespace {

namespace fs = std::filesystem;

// Upper-cases byte by byte through unsigned char, since std::toupper must not be given a negative
// char. The reader's hashes are compared in upper case.
std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// Streaming a libtorrent sha1_hash writes its hex digits, which are then upper-cased to match the
// reader's form.
std::string HexOf(const lt::sha1_hash& hash) {
    std::ostringstream out;
    out << hash;
    return Upper(out.str());
}

// SHA-1 by libtorrent's own hasher, independent of the reader's.
std::string Sha1Upper(std::string_view bytes) {
    lt::hasher hasher(bytes.data(), static_cast<int>(bytes.size()));
    return HexOf(hasher.final());
}

// Produces deterministic pseudo-random bytes. Each byte takes one linear congruential step and
// keeps bits 23 and up of the state, so the same seed always gives the same content and the same
// piece hashes.
std::string Pattern(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    unsigned state = seed * 2654435761u + 1;
    for (auto& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 23);
    }
    return bytes;
}

struct MadeTorrent {
    fs::path file;
    std::string v1Hash;  // as libtorrent reads it back
};

// Makes a torrent of `content` (a file or a folder) with libtorrent and
// writes it beside it.
MadeTorrent MakeTorrent(const fs::path& content, lt::create_flags_t flags,
                        const std::string& comment) {
    lt::file_storage files;
    lt::add_files(files, content.string());
    // Pieces are 16 KiB. The 70000- and 100001-byte files therefore span several pieces, and the
    // 16384-byte file fills exactly one.
    lt::create_torrent maker(files, 16 * 1024, flags);
    // The tracker gives the torrent an announce key ahead of info, which the reader has to step
    // over.
    maker.add_tracker("http://127.0.0.1:1/announce");
    if (!comment.empty()) {
        maker.set_comment(comment.c_str());
    }
    // Piece hashes are read with paths relative to the content's parent, because add_files stored
    // the content's own name as the torrent's root.
    lt::set_piece_hashes(maker, content.parent_path().string());
    std::vector<char> bytes;
    lt::bencode(std::back_inserter(bytes), maker.generate());
    MadeTorrent made;
    made.file = content.string() + ".torrent";
    test::WriteFileBytes(made.file, std::string(bytes.begin(), bytes.end()));
    // Reading the written file back with libtorrent makes v1Hash libtorrent's own computation of
    // the info-hash, independent of the reader under test.
    lt::torrent_info info(made.file.string());
    made.v1Hash = HexOf(info.info_hashes().v1);
    return made;
}

// Looks for transmission-show through the shell. std::system returns 0 when command -v finds it;
// otherwise that comparison is skipped.
bool HaveTransmissionShow() {
    return std::system("command -v transmission-show >/dev/null") == 0;
}

struct MadeCase {
    const char* name;
    bool multiFile;
    bool v1Only;
    const char* comment;
};

// Lets gtest print a case by its name in failure output.
void PrintTo(const MadeCase& c, std::ostream* out) {
    *out << c.name;
}

class TorrentInfoHashMade : public ::testing::TestWithParam<MadeCase> {};

TEST_P(TorrentInfoHashMade, EqualsWhatBitTorrentToolsReport) {
    const MadeCase& c = GetParam();
    test::ScopedTestHome home;
    fs::path content;
    // The multi-file content has a folder name with a space and non-ASCII characters, a nested
    // subfolder, and files of different sizes, so piece boundaries fall inside files.
    if (c.multiFile) {
        content = home.root() / "合集 folder";
        test::WriteFileBytes(content / "one.mkv", Pattern(70000, 1));
        test::WriteFileBytes(content / "sub" / "二.srt", Pattern(1234, 2));
        test::WriteFileBytes(content / "sub" / "three.bin", Pattern(16384, 3));
    } else {
        content = home.root() / "电影 single.mp4";
        test::WriteFileBytes(content, Pattern(100001, 4));
    }
    // Empty flags give libtorrent's default hybrid torrent carrying both v1 and v2 info. The
    // reader must still match the v1 hash.
    const MadeTorrent made = MakeTorrent(
        content, c.v1Only ? lt::create_torrent::v1_only : lt::create_flags_t{}, c.comment);
    const auto hash = TorrentInfoHash(made.file.string());
    ASSERT_TRUE(hash);
    EXPECT_EQ(*hash, made.v1Hash);
    // 40 hex digits are the 20-byte SHA-1 digest written as text.
    EXPECT_EQ(hash->size(), 40u);
    EXPECT_EQ(hash->find_first_not_of("0123456789ABCDEF"), std::string::npos);
    // transmission-show is consulted only for v1-only torrents.
    if (HaveTransmissionShow() && c.v1Only) {
        EXPECT_EQ(*hash, Upper(test::TransmissionShowHash(made.file)));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TorrentInfoHashMade,
                         ::testing::Values(MadeCase{"SingleFileV1", false, true, ""},
                                           MadeCase{"MultiFileV1", true, true, "a comment"},
                                           MadeCase{"SingleFileHybrid", false, false, ""},
                                           MadeCase{"MultiFileHybrid", true, false, "注释"},
                                           // The comment comes before "info" in the file.
                                           MadeCase{"CommentHoldingTheKeyBytes", false, true,
                                                    "see 4:infod4:name1:xe"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Bytes in, and the part of them that gets hashed (nullptr: no result).
struct BytesCase {
    const char* name;
    std::string data;
    const char* hashed;
};

void PrintTo(const BytesCase& c, std::ostream* out) {
    *out << c.name;
}

class TorrentInfoHashBytes : public ::testing::TestWithParam<BytesCase> {};

// Every case goes through HashInfoDictionary on the bytes and through TorrentInfoHash on a file
// holding the same bytes, and the two must agree.
TEST_P(TorrentInfoHashBytes, HashesTheDelimitedValueOrNothing) {
    const BytesCase& c = GetParam();
    const auto fromBytes = HashInfoDictionary(c.data);
    test::ScopedTestHome home;
    const fs::path file = home.root() / "case.torrent";
    test::WriteFileBytes(file, c.data);
    const auto fromFile = TorrentInfoHash(file.string());
    if (c.hashed) {
        ASSERT_TRUE(fromBytes);
        EXPECT_EQ(*fromBytes, Sha1Upper(c.hashed));
        EXPECT_EQ(fromFile, fromBytes);
    } else {
        EXPECT_FALSE(fromBytes);
        EXPECT_FALSE(fromFile);
    }
    // The walk never looks past the data: the same bytes with the end cut
    // off, fed from an exactly sized heap block, must not fault under ASan.
    for (std::size_t cut = 0; cut <= c.data.size(); ++cut) {
        // For every cut above zero the block ends exactly where the view ends, so any read past
        // the data leaves the allocation.
        const std::unique_ptr<char[]> exact(new char[cut ? cut : 1]);
        std::copy_n(c.data.data(), cut, exact.get());
        HashInfoDictionary(std::string_view(exact.get(), cut));
    }
}

// The string length has more digits than a 64-bit integer can hold, so reading it must fail rather
// than wrap into a small length.
const std::string kHugeLength = "d4:infod4:name99999999999999999999999999:xee";

// The key counts only as a top-level key of the outer dictionary. Inside a string value, as a
// value, or as a key of a nested dictionary, it is skipped. No result comes from any of these: an
// unreadable value before the key, a length past the end, a missing closing e, or a byte that
// starts no value. Per these cases, integers may be negative or empty, the byte after a string's
// length digits is skipped whatever it is, and string contents never count as container ends.
INSTANTIATE_TEST_SUITE_P(
    Cases, TorrentInfoHashBytes,
    ::testing::Values(
        BytesCase{"Plain", "d8:announce3:url4:infod6:lengthi5e4:name1:aee",
                  "d6:lengthi5e4:name1:ae"},
        BytesCase{"NestedListsAndDicts",
                  "d4:infod5:filesld6:lengthi1e4:pathl1:a1:beee4:name1:xe5:extrai0ee",
                  "d5:filesld6:lengthi1e4:pathl1:a1:beee4:name1:xe"},
        // "4:info" inside another key's value is not the key.
        BytesCase{"KeyInsideCommentIsSkipped", "d7:comment11:4:infoli1ee4:infod4:name1:xee",
                  "d4:name1:xe"},
        BytesCase{"KeyInsideCommentBeforeTheRealKey", "d7:comment8:4:info-x4:infod4:name1:xee",
                  "d4:name1:xe"},
        BytesCase{"KeyInsideAnnounce", "d8:announce14:http://4:info/4:infod4:name1:yee",
                  "d4:name1:ye"},
        BytesCase{"KeyOfANestedDictionary", "d4:metad4:infod1:ai1eee4:infod1:bi2eee", "d1:bi2ee"},
        BytesCase{"KeyOnlyAsAValue", "d1:a4:infoe", nullptr},
        BytesCase{"NoTopLevelDictionary", "4:infod4:name1:xee", nullptr},
        BytesCase{"UnreadableValueBeforeTheKey", "d1:a-1e4:infod1:bi2eee", nullptr},
        BytesCase{"NegativeInteger", "d4:infod6:lengthi-5e4:name1:aee", "d6:lengthi-5e4:name1:ae"},
        BytesCase{"EmptyInteger", "d4:infod1:kiee", "d1:kiee"},
        BytesCase{"SeparatorNotColon", "d4:infod4:name3xabc1:ki1eee", "d4:name3xabc1:ki1ee"},
        BytesCase{"StringHoldingBracketBytes", "d4:infod1:k4:eeeee", "d1:k4:eeeee"},
        BytesCase{"EndOnlyFromOneToZero", "d4:infoeddeee", "edde"},
        BytesCase{"SmallestValue", "d4:infodee", "de"},
        BytesCase{"TruncatedDictionary", "d4:infod4:name1:a", nullptr},
        BytesCase{"StringBeyondEnd", "d4:infod4:name99:abee", nullptr},
        BytesCase{"StringEndingExactlyAtEnd", "d4:infod4:name3:abc", nullptr},
        BytesCase{"DigitsRunToEnd", "d4:infod4:name123", nullptr},
        BytesCase{"LengthOverflow", kHugeLength, nullptr},
        BytesCase{"IntegerWithoutEnd", "d4:infodi123", nullptr},
        BytesCase{"HighByte",
                  "d4:infod\x80"
                  "ee",
                  nullptr},
        BytesCase{"MinusOutsideInteger", "d4:infod-1:aee", nullptr},
        BytesCase{"NoKey", "d4:name1:ae", nullptr},
        BytesCase{"KeyIsLastBytes", "xxxxx4:info", nullptr},
        BytesCase{"SixBytes", "4:info", nullptr}, BytesCase{"Empty", "", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// The length argument keeps the embedded NULs. The 10-byte info value holds the 3-byte string NUL,
// e, NUL, and all of it must be hashed.
TEST(TorrentInfoHash, NulBytesInsideStringsAreHashed) {
    const std::string info("d1:k3:\0e\0e", 10);
    EXPECT_EQ(HashInfoDictionary("d4:info" + info + "e"), Sha1Upper(info));
}

// The offset is where "4:info" starts. In "d4:infod" that is 1, just after the d. After the key a
// and the value i1e it is 7. In the comment row the first "4:info" is the comment's value, so the
// key found is the one at 16. A key with nothing after it, no opening d, or a truncated key gives
// nullopt.
TEST(TorrentInfoHash, FindInfoKeyFindsTheTopLevelKeyWithOneByteAfterIt) {
    const struct {
        std::string data;
        std::optional<std::size_t> offset;
    } cases[] = {
        {"d4:info", std::nullopt},
        {"d4:infod", 1},
        {"4:infod", std::nullopt},
        {"d1:ai1e4:infod", 7},
        {"d7:comment4:info4:infod", 16},
        {"d4:inf", std::nullopt},
        {"x4:info4:infoe", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FindInfoKey(c.data), c.offset) << c.data;
    }
}

// A missing file, a directory and an empty file must all give no hash and print the expected text.
// An empty expected text is found in any output, so for the empty file only the missing hash is
// really checked.
TEST(TorrentInfoHash, UnreadableFilesPrintWhereAndGiveNothing) {
    test::ScopedTestHome home;
    test::WriteFileBytes(home.root() / "empty.torrent", "");
    const struct {
        fs::path path;
        const char* printed;
    } cases[] = {
        {home.root() / "missing.torrent",
         "..\\lib\\torrent\\Torrent:36 can not open file\n..\\lib\\torrent\\Torrent:462 wrong"},
        {home.root(), "..\\lib\\torrent\\Torrent:462 wrong"},
        {home.root() / "empty.torrent", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        ::testing::internal::CaptureStdout();
        const auto hash = TorrentInfoHash(c.path.string());
        const std::string printed = ::testing::internal::GetCapturedStdout();
        EXPECT_FALSE(hash);
        EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
    }
}

// 300000 pattern bytes plus three trailing NULs must come back whole. ReadTorrentFile returns 0 on
// success, and -1 with an emptied buffer when the file is missing.
TEST(TorrentInfoHash, ReadTorrentFileReadsEveryByte) {
    test::ScopedTestHome home;
    const std::string bytes = Pattern(300000, 9) + std::string(3, '\0');
    test::WriteFileBytes(home.root() / "x.torrent", bytes);
    std::vector<char> buffer;
    ASSERT_EQ(ReadTorrentFile((home.root() / "x.torrent").string(), buffer), 0);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), bytes);
    EXPECT_EQ(ReadTorrentFile((home.root() / "nope").string(), buffer), -1);
    EXPECT_TRUE(buffer.empty());
}

}  // namespace
}  // namespace zunvo
