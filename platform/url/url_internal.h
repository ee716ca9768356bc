// Pieces of the URL parser shared by its source files and its tests; callers
// outside platform/url use url.h only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/url/url.h"

namespace quillon::url::internal {

// The byte sets the parser percent-encodes, each a superset of the one
// before it except kForm, which adds to kComponent.
enum class EncodeSet : std::uint8_t {
  kC0Control,
  kFragment,
  kQuery,
  kSpecialQuery,
  kPath,
  kUserinfo,
  kComponent,
  kForm,
};

// True when byte c must be written as %XX in set.
bool must_encode(unsigned char c, EncodeSet set);

// Appends in to out, percent-encoding the bytes of set (upper-case hex).
// Bytes from 0x80 up are always encoded, so UTF-8 input gives the UTF-8
// percent-encoding of its code points.
void append_encoded(std::string& out, std::string_view in, EncodeSet set);

// Decodes %XX sequences; a "%" not followed by two hex digits stays as is.
std::string percent_decode(std::string_view in);

// in with each maximal ill-formed UTF-8 subsequence replaced by U+FFFD, as UTF-8 decoders do.
std::string to_valid_utf8(std::string_view in);

struct Host {
  HostKind kind = HostKind::kNone;
  std::string text;  // serialised form
  std::uint32_t ipv4 = 0;
  std::array<std::uint16_t, 8> ipv6{};
};

// Domain to ASCII followed by the forbidden-domain-code-point check;
// nullopt when the domain is refused.
std::optional<std::string> to_ascii_domain(std::string_view domain);

// The host parser. Returns nullopt on failure and sets reason to the text
// that follows "Invalid URL: ".
std::optional<Host> parse_host(std::string_view input, bool special, const char** reason);

std::string serialize_ipv4(std::uint32_t address);
std::string serialize_ipv6(const std::array<std::uint16_t, 8>& pieces);

// 0 for a special scheme without default port (file), -1 for a scheme that
// is not special.
int special_default_port(std::string_view scheme);
inline bool is_special_scheme(std::string_view scheme) { return special_default_port(scheme) >= 0; }

}  // namespace quillon::url::internal
