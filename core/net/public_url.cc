#include "core/net/public_url.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace quillon::net {
namespace {

bool private_outbound_allowed() {
  const char* value = std::getenv("ALLOW_PRIVATE_OUTBOUND");
  return value != nullptr && std::string_view(value) == "true";
}

// An address block: the first `bits` bits of `base` (IPv4 in the first four bytes).
struct Block {
  std::array<std::uint8_t, 16> base;
  int bits;
};

constexpr Block v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d, int bits) {
  return {{a, b, c, d}, bits};
}

constexpr Block v6(std::initializer_list<std::uint16_t> groups, int bits) {
  Block block{{}, bits};
  std::size_t i = 0;
  for (std::uint16_t group : groups) {
    block.base[i++] = static_cast<std::uint8_t>(group >> 8);
    block.base[i++] = static_cast<std::uint8_t>(group & 0xFF);
  }
  return block;
}

// The IPv4 blocks that are not globally reachable: the special-purpose registry's, plus
// multicast. 240.0.0.0/4 holds the limited broadcast address.
constexpr Block kRefusedV4[] = {
    v4(0, 0, 0, 0, 8),        // "this network"
    v4(10, 0, 0, 0, 8),       // private
    v4(100, 64, 0, 0, 10),    // shared address space (carrier-grade NAT)
    v4(127, 0, 0, 0, 8),      // loopback
    v4(169, 254, 0, 0, 16),   // link-local
    v4(172, 16, 0, 0, 12),    // private
    v4(192, 0, 0, 0, 24),     // protocol assignments
    v4(192, 0, 2, 0, 24),     // documentation
    v4(192, 168, 0, 0, 16),   // private
    v4(198, 18, 0, 0, 15),    // benchmarking
    v4(198, 51, 100, 0, 24),  // documentation
    v4(203, 0, 113, 0, 24),   // documentation
    v4(224, 0, 0, 0, 4),      // multicast
    v4(240, 0, 0, 0, 4),      // reserved, and the limited broadcast address
};

// Globally reachable anycast services inside a refused block.
constexpr Block kReachableV4[] = {
    v4(192, 0, 0, 9, 32),   // port control protocol anycast
    v4(192, 0, 0, 10, 32),  // TURN anycast
};

// The IPv6 blocks that are not globally reachable and carry no IPv4 address to judge.
constexpr Block kRefusedV6[] = {
    v6({0x64, 0xff9b, 0x1}, 48),  // local-use IPv4/IPv6 translation
    v6({0x100}, 64),              // discard-only
    v6({0x2001}, 23),             // protocol assignments, Teredo and benchmarking among them
    v6({0x2001, 0xdb8}, 32),      // documentation
    v6({0x3fff}, 20),             // documentation
    v6({0x5f00}, 16),             // segment routing
    v6({0xfc00}, 7),              // unique local
    v6({0xfe80}, 10),             // link-local
    v6({0xfec0}, 10),             // site-local (deprecated, still routed inside sites)
    v6({0xff00}, 8),              // multicast
};

// Globally reachable services inside 2001::/23.
constexpr Block kReachableV6[] = {
    v6({0x2001, 0x1, 0, 0, 0, 0, 0, 0x1}, 128),  // port control protocol anycast
    v6({0x2001, 0x1, 0, 0, 0, 0, 0, 0x2}, 128),  // TURN anycast
    v6({0x2001, 0x1, 0, 0, 0, 0, 0, 0x3}, 128),  // DNS-SD service registration anycast
    v6({0x2001, 0x3}, 32),                       // automatic multicast tunnelling
    v6({0x2001, 0x4, 0x112}, 48),                // AS112 name service
    v6({0x2001, 0x20}, 28),                      // ORCHIDv2
    v6({0x2001, 0x30}, 28),                      // ORCHIDv2
};

bool in_block(const std::uint8_t* bytes, const Block& block) {
  int whole = block.bits / 8;
  for (int i = 0; i < whole; ++i) {
    if (bytes[i] != block.base[i]) return false;
  }
  int rest = block.bits % 8;
  if (rest == 0) return true;
  auto mask = static_cast<std::uint8_t>(0xFF << (8 - rest));
  return (bytes[whole] & mask) == (block.base[whole] & mask);
}

template <std::size_t N>
bool in_any(const std::uint8_t* bytes, const Block (&blocks)[N]) {
  for (const Block& block : blocks) {
    if (in_block(bytes, block)) return true;
  }
  return false;
}

bool is_public_v4(const std::uint8_t* bytes) {
  return !in_any(bytes, kRefusedV4) || in_any(bytes, kReachableV4);
}

// The IPv4 address that an IPv6 address delivers to: IPv4-mapped (::ffff:a.b.c.d),
// IPv4-compatible (::a.b.c.d, which covers :: and ::1), NAT64 (64:ff9b::a.b.c.d) and 6to4
// (2002:aabb:ccdd::). nullptr for any other address.
const std::uint8_t* embedded_v4(const std::uint8_t* bytes) {
  constexpr Block kMapped = v6({0, 0, 0, 0, 0, 0xffff}, 96);
  constexpr Block kCompatible = v6({}, 96);
  constexpr Block kNat64 = v6({0x64, 0xff9b}, 96);
  constexpr Block kSixToFour = v6({0x2002}, 16);
  if (in_block(bytes, kMapped) || in_block(bytes, kCompatible) || in_block(bytes, kNat64)) {
    return bytes + 12;
  }
  if (in_block(bytes, kSixToFour)) return bytes + 2;
  return nullptr;
}

}  // namespace

bool is_public_address(const http::IpAddress& address) {
  const std::uint8_t* bytes = address.bytes.data();
  if (!address.v6) return is_public_v4(bytes);
  if (const std::uint8_t* carried = embedded_v4(bytes)) return is_public_v4(carried);
  return !in_any(bytes, kRefusedV6) || in_any(bytes, kReachableV6);
}

Result<void> validate_public_url(const url::Url& url) {
  return validate_public_url(url, http::resolve_system);
}

Result<void> validate_public_url(const url::Url& url, const http::Resolver& resolver) {
  if (url.scheme() != "http" && url.scheme() != "https") {
    return fail("Only HTTP(S) URLs are allowed");
  }
  if (url.has_credentials()) return fail("URLs with embedded credentials are not allowed");
  if (private_outbound_allowed()) return ok_result();
  if (url.hostname().empty()) return fail("URL hostname is required");
  std::optional<std::uint16_t> port = url.port_or_default();
  if (!port) return fail("URL port is required");
  Result<std::vector<http::IpAddress>> addresses = std::vector<http::IpAddress>{};
  if (url.host_kind() == url::HostKind::kIpv4) {
    // An IPv4 literal stands for itself, without a lookup.
    http::IpAddress literal;
    std::uint32_t value = url.ipv4_address();
    for (int i = 0; i < 4; ++i) literal.bytes[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    addresses = std::vector<http::IpAddress>{literal};
  } else {
    addresses = resolver(std::string(url.hostname()), *port);
  }
  if (!addresses.ok()) return fail("URL hostname could not be resolved");
  if (addresses->empty()) return fail(std::string(kRefusedDestinationText));
  for (const auto& address : *addresses) {
    if (!is_public_address(address)) return fail(std::string(kRefusedDestinationText));
  }
  return ok_result();
}

Result<void> validate_public_url(std::string_view url_text, const http::Resolver& resolver) {
  auto url = url::Url::parse(url_text);
  if (!url.ok()) return fail(url.error());
  return validate_public_url(url.value(), resolver);
}

http::ConnectGuard public_connect_guard() {
  return [](const http::IpAddress& address) -> Result<void> {
    if (private_outbound_allowed() || is_public_address(address)) return ok_result();
    return fail(std::string(kRefusedDestinationText));
  };
}

}  // namespace quillon::net
