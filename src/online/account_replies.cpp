/*
 * Turns the service's reply bodies into LoginReply and UserInfoReply. Each member is read only
 * when its JSON type matches, so a missing or wrongly typed member leaves the default of its field
 * instead of failing the whole reply. The text as a whole must still be one JSON object; otherwise
 * the reply is nullopt.
 */
#include "online/account_replies.h"

#include <json/json.h>

#include <exception>
#include <memory>

#include "online/json_text.h"

namespace zunvo::online {

namespace {

std::optional<Json::Value> ParseObject(std::string_view body) {
    return ParseJsonObject(body);
}

// An integral number that fits an int; nothing for any other type.
std::optional<int> IntMember(const Json::Value& object, const char* name) {
    const Json::Value& value = object[name];
    if (value.isInt()) {
        return value.asInt();
    }
    return std::nullopt;
}

}  // namespace

std::optional<LoginReply> ParseLoginReply(std::string_view body) {
    const std::optional<Json::Value> root = ParseObject(body);
    if (!root) {
        return std::nullopt;
    }
    LoginReply reply;
    reply.status = IntMember(*root, "status");
    const Json::Value& uid = (*root)["uid"];
    if (uid.isString()) {
        reply.uid = uid.asString();
    } else if (uid.isInt64()) {
        reply.uid = std::to_string(uid.asInt64());
    } else if (uid.isUInt64()) {
        reply.uid = std::to_string(uid.asUInt64());
    }
    const Json::Value& info = (*root)["info"];
    if (info.isString()) {
        reply.info = info.asString();
    }
    return reply;
}

std::optional<UserInfoReply> ParseUserInfoReply(std::string_view body) {
    const std::optional<Json::Value> root = ParseObject(body);
    if (!root) {
        return std::nullopt;
    }
    UserInfoReply reply;
    reply.status = IntMember(*root, "status");
    reply.isVip = IntMember(*root, "isVIP").value_or(0);
    // Only an integer counts here: "bDown":1 gives true, while "bDown":"1" fails IntMember, reads
    // as 0 and gives false.
    reply.mayDownload = IntMember(*root, "bDown").value_or(0) != 0;
    return reply;
}

}  // namespace zunvo::online
