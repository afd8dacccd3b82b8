#pragma once

#include <json/json.h>

#include <optional>
#include <string>
#include <string_view>

namespace zunvo::online {

// How much of the text must be the JSON value.
enum class JsonExtent {
    kWholeText,     // bytes after the value make it not JSON
    kLeadingValue,  // bytes after the value are ignored
};

// The value `text` holds, or nullopt when it is not JSON. jsoncpp throws
// instead of failing on nesting deeper than its limit; that counts as not
// JSON too. `errors`, when given, receives the reader's reason.
std::optional<Json::Value> ParseJsonText(std::string_view text,
                                         JsonExtent extent = JsonExtent::kWholeText,
                                         std::string* errors = nullptr);

// The object `text` holds; nullopt for anything else.
std::optional<Json::Value> ParseJsonObject(std::string_view text,
                                           JsonExtent extent = JsonExtent::kWholeText);

}  // namespace zunvo::online
