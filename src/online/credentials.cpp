#include "online/credentials.h"

#include <nettle/des.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace zunvo {

namespace {

constexpr char kKey[DES_KEY_SIZE + 1] = "qorbvint";

des_ctx KeySchedule() {
    des_ctx context;
    // The key is not a weak one, so the schedule is always set; parity bits
    // are ignored as the standard key schedule does.
    des_set_key(&context, reinterpret_cast<const uint8_t*>(kKey));
    return context;
}

std::optional<int> DigitValue(char digit) {
    if (digit >= '0' && digit <= '9') {
        return digit - '0';
    }
    if (digit >= 'A' && digit <= 'F') {
        return digit - 'A' + 10;
    }
    return std::nullopt;
}

}  // namespace

std::string EncryptPassword(const std::string& text) {
    std::vector<uint8_t> plain(text.begin(), text.end());
    plain.resize((plain.size() + DES_BLOCK_SIZE - 1) / DES_BLOCK_SIZE * DES_BLOCK_SIZE, 0);
    std::vector<uint8_t> cipher(plain.size());
    des_ctx context = KeySchedule();
    des_encrypt(&context, plain.size(), cipher.data(), plain.data());
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(cipher.size() * 2);
    for (const uint8_t byte : cipher) {
        hex.push_back(kDigits[byte >> 4]);
        hex.push_back(kDigits[byte & 0x0f]);
    }
    return hex;
}

std::string DecryptPassword(const std::string& hex) {
    // An odd digit count leaves a last byte of one high nibble; a byte count
    // that is not a whole number of blocks is zero-filled like the plaintext.
    std::vector<uint8_t> cipher((hex.size() + 1) / 2, 0);
    for (std::size_t i = 0; i < hex.size(); ++i) {
        const auto value = DigitValue(hex[i]);
        if (!value) {
            return {};
        }
        cipher[i / 2] |= static_cast<uint8_t>(i % 2 == 0 ? *value << 4 : *value);
    }
    cipher.resize((cipher.size() + DES_BLOCK_SIZE - 1) / DES_BLOCK_SIZE * DES_BLOCK_SIZE, 0);
    std::vector<uint8_t> plain(cipher.size());
    des_ctx context = KeySchedule();
    des_decrypt(&context, cipher.size(), plain.data(), cipher.data());
    std::string text(plain.begin(), plain.end());
    return text.substr(0, text.find('\0'));
}

}  // namespace zunvo
