#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace zunvo::service {

// Per-stream cookies any instance can check without asking the one that
// issued them. The value ("FTN5K=" + 8 characters) is a keyed hash
// (HMAC-SHA256, cut to 8 base-62 characters, about 47 bits) of the stream's
// key and the ticket's expiry; the expiry travels in the stream address.
// Instances sharing the key accept each other's cookies; a value made for
// another stream, another expiry or with another key is refused, and so is
// any value once its expiry has passed.
class StreamTickets {
public:
    using Clock = std::chrono::system_clock;
    static constexpr std::size_t kValueLength = 8;
    static constexpr std::size_t kMinKeyLength = 16;

    struct Ticket {
        std::string value;    // the 8 characters after "FTN5K="
        std::int64_t expires; // seconds since the epoch; part of the address
    };

    // key: at least kMinKeyLength bytes (std::invalid_argument otherwise).
    explicit StreamTickets(std::string key,
                           std::chrono::seconds lifetime = std::chrono::hours(12));

    Ticket Issue(const std::string& stream, Clock::time_point now = Clock::now()) const;
    // True when value is the one issued for stream with this expiry (the
    // decimal text from the address) and that expiry is still ahead of now.
    bool Admits(const std::string& stream, std::string_view expires, std::string_view value,
                Clock::time_point now = Clock::now()) const;

    std::chrono::seconds Lifetime() const { return lifetime_; }

    // The shared key: the contents of keyFile (trailing white space dropped)
    // when one is given, else DATA/cookie.key, made with 32 random bytes
    // (hex, mode 0600) the first time. Throws std::runtime_error when the
    // file cannot be read or written or holds a key that is too short.
    static std::string LoadKey(const std::filesystem::path& keyFile,
                               const std::filesystem::path& dataDir);

private:
    std::string ValueFor(const std::string& stream, std::int64_t expires) const;

    std::string key_;
    std::chrono::seconds lifetime_;
};

}  // namespace zunvo::service
