// IP addresses and host-name resolution for the HTTP client.
//
// A Resolver turns a host and port into the addresses a connection may use; the client takes
// one so that tests can answer for names, and the public-address policy can judge the same
// addresses the client connects to. resolve_system() is the system resolver (blocking).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace quillon::http {

// An IPv4 or IPv6 address. IPv4 addresses use the first four bytes.
struct IpAddress {
  bool v6 = false;
  std::array<std::uint8_t, 16> bytes{};

  friend bool operator==(const IpAddress&, const IpAddress&) = default;
};

// Parses "192.0.2.1" or "2001:db8::1" (no brackets, no zone); nullopt when it is neither.
std::optional<IpAddress> parse_ip_address(std::string_view text);

// "192.0.2.1" or the compressed IPv6 form "2001:db8::1".
std::string to_string(const IpAddress& address);

// Resolves a host (a name, an IPv4 literal, or an IPv6 literal with or without brackets) for a
// port. Success may hold no address at all; failure carries the resolver's message.
using Resolver =
    std::function<Result<std::vector<IpAddress>>(const std::string& host, std::uint16_t port)>;

// The system resolver (getaddrinfo). Blocks the calling thread for the lookup.
Result<std::vector<IpAddress>> resolve_system(const std::string& host, std::uint16_t port);

}  // namespace quillon::http
