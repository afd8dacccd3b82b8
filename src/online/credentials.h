#pragma once

#include <string>

namespace zunvo {

// The stored form of the account password in config.ini: the text's bytes,
// zero-filled to whole 8-byte blocks, DES-ECB encrypted under the client's
// fixed key and written as upper-case hexadecimal (16 digits per block).
std::string EncryptPassword(const std::string& text);

// The password back from its stored form: the plaintext up to its first zero
// byte. Text that is not upper-case hexadecimal gives an empty result, which
// the caller treats as "no stored password".
std::string DecryptPassword(const std::string& hex);

}  // namespace zunvo
