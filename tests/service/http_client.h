#pragma once

#include <map>
#include <string>
#include <vector>

namespace zunvo::test {

struct HttpReply {
    int status = 0;                              // 0 when no reply could be read
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    std::string Header(const std::string& lowerName) const {
        auto it = headers.find(lowerName);
        return it == headers.end() ? std::string() : it->second;
    }
};

// Sends bytes exactly as given to 127.0.0.1:port and reads the reply until
// the server closes the connection (requests carry "Connection: close").
HttpReply RawExchange(int port, const std::string& request);

// One request with the target sent byte for byte (no encoding is added), as
// the client sends its plain values.
HttpReply Request(int port, const std::string& method, const std::string& target,
                  const std::string& body = {}, const std::vector<std::string>& headers = {});
inline HttpReply Get(int port, const std::string& target,
                     const std::vector<std::string>& headers = {}) {
    return Request(port, "GET", target, {}, headers);
}
inline HttpReply PostForm(int port, const std::string& target, const std::string& body) {
    return Request(port, "POST", target, body, {"Content-Type: application/x-www-form-urlencoded"});
}

// Splits "http://127.0.0.1:PORT/path?query" into port and target.
bool SplitUrl(const std::string& url, int& port, std::string& target);

}  // namespace zunvo::test
