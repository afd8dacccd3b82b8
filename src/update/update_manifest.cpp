#include "update/update_manifest.h"

#include <json/json.h>

#include <memory>

#include "online/json_text.h"

namespace zunvo::update {

namespace {

bool Fail(std::string* why, std::string reason) {
    if (why) {
        *why = std::move(reason);
    }
    return false;
}

// A whole number within 32 bits (jsoncpp also takes 31.0 as one), or a
// missing member, which reads as 0.
bool ReadInt(const Json::Value& object, const char* key, int* value, std::string* why) {
    const Json::Value& member = object[key];
    if (member.isNull()) {
        *value = 0;
        return true;
    }
    if (!member.isInt()) {
        return Fail(why, std::string("`") + key + "` is not a whole number");
    }
    *value = member.asInt();
    return true;
}

bool ReadText(const Json::Value& object, const char* key, std::string* value, std::string* why) {
    const Json::Value& member = object[key];
    if (member.isNull()) {
        value->clear();
        return true;
    }
    if (!member.isString()) {
        return Fail(why, std::string("`") + key + "` is not text");
    }
    *value = member.asString();
    return true;
}

// The client's entry: the first of `File`. A list that is not one, or an
// unusable first entry, leaves the manifest without a download; the notice
// fields stay valid, since the client never reads `File`.
void ReadClientFile(const Json::Value& files, UpdateManifest* manifest) {
    if (!files.isArray() || files.empty()) {
        return;
    }
    manifest->fileEntries = files.size();
    const Json::Value& first = files[0];
    if (!first.isObject()) {
        return;
    }
    const Json::Value& name = first["name"];
    const Json::Value& url = first["url"];
    if (!url.isString() || url.asString().empty() || !(name.isNull() || name.isString())) {
        return;
    }
    manifest->client =
        ManifestFile{name.isString() ? name.asString() : std::string(), url.asString()};
}

}  // namespace

std::optional<UpdateManifest> ParseUpdateManifest(std::string_view text, std::string* why) {
    if (text.size() > kMaxManifestBytes) {
        Fail(why, "the reply is too large for a manifest");
        return std::nullopt;
    }
    std::string errors;
    const std::optional<Json::Value> parsed =
        online::ParseJsonText(text, online::JsonExtent::kLeadingValue, &errors);
    if (!parsed) {
        Fail(why, "not JSON: " + errors);
        return std::nullopt;
    }
    const Json::Value& root = *parsed;
    if (!root.isObject()) {
        Fail(why, "not a JSON object");
        return std::nullopt;
    }
    UpdateManifest manifest;
    if (!ReadInt(root, "version", &manifest.version, why) ||
        !ReadInt(root, "msg_type", &manifest.msgType, why) ||
        !ReadText(root, "name", &manifest.name, why) ||
        !ReadText(root, "dest", &manifest.dest, why) ||
        !ReadText(root, "url", &manifest.url, why)) {
        return std::nullopt;
    }
    if (manifest.version < 0) {
        Fail(why, "`version` is negative");
        return std::nullopt;
    }
    ReadClientFile(root["File"], &manifest);
    return manifest;
}

}  // namespace zunvo::update
