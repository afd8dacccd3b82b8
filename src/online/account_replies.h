#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zunvo::online {

// The login reply as the service sends it: {"status":1,"uid":"7","info":"…"}.
// A member that is missing or of another type is left empty.
struct LoginReply {
    std::optional<int> status;
    std::optional<std::string> uid;  // a string, or an integer written in decimal
    std::string info;                // UTF-8, empty when absent
};

// The user-info reply: {"status":1,"isVIP":1,"bDown":1}. Missing members, and
// members of another type, read as 0.
struct UserInfoReply {
    std::optional<int> status;
    int isVip = 0;
    bool mayDownload = false;  // "bDown" non-zero
};

// Both give nothing when the text is not one whole JSON object.
std::optional<LoginReply> ParseLoginReply(std::string_view body);
std::optional<UserInfoReply> ParseUserInfoReply(std::string_view body);

}  // namespace zunvo::online
