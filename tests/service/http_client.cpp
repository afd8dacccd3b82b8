#include "http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <regex>

namespace zunvo::test {

HttpReply RawExchange(int port, const std::string& request) {
    HttpReply reply;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return reply;
    }
    timeval timeout{30, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return reply;
    }
    std::size_t sent = 0;
    while (sent < request.size()) {
        ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            break;  // the server may refuse early (a body too large); read what it said
        }
        sent += static_cast<std::size_t>(n);
    }
    std::string raw;
    char buffer[65536];
    while (true) {
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            break;
        }
        raw.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);

    std::size_t headerEnd = raw.find("\r\n\r\n");
    if (headerEnd == std::string::npos || raw.compare(0, 5, "HTTP/") != 0) {
        return reply;
    }
    std::size_t lineEnd = raw.find("\r\n");
    std::size_t space = raw.find(' ');
    reply.status = std::atoi(raw.c_str() + space + 1);
    std::size_t pos = lineEnd + 2;
    while (pos < headerEnd) {
        std::size_t end = raw.find("\r\n", pos);
        std::string line = raw.substr(pos, end - pos);
        std::size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            std::size_t valueStart = line.find_first_not_of(' ', colon + 1);
            reply.headers[name] =
                valueStart == std::string::npos ? std::string() : line.substr(valueStart);
        }
        pos = end + 2;
    }
    reply.body = raw.substr(headerEnd + 4);
    return reply;
}

HttpReply Request(int port, const std::string& method, const std::string& target,
                  const std::string& body, const std::vector<std::string>& headers) {
    bool ownHost = false;
    for (const auto& header : headers) {
        ownHost = ownHost || header.rfind("Host:", 0) == 0;
    }
    std::string request = method + " " + target + " HTTP/1.1\r\n";
    if (!ownHost) {
        request += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    }
    request += "Connection: close\r\n";
    for (const auto& header : headers) {
        request += header + "\r\n";
    }
    if (!body.empty() || method == "POST") {
        request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    request += "\r\n" + body;
    return RawExchange(port, request);
}

bool SplitUrl(const std::string& url, int& port, std::string& target) {
    static const std::regex kUrl(R"(http://127\.0\.0\.1:(\d+)(/.*))");
    std::smatch match;
    if (!std::regex_match(url, match, kUrl)) {
        return false;
    }
    port = std::stoi(match[1]);
    target = match[2];
    return true;
}

}  // namespace zunvo::test
