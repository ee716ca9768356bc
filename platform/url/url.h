// URL parsing, resolution and serialisation as web browsers do it.
//
// Url is a plain value: copy it freely, use one object from one thread at a
// time; distinct objects share nothing. The text a Url gives back is always
// ASCII (non-ASCII input is percent-encoded, and domains are converted to
// their xn-- form through ICU's UTS #46 mapping). Inputs are UTF-8; a byte
// sequence that is not valid UTF-8 is read as U+FFFD.
//
// The getters return views into the Url; a view stays valid until the Url is
// changed or destroyed. Setters follow the same rules as the browser API:
// a value that cannot be applied leaves the URL unchanged.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/result.h"

namespace quillon::url {

// What the host of a URL is. kNone: the URL has no host at all ("mailto:x");
// kEmpty: an empty host ("file:///etc"); kOpaque: the host of a URL whose
// scheme is not special ("git://server"), kept percent-encoded as written.
enum class HostKind { kNone, kEmpty, kDomain, kIpv4, kIpv6, kOpaque };

class Url {
 public:
  // Parses input, resolved against base when one is given. Fails with
  // "Invalid URL: " followed by the reason: "missing scheme", "relative URL
  // against a base without a hierarchical path", "missing host", "invalid
  // host", "invalid domain", "invalid IPv4 address", "invalid IPv6 address"
  // or "invalid port".
  static Result<Url> parse(std::string_view input, const Url* base = nullptr);
  // Parses base first; fails with "Invalid base URL: " and its reason when
  // base does not parse.
  static Result<Url> parse(std::string_view input, std::string_view base);
  // True when input parses (against base, when given).
  static bool can_parse(std::string_view input, const Url* base = nullptr);

  // The whole URL, e.g. "https://user@example.com:8443/a/b?q=1#top".
  std::string href() const;
  // "https:". The scheme is stored lower-cased.
  std::string protocol() const { return scheme_ + ":"; }
  std::string_view scheme() const { return scheme_; }
  std::string_view username() const { return username_; }
  std::string_view password() const { return password_; }
  // Host and port ("example.com:8443"); "" without a host.
  std::string host() const;
  // The host alone as it is serialised ("[::1]" for IPv6); "" without one.
  std::string_view hostname() const { return host_; }
  // The explicit port as text; "" when absent or equal to the scheme's
  // default port (which the parser drops).
  std::string port() const;
  std::optional<std::uint16_t> port_number() const { return port_; }
  // The explicit port, else the scheme's default (80, 443, 21), else none.
  std::optional<std::uint16_t> port_or_default() const;
  std::string_view pathname() const { return path_; }
  // "?q=1", or "" when the query is absent or empty.
  std::string search() const;
  // "#top", or "" when the fragment is absent or empty.
  std::string hash() const;
  // "https://example.com:8443" for http(s), ws(s) and ftp URLs; a blob: URL
  // takes the origin of the http(s) URL it wraps; every other URL has an
  // opaque origin, serialised as "null".
  std::string origin() const;

  // The query and fragment without their "?"/"#"; nullopt when absent
  // (which differs from present and empty: "a?" versus "a").
  std::optional<std::string_view> query() const;
  std::optional<std::string_view> fragment() const;

  HostKind host_kind() const { return host_kind_; }
  // Requires: host_kind() == kIpv4. The address in host byte order
  // (127.0.0.1 is 0x7f000001).
  std::uint32_t ipv4_address() const { return ipv4_; }
  // Requires: host_kind() == kIpv6. The eight 16-bit pieces, first to last.
  const std::array<std::uint16_t, 8>& ipv6_pieces() const { return ipv6_; }

  // http, https, ws, wss, ftp and file.
  bool is_special() const { return special_; }
  // True for URLs such as "mailto:x" whose path is one opaque string.
  bool has_opaque_path() const { return opaque_path_; }
  bool has_credentials() const { return !username_.empty() || !password_.empty(); }

  // Setters, with the browser API's rules. set_href fails with the parse
  // error and leaves the URL unchanged; the others never fail and ignore a
  // value they cannot apply (for example a port on a file: URL).
  Result<void> set_href(std::string_view value);
  void set_protocol(std::string_view value);
  void set_username(std::string_view value);
  void set_password(std::string_view value);
  void set_host(std::string_view value);
  void set_hostname(std::string_view value);
  void set_port(std::string_view value);
  void set_pathname(std::string_view value);
  // "" removes the query; a leading "?" is optional.
  void set_search(std::string_view value);
  // "" removes the fragment; a leading "#" is optional.
  void set_hash(std::string_view value);

  // Removes the query / fragment entirely (no "?" / "#" is written).
  void clear_query() { query_.reset(); }
  void clear_fragment() { fragment_.reset(); }

 private:
  friend class Parser;

  std::string scheme_;
  std::string username_;
  std::string password_;
  std::string host_;  // serialised host; empty for kNone and kEmpty
  HostKind host_kind_ = HostKind::kNone;
  std::uint32_t ipv4_ = 0;
  std::array<std::uint16_t, 8> ipv6_{};
  std::optional<std::uint16_t> port_;
  // Invariant: unless opaque_path_, path_ is "" or "/" followed by the
  // segments joined with "/" (so "/" is one empty segment).
  std::string path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
  bool special_ = false;
  bool opaque_path_ = false;
};

// One name/value pair of an application/x-www-form-urlencoded query.
using FormPair = std::pair<std::string, std::string>;

// Splits at "&", skips empty pieces, splits each at its first "=", turns "+"
// into a space and percent-decodes; invalid UTF-8 becomes U+FFFD. Never
// fails. A leading "?" is not stripped.
std::vector<FormPair> parse_form_urlencoded(std::string_view input);

// Writes name=value pairs joined by "&": space as "+", every byte other than
// ASCII letters, digits and "*-._" percent-encoded with upper-case digits.
std::string serialize_form_urlencoded(const std::vector<FormPair>& pairs);

}  // namespace quillon::url
