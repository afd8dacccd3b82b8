#include "online/account_replies.h"

#include <json/json.h>

#include <exception>
#include <memory>

namespace zunvo::online {

namespace {

// One whole JSON object, nothing after it.
std::optional<Json::Value> ParseObject(std::string_view body) {
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    builder["failIfExtra"] = true;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    try {
        if (!reader->parse(body.data(), body.data() + body.size(), &root, &errors) ||
            !root.isObject()) {
            return std::nullopt;
        }
    } catch (const std::exception&) {
        // jsoncpp throws instead of failing for some inputs (nesting deeper
        // than its limit).
        return std::nullopt;
    }
    return root;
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
    reply.mayDownload = IntMember(*root, "bDown").value_or(0) != 0;
    return reply;
}

}  // namespace zunvo::online
