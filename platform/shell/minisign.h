// Checks minisign signatures (Ed25519, through libsodium) of downloaded update packages.
//
// Public key text, as `minisign -G` writes it: an untrusted comment line, then the Base64 of
// "Ed" + an 8-byte key id + the 32-byte public key.
// Signature text, as `minisign -S` writes it: an untrusted comment line; the Base64 of the
// algorithm ("Ed": the file's bytes are signed; "ED": their BLAKE2b-512 hash is) + the key id +
// the 64-byte signature; a "trusted comment: " line; the Base64 of the 64-byte signature of the
// first signature followed by the trusted comment's text.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace quillon::shell {

// Succeeds only when `signature_text` is a signature of exactly `data` by the key of
// `public_key_text`, trusted comment included. Fails with a text saying what did not match.
Result<void> verify_minisign(std::string_view public_key_text, std::string_view signature_text,
                             std::string_view data);

// Standard Base64 (with padding) to bytes; fails on anything else.
Result<std::string> decode_base64(std::string_view text);

}  // namespace quillon::shell
