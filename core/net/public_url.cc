#include "core/net/public_url.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace quillon::net {
namespace {

bool private_outbound_allowed() {
  const char* value = std::getenv("ALLOW_PRIVATE_OUTBOUND");
  return value != nullptr && std::string_view(value) == "true";
}

bool is_public_v4(const std::uint8_t* b) {
  if (b[0] == 10 || b[0] == 127) return false;
  if (b[0] == 172 && b[1] >= 16 && b[1] <= 31) return false;
  if (b[0] == 192 && b[1] == 168) return false;
  if (b[0] == 169 && b[1] == 254) return false;
  if (b[0] >= 224 && b[0] <= 239) return false;
  if (b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0) return false;
  if (b[0] == 255 && b[1] == 255 && b[2] == 255 && b[3] == 255) return false;
  return true;
}

}  // namespace

bool is_public_address(const http::IpAddress& address) {
  const std::uint8_t* b = address.bytes.data();
  if (!address.v6) return is_public_v4(b);
  bool zero_prefix = true;
  for (int i = 0; i < 10; ++i) zero_prefix = zero_prefix && b[i] == 0;
  if (zero_prefix && b[10] == 0xFF && b[11] == 0xFF) return is_public_v4(b + 12);
  bool upper_zero = zero_prefix && b[10] == 0 && b[11] == 0 && b[12] == 0 && b[13] == 0 &&
                    b[14] == 0;
  if (upper_zero && (b[15] == 0 || b[15] == 1)) return false;  // :: and ::1
  if (b[0] == 0xFF) return false;                               // ff00::/8
  if ((b[0] & 0xFE) == 0xFC) return false;                      // fc00::/7
  if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return false;      // fe80::/10
  return true;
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
