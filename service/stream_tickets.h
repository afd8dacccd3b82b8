#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zunvo::service {

// Per-stream cookies: every stream address the service hands out comes with
// a fresh 8-character value ("FTN5K=" + value) that opens only that stream.
class StreamTickets {
public:
    static constexpr std::size_t kValueLength = 8;

    explicit StreamTickets(std::chrono::seconds lifetime = std::chrono::hours(12),
                           std::size_t capacity = 100000);

    // A new value for the stream named by key.
    std::string Issue(const std::string& key);
    // True when value was issued for key and has not expired.
    bool Admits(const std::string& key, std::string_view value);

private:
    struct Ticket {
        std::string key;
        std::chrono::steady_clock::time_point expires;
    };
    void DropExpired(std::chrono::steady_clock::time_point now);

    std::chrono::seconds lifetime_;
    std::size_t capacity_;
    std::mutex mutex_;
    std::unordered_map<std::string, Ticket> tickets_;
};

}  // namespace zunvo::service
