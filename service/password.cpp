#include "service/password.h"

#include <nettle/des.h>
#include <nettle/memops.h>
#include <nettle/pbkdf2.h>

#include <array>
#include <vector>

#include "service/random_bytes.h"
#include "service/url_codec.h"

namespace zunvo::service {

namespace {
constexpr unsigned kIterations = 20000;
constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kHashSize = 32;
constexpr std::string_view kScheme = "pbkdf2-sha256";

bool FromHex(std::string_view hex, std::vector<std::uint8_t>& out) {
    if (hex.size() % 2 != 0) {
        return false;
    }
    out.clear();
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int high = HexDigitValue(hex[i]);
        int low = HexDigitValue(hex[i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        out.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return true;
}

std::array<std::uint8_t, kHashSize> Derive(std::string_view password, unsigned iterations,
                                           const std::uint8_t* salt, std::size_t saltSize) {
    std::array<std::uint8_t, kHashSize> out{};
    pbkdf2_hmac_sha256(password.size(), reinterpret_cast<const std::uint8_t*>(password.data()),
                       iterations, saltSize, salt, out.size(), out.data());
    return out;
}
}  // namespace

std::string HashPassword(std::string_view password) {
    std::array<std::uint8_t, kSaltSize> salt{};
    FillRandomBytes(salt.data(), salt.size(), "a password salt");
    auto hash = Derive(password, kIterations, salt.data(), salt.size());
    return std::string(kScheme) + "$" + std::to_string(kIterations) + "$" +
           HexText(salt.data(), salt.size(), false) + "$" +
           HexText(hash.data(), hash.size(), false);
}

bool VerifyPassword(std::string_view password, std::string_view stored) {
    std::vector<std::string_view> parts;
    while (true) {
        std::size_t dollar = stored.find('$');
        parts.push_back(stored.substr(0, dollar));
        if (dollar == std::string_view::npos) {
            break;
        }
        stored.remove_prefix(dollar + 1);
    }
    if (parts.size() != 4 || parts[0] != kScheme) {
        return false;
    }
    auto iterations = ParseInteger(parts[1], 1, 10'000'000);
    std::vector<std::uint8_t> salt;
    std::vector<std::uint8_t> expected;
    if (!iterations || !FromHex(parts[2], salt) || !FromHex(parts[3], expected) ||
        expected.size() != kHashSize) {
        return false;
    }
    auto actual = Derive(password, static_cast<unsigned>(*iterations), salt.data(), salt.size());
    return memeql_sec(actual.data(), expected.data(), kHashSize) != 0;
}

std::string ClientStoredPassword(std::string_view password) {
    static constexpr std::uint8_t kKey[DES_KEY_SIZE] = {'q', 'o', 'r', 'b', 'v', 'i', 'n', 't'};
    des_ctx ctx;
    des_set_key(&ctx, kKey);  // the weak-key flag is irrelevant for this fixed key
    std::vector<std::uint8_t> plain(password.begin(), password.end());
    plain.resize((plain.size() + DES_BLOCK_SIZE - 1) / DES_BLOCK_SIZE * DES_BLOCK_SIZE, 0);
    std::vector<std::uint8_t> cipher(plain.size());
    des_encrypt(&ctx, plain.size(), cipher.data(), plain.data());
    return HexText(cipher.data(), cipher.size(), true);
}

}  // namespace zunvo::service
