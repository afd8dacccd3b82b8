#include "service/stream_tickets.h"

#include <array>

#include "service/random_bytes.h"

namespace zunvo::service {

namespace {
std::string RandomValue() {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::array<std::uint8_t, StreamTickets::kValueLength> bytes{};
    FillRandomBytes(bytes.data(), bytes.size(), "a stream cookie");
    std::string value;
    for (std::uint8_t byte : bytes) {
        value += kAlphabet[byte % (sizeof kAlphabet - 1)];
    }
    // "00000000" tells the client there is no stream; never hand it out.
    if (value == "00000000") {
        value[0] = 'A';
    }
    return value;
}
}  // namespace

StreamTickets::StreamTickets(std::chrono::seconds lifetime, std::size_t capacity)
    : lifetime_(lifetime), capacity_(capacity) {}

std::string StreamTickets::Issue(const std::string& key) {
    auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    if (tickets_.size() >= capacity_) {
        DropExpired(now);
        if (tickets_.size() >= capacity_) {
            // Still full: forget an arbitrary old ticket rather than grow without bound.
            tickets_.erase(tickets_.begin());
        }
    }
    std::string value;
    do {
        value = RandomValue();
    } while (tickets_.count(value));
    tickets_[value] = Ticket{key, now + lifetime_};
    return value;
}

bool StreamTickets::Admits(const std::string& key, std::string_view value) {
    auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    auto it = tickets_.find(std::string(value));
    if (it == tickets_.end()) {
        return false;
    }
    if (it->second.expires <= now) {
        tickets_.erase(it);
        return false;
    }
    return it->second.key == key;
}

void StreamTickets::DropExpired(std::chrono::steady_clock::time_point now) {
    for (auto it = tickets_.begin(); it != tickets_.end();) {
        it = it->second.expires <= now ? tickets_.erase(it) : std::next(it);
    }
}

}  // namespace zunvo::service
