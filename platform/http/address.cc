/*
 * Converts IP addresses between text and the 16-byte IpAddress form through inet_pton and
 * inet_ntop, and resolves host names through getaddrinfo into a list with repeats removed. An IPv4
 * value fills the first four bytes and leaves v6 false; an IPv6 value sets v6 and fills all
 * sixteen.
 */
#include "platform/http/address.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace quillon::http {

std::optional<IpAddress> parse_ip_address(std::string_view text) {
  // inet_pton needs a NUL-terminated string, which a string_view does not promise, hence the owned
  // copy.
  std::string owned(text);
  IpAddress address;
  if (inet_pton(AF_INET, owned.c_str(), address.bytes.data()) == 1) return address;
  // The flag is set before the second attempt, so a successful IPv6 parse returns with v6 already
  // true.
  address.v6 = true;
  if (inet_pton(AF_INET6, owned.c_str(), address.bytes.data()) == 1) return address;
  return std::nullopt;
}

std::string to_string(const IpAddress& address) {
  // Zeroed so that the result is an empty string if inet_ntop writes nothing.
  char buffer[INET6_ADDRSTRLEN] = {};
  inet_ntop(address.v6 ? AF_INET6 : AF_INET, address.bytes.data(), buffer, sizeof buffer);
  return buffer;
}

Result<std::vector<IpAddress>> resolve_system(const std::string& host, std::uint16_t port) {
  std::string name = host;
  // getaddrinfo takes a bare IPv6 literal, so "[2001:db8::1]" becomes "2001:db8::1"; a lone "[" or
  // an unbracketed name is left as it is.
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
    name = name.substr(1, name.size() - 2);
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Asking for stream sockets keeps getaddrinfo from listing each address once per socket type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  std::string service = std::to_string(port);
  int rc = getaddrinfo(name.c_str(), service.c_str(), &hints, &list);
  if (rc != 0) return fail(gai_strerror(rc));
  std::vector<IpAddress> addresses;
  for (addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
    IpAddress address;
    if (entry->ai_family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
      std::memcpy(address.bytes.data(), &in->sin_addr, 4);
    } else if (entry->ai_family == AF_INET6) {
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(entry->ai_addr);
      address.v6 = true;
      std::memcpy(address.bytes.data(), &in6->sin6_addr, 16);
    } else {
      continue;
    }
    // The same address can come back more than once; the linear search keeps the first one seen,
    // in resolver order.
    if (std::find(addresses.begin(), addresses.end(), address) == addresses.end()) {
      addresses.push_back(address);
    }
  }
  freeaddrinfo(list);
  return addresses;
}

}  // namespace quillon::http
