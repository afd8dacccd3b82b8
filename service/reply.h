#pragma once

#include <httplib.h>
#include <json/json.h>

#include <string>
#include <string_view>

#include "service/url_codec.h"

namespace zunvo::service {

struct ServiceContext;

// A request handler that works on the shared service context.
using ContextHandler = void (*)(ServiceContext&, const httplib::Request&, httplib::Response&);

// The handler as the HTTP server calls it, with `context` bound.
inline httplib::Server::Handler WithContext(ServiceContext& context, ContextHandler handler) {
    return [&context, handler](const httplib::Request& req, httplib::Response& res) {
        handler(context, req, res);
    };
}

// Compact JSON with UTF-8 text kept as it is (no \u escapes).
std::string ToJson(const Json::Value& value);
void SendJson(httplib::Response& res, const Json::Value& value, int status = 200);
// {"status":0,"info":text}: every refused or malformed request gets a JSON
// reply, so a client that parses it sees a failure, never a crash.
void SendError(httplib::Response& res, int status, std::string_view info);

// Query pairs of the raw request target, percent-decoded.
FormFields QueryFields(const httplib::Request& req);
// Pairs of an x-www-form-urlencoded body, percent-decoded.
FormFields BodyFields(const httplib::Request& req);

// Escapes text for HTML element content and attribute values.
std::string HtmlEscape(std::string_view text);

}  // namespace zunvo::service
