/*
 * Checks the byte format of channel requests. EncodeInstanceRequest writes a fixed-size header
 * followed by the data. ParseInstanceRequest tells whether a buffer is incomplete, exactly one
 * request, or invalid, so a reader can call it again as bytes arrive.
 */
#include "platform/instance_request.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace zunvo::platform {
namespace {

TEST(InstanceRequest, RoundTripsEveryKindAndArrivesInPieces) {
    const std::string argument = std::string("magnet:?xt=urn:btih:影音") + '\0';
    const struct {
        InstanceRequestKind kind;
        std::uint64_t dwData;
        std::string data;
    } cases[] = {
        {InstanceRequestKind::kShowMain, 0, ""},
        {InstanceRequestKind::kCopyData, 0, argument},
        {InstanceRequestKind::kCopyData, 0xFFFFFFFFFFFFFFFFull, std::string("\0\0\xff", 3)},
        {InstanceRequestKind::kClose, 7, ""},
        {InstanceRequestKind::kQuit, 0, ""},
    };
    for (const auto& c : cases) {
        const std::string bytes = EncodeInstanceRequest(c.kind, c.dwData, c.data);
        ASSERT_EQ(bytes.size(), kInstanceHeaderSize + c.data.size());
        // Every proper prefix, the empty one included, must read as incomplete, so a request split
        // across reads is not taken for bad input.
        for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
            EXPECT_EQ(ParseInstanceRequest(std::string_view(bytes).substr(0, cut), nullptr),
                      InstanceParse::kIncomplete)
                << "cut at " << cut;
        }
        InstanceRequest request{};
        ASSERT_EQ(ParseInstanceRequest(bytes, &request), InstanceParse::kComplete);
        EXPECT_EQ(request.kind, c.kind);
        EXPECT_EQ(request.dwData, c.dwData);
        EXPECT_EQ(request.data, c.data);
        // A buffer must hold exactly one request: one extra byte makes it invalid.
        EXPECT_EQ(ParseInstanceRequest(bytes + "x", nullptr), InstanceParse::kInvalid)
            << "bytes after the request";
    }
}

TEST(InstanceRequest, RefusesWhatIsNotARequest) {
    // Overwrites one 32-bit field of a valid close request: offset 4 is the kind, 16 the data
    // length and 20 a reserved field that must stay zero.
    auto with = [](std::size_t offset, std::uint32_t value) {
        std::string bytes = EncodeInstanceRequest(InstanceRequestKind::kClose, 0, "");
        std::memcpy(bytes.data() + offset, &value, sizeof value);
        return bytes;
    };
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"wrong tag, early", "GET / HTTP/1.1"},
        {"wrong tag, first byte", "X"},
        {"unknown kind 0", with(4, 0)},
        {"unknown kind 5", with(4, 5)},
        {"too big", with(16, kMaxInstanceData + 1)},
        {"reserved not zero", with(20, 1)},
    };
    // The first two cases are shorter than a header yet invalid, so a wrong tag is refused from
    // the bytes already present.
    for (const auto& c : cases) {
        EXPECT_EQ(ParseInstanceRequest(c.bytes, nullptr), InstanceParse::kInvalid) << c.what;
    }
    // The encoder refuses data over kMaxInstanceData by returning an empty string.
    EXPECT_EQ(EncodeInstanceRequest(InstanceRequestKind::kCopyData, 0,
                                    std::string(kMaxInstanceData + 1, 'a')),
              "");
}

}  // namespace
}  // namespace zunvo::platform
