/*
 * Verifies minisign signatures with libsodium. The key and signature texts are split into lines
 * and their Base64 lines decoded. The algorithm, key id and sizes are checked before two Ed25519
 * checks run: one over the data, or over its BLAKE2b hash for "ED", and one over the signature
 * followed by the trusted comment. libsodium is initialised lazily, once, by whichever call comes
 * first.
 */
#include "platform/shell/minisign.h"

#include <sodium.h>

#include <array>
#include <vector>

namespace quillon::shell {
namespace {

constexpr size_t kKeyIdBytes = 8;

// The lines of a text, without their line feeds (and carriage returns).
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  // Empty text gives no lines, and a final line feed adds no empty line. For example, "a\r\nb\n"
  // gives {"a","b"}, while "a\n\nb" keeps its empty middle line.
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool sodium_ready() {
  // The static is initialised once in a thread-safe way, so a failed sodium_init is never retried.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

const unsigned char* bytes(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

Result<std::string> decode_base64(std::string_view text) {
  if (!sodium_ready()) return fail("the signature library could not start");
  // Base64 decodes to fewer bytes than it has characters, so a buffer of the input's size is
  // always large enough.
  std::string out(text.size(), '\0');
  size_t length = 0;
  const char* end = nullptr;
  // With no ignore characters, any whitespace is rejected, and the end check rejects text after
  // the point where the decoder stopped.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return fail("not valid Base64");
  }
  out.resize(length);
  return out;
}

Result<void> verify_minisign(std::string_view public_key_text, std::string_view signature_text,
                             std::string_view data) {
  if (!sodium_ready()) return fail("the signature library could not start");
  const std::vector<std::string_view> key_lines = lines_of(public_key_text);
  if (key_lines.size() < 2) return fail("the update key is not a minisign public key");
  Result<std::string> key = decode_base64(key_lines[1]);
  // 2 + 8 + 32 = 42 bytes.
  if (!key.ok() || key.value().size() != 2 + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES ||
      key.value().compare(0, 2, "Ed") != 0) {
    return fail("the update key is not a minisign public key");
  }
  const std::string_view key_id = std::string_view(key.value()).substr(2, kKeyIdBytes);
  const unsigned char* public_key = bytes(key.value()) + 2 + kKeyIdBytes;

  const std::vector<std::string_view> lines = lines_of(signature_text);
  constexpr std::string_view kTrusted = "trusted comment: ";
  // rfind(prefix, 0) tests only whether the line starts with the prefix.
  if (lines.size() < 4 || lines[0].rfind("untrusted comment:", 0) != 0 ||
      lines[2].rfind(kTrusted, 0) != 0) {
    return fail("the update signature is not a minisign signature");
  }
  Result<std::string> signature = decode_base64(lines[1]);
  Result<std::string> global = decode_base64(lines[3]);
  // The signature line decodes to 2 + 8 + 64 = 74 bytes and the global signature to 64 bytes.
  if (!signature.ok() || signature.value().size() != 2 + kKeyIdBytes + crypto_sign_BYTES ||
      !global.ok() || global.value().size() != crypto_sign_BYTES) {
    return fail("the update signature is not a minisign signature");
  }
  const std::string_view algorithm = std::string_view(signature.value()).substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED") {
    return fail("the update signature uses an unknown algorithm");
  }
  if (std::string_view(signature.value()).substr(2, kKeyIdBytes) != key_id) {
    return fail("the update was signed with another key");
  }
  const unsigned char* sig = bytes(signature.value()) + 2 + kKeyIdBytes;

  // crypto_generichash_BYTES_MAX is 64, which gives the BLAKE2b-512 digest that "ED" signs.
  std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
  const unsigned char* message = bytes(data);
  size_t message_size = data.size();
  if (algorithm == "ED") {
    crypto_generichash(hash.data(), hash.size(), bytes(data), data.size(), nullptr, 0);
    message = hash.data();
    message_size = hash.size();
  }
  if (crypto_sign_verify_detached(sig, message, message_size, public_key) != 0) {
    return fail("the update's signature does not match its contents");
  }
  // The trusted comment is signed together with the signature, so it cannot be swapped.
  std::string signed_comment(reinterpret_cast<const char*>(sig), crypto_sign_BYTES);
  // lines_of has already stripped any carriage return, so only the comment text after the prefix
  // is appended.
  signed_comment += lines[2].substr(kTrusted.size());
  if (crypto_sign_verify_detached(bytes(global.value()), bytes(signed_comment),
                                  signed_comment.size(), public_key) != 0) {
    return fail("the update signature's trusted comment does not match");
  }
  return ok_result();
}

}  // namespace quillon::shell
