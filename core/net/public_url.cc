#include "core/net/public_url.h"

#include <curl/curl.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace quillon::net {
namespace {

// The parts of a URL the policy looks at.
struct UrlParts {
  std::string scheme;
  std::string username;
  std::string password;
  std::string hostname;  // as the URL writes it: "[::1]" for IPv6
  std::optional<std::uint16_t> port;
};

bool private_outbound_allowed() {
  const char* value = std::getenv("ALLOW_PRIVATE_OUTBOUND");
  return value != nullptr && std::string_view(value) == "true";
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

std::string url_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* value = nullptr;
  if (curl_url_get(url, part, &value, flags) != CURLUE_OK) return std::string();
  std::string out(value);
  curl_free(value);
  return out;
}

// The scheme as a URL parser reads it: a letter, then letters, digits, "+", "-" or ".",
// ended by ":".
std::string leading_scheme(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  std::size_t i = 0;
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (text.empty() || !alpha(text[0])) return std::string();
  while (i < text.size() && (alpha(text[i]) || (text[i] >= '0' && text[i] <= '9') ||
                             text[i] == '+' || text[i] == '-' || text[i] == '.')) {
    ++i;
  }
  if (i == text.size() || text[i] != ':') return std::string();
  return lower_ascii(text.substr(0, i));
}

// Splits an http(s) URL with libcurl's parser. Without a host the parts have an empty host.
UrlParts split_url(std::string_view text, std::string scheme) {
  UrlParts parts;
  parts.scheme = std::move(scheme);
  CURLU* url = curl_url();
  std::string owned(text);
  if (curl_url_set(url, CURLUPART_URL, owned.c_str(), 0) == CURLUE_OK) {
    parts.username = url_part(url, CURLUPART_USER);
    parts.password = url_part(url, CURLUPART_PASSWORD);
    parts.hostname = url_part(url, CURLUPART_HOST);
    std::string port = url_part(url, CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!port.empty()) parts.port = static_cast<std::uint16_t>(std::stoi(port));
  }
  curl_url_cleanup(url);
  return parts;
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

Result<void> check_parts(const UrlParts& parts, const http::Resolver& resolver) {
  if (parts.scheme != "http" && parts.scheme != "https") {
    return fail("Only HTTP(S) URLs are allowed");
  }
  if (!parts.username.empty() || !parts.password.empty()) {
    return fail("URLs with embedded credentials are not allowed");
  }
  if (private_outbound_allowed()) return ok_result();
  if (parts.hostname.empty()) return fail("URL hostname is required");
  if (!parts.port) return fail("URL port is required");
  // An IPv4 literal stands for itself; everything else goes to the resolver.
  std::optional<http::IpAddress> literal = http::parse_ip_address(parts.hostname);
  Result<std::vector<http::IpAddress>> addresses =
      literal && !literal->v6 ? Result<std::vector<http::IpAddress>>({*literal})
                              : resolver(parts.hostname, *parts.port);
  if (!addresses.ok()) return fail("URL hostname could not be resolved");
  if (addresses->empty()) return fail(std::string(kRefusedDestinationText));
  for (const auto& address : *addresses) {
    if (!is_public_address(address)) return fail(std::string(kRefusedDestinationText));
  }
  return ok_result();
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

Result<void> validate_public_url(std::string_view url) {
  return validate_public_url(url, http::resolve_system);
}

Result<void> validate_public_url(std::string_view url, const http::Resolver& resolver) {
  std::string scheme = leading_scheme(url);
  if (scheme != "http" && scheme != "https") return fail("Only HTTP(S) URLs are allowed");
  return check_parts(split_url(url, scheme), resolver);
}

http::ConnectGuard public_connect_guard() {
  return [](const http::IpAddress& address) -> Result<void> {
    if (private_outbound_allowed() || is_public_address(address)) return ok_result();
    return fail(std::string(kRefusedDestinationText));
  };
}

}  // namespace quillon::net
