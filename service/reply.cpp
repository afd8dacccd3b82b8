#include "service/reply.h"

#include <memory>
#include <sstream>

namespace zunvo::service {

std::string ToJson(const Json::Value& value) {
    // Making a writer reads the builder's settings, which costs more than
    // writing a short reply; each request thread keeps one.
    thread_local const std::unique_ptr<Json::StreamWriter> writer = [] {
        Json::StreamWriterBuilder builder;
        builder["indentation"] = "";
        builder["emitUTF8"] = true;
        return std::unique_ptr<Json::StreamWriter>(builder.newStreamWriter());
    }();
    std::ostringstream out;
    writer->write(value, &out);
    return std::move(out).str();
}

void SendJson(httplib::Response& res, const Json::Value& value, int status) {
    res.status = status;
    res.set_content(ToJson(value), "application/json; charset=utf-8");
}

void SendError(httplib::Response& res, int status, std::string_view info) {
    Json::Value reply;
    reply["status"] = 0;
    reply["info"] = std::string(info);
    SendJson(res, reply, status);
}

FormFields QueryFields(const httplib::Request& req) {
    return FormFields::Parse(QueryOf(req.target));
}

FormFields BodyFields(const httplib::Request& req) {
    return FormFields::Parse(req.body);
}

std::string HtmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace zunvo::service
