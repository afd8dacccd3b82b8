#pragma once

#include <string>
#include <string_view>

namespace zunvo::service {

// Salted password hashes for the account table: PBKDF2-HMAC-SHA256 with a
// random 16-byte salt, stored as "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>".
// The plain password is never stored.
std::string HashPassword(std::string_view password);
// True when password matches a stored hash (compared in constant time).
bool VerifyPassword(std::string_view password, std::string_view stored);

// The form in which the client keeps a remembered password in its settings
// file: DES-ECB under the client's fixed key, zero-filled last block,
// upper-case hexadecimal. Used by the demo to write a ready login.
std::string ClientStoredPassword(std::string_view password);

}  // namespace zunvo::service
