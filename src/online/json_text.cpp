#include "online/json_text.h"

#include <memory>

namespace zunvo::online {

std::optional<Json::Value> ParseJsonText(std::string_view text, JsonExtent extent,
                                         std::string* errors) {
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    builder["failIfExtra"] = extent == JsonExtent::kWholeText;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string reason;
    bool parsed = false;
    try {
        parsed = reader->parse(text.data(), text.data() + text.size(), &root, &reason);
    } catch (const std::exception& error) {
        reason = error.what();
    }
    if (!parsed) {
        if (errors != nullptr) {
            *errors = std::move(reason);
        }
        return std::nullopt;
    }
    return root;
}

std::optional<Json::Value> ParseJsonObject(std::string_view text, JsonExtent extent) {
    std::optional<Json::Value> root = ParseJsonText(text, extent);
    if (!root || !root->isObject()) {
        return std::nullopt;
    }
    return root;
}

}  // namespace zunvo::online
