#include "service/stream_tickets.h"

#include <nettle/hmac.h>
#include <sys/stat.h>

#include <array>
#include <charconv>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "service/random_bytes.h"

namespace zunvo::service {

namespace fs = std::filesystem;

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kAlphabetSize = sizeof kAlphabet - 1;

bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return difference == 0;
}

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                             text.back() == '\t')) {
        text.pop_back();
    }
    return text;
}

std::string ReadKeyFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read the cookie key " + path.string());
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::string key = Trimmed(text.str());
    if (key.size() < StreamTickets::kMinKeyLength) {
        throw std::runtime_error("the cookie key " + path.string() + " is shorter than " +
                                 std::to_string(StreamTickets::kMinKeyLength) + " bytes");
    }
    return key;
}
}  // namespace

StreamTickets::StreamTickets(std::string key, std::chrono::seconds lifetime)
    : key_(std::move(key)), lifetime_(lifetime) {
    if (key_.size() < kMinKeyLength) {
        throw std::invalid_argument("a cookie key needs at least " +
                                    std::to_string(kMinKeyLength) + " bytes");
    }
}

std::string StreamTickets::ValueFor(const std::string& stream, std::int64_t expires) const {
    hmac_sha256_ctx context;
    hmac_sha256_set_key(&context, key_.size(), reinterpret_cast<const std::uint8_t*>(key_.data()));
    std::string message = stream + "\n" + std::to_string(expires);
    hmac_sha256_update(&context, message.size(),
                       reinterpret_cast<const std::uint8_t*>(message.data()));
    std::array<std::uint8_t, SHA256_DIGEST_SIZE> digest{};
    hmac_sha256_digest(&context, digest.size(), digest.data());
    std::uint64_t number = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        number = (number << 8) | digest[i];
    }
    std::string value;
    for (std::size_t i = 0; i < kValueLength; ++i) {
        value += kAlphabet[number % kAlphabetSize];
        number /= kAlphabetSize;
    }
    // "00000000" tells the client there is no stream; never hand it out.
    if (value == "00000000") {
        value[0] = 'A';
    }
    return value;
}

StreamTickets::Ticket StreamTickets::Issue(const std::string& stream, Clock::time_point now) const {
    std::int64_t expires =
        std::chrono::duration_cast<std::chrono::seconds>((now + lifetime_).time_since_epoch())
            .count();
    return Ticket{ValueFor(stream, expires), expires};
}

bool StreamTickets::Admits(const std::string& stream, std::string_view expires,
                           std::string_view value, Clock::time_point now) const {
    if (expires.empty() || expires.size() > 15 || value.size() != kValueLength) {
        return false;
    }
    std::int64_t expiry = 0;
    auto [end, error] = std::from_chars(expires.data(), expires.data() + expires.size(), expiry);
    if (error != std::errc() || end != expires.data() + expires.size() || expiry <= 0) {
        return false;
    }
    std::int64_t nowSeconds =
        std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    if (expiry <= nowSeconds) {
        return false;
    }
    return SameText(ValueFor(stream, expiry), value);
}

std::string StreamTickets::LoadKey(const fs::path& keyFile, const fs::path& dataDir) {
    if (!keyFile.empty()) {
        return ReadKeyFile(keyFile);
    }
    fs::path path = dataDir / "cookie.key";
    if (fs::exists(path)) {
        return ReadKeyFile(path);
    }
    std::array<std::uint8_t, 32> bytes{};
    FillRandomBytes(bytes.data(), bytes.size(), "the cookie key");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string key;
    for (std::uint8_t byte : bytes) {
        key += kHex[byte >> 4];
        key += kHex[byte & 15];
    }
    fs::path temporary = dataDir / "cookie.key.new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << key << "\n";
        if (!out.flush()) {
            throw std::runtime_error("cannot write the cookie key " + temporary.string());
        }
    }
    ::chmod(temporary.c_str(), 0600);
    fs::rename(temporary, path);
    return key;
}

}  // namespace zunvo::service
