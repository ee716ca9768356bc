// Hosts: domains (through ICU's UTS #46 mapping), IPv4 in all the number
// forms browsers accept, IPv6 literals and the opaque hosts of non-special
// URLs.
#include <unicode/uidna.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/ascii.h"
#include "platform/url/url.h"
#include "platform/url/url_internal.h"

namespace quillon::url {
namespace internal {
namespace {

constexpr char kInvalidHost[] = "invalid host";
constexpr char kInvalidIpv4[] = "invalid IPv4 address";
constexpr char kInvalidIpv6[] = "invalid IPv6 address";
constexpr char kInvalidDomain[] = "invalid domain";

// Bytes no host may contain, opaque or domain; the check is per byte, so every byte of a multibyte
// UTF-8 sequence (0x80 and above) passes.
bool is_forbidden_host(unsigned char c) {
  switch (c) {
    case 0:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|': return true;
    default: return false;
  }
}

// Domains also reject C0 controls, '%' and DEL; this runs on the decoded and mapped text, so any
// '%' still present there fails the host.
bool is_forbidden_domain(unsigned char c) {
  return is_forbidden_host(c) || c <= 0x1f || c == '%' || c == 0x7f;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One dotted part of an IPv4 address: decimal, 0x-prefixed hex or
// 0-prefixed octal. Values beyond 2^32 are clamped, which keeps them
// invalid without overflowing.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
  // An empty part fails; a bare "0x" leaves no digits and yields 0, and a lone "0" stays decimal
  // because the octal prefix needs a second character.
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    part.remove_prefix(2);
    radix = 16;
  } else if (part.size() >= 2 && part[0] == '0') {
    part.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : part) {
    int digit = radix == 16 ? hex_digit(c) : (is_digit(c) ? c - '0' : -1);
    if (digit < 0 || digit >= radix) return std::nullopt;
    value = value * radix + digit;
    // 2^33 lies above the largest acceptable part (2^32 - 1), so a huge part still fails
    // parse_ipv4's range checks, and value * 16 stays far inside 64 bits.
    if (value > (std::uint64_t{1} << 33)) value = std::uint64_t{1} << 33;
  }
  return value;
}

// True when the last dotted part (ignoring one trailing dot) is a number,
// which makes the whole host an IPv4 address or a failure.
bool ends_in_number(std::string_view host) {
  if (!host.empty() && host.back() == '.') {
    if (host.size() == 1) return false;
    host.remove_suffix(1);
  }
  std::size_t dot = host.rfind('.');
  std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
  if (last.empty()) return false;
  bool digits = true;
  for (char c : last) digits = digits && is_digit(c);
  // An all-digit last label counts even when out of range, e.g. "a.999999999999", so such a host
  // fails as IPv4 instead of passing as a domain; hex forms such as "0x1f" count too.
  if (digits) return true;
  return parse_ipv4_number(last).has_value();
}

// Every part but the last must fit a byte, and the last fills the remaining bytes: "192.168.1" has
// three parts, the last must be below 2^16, giving 192<<24 + 168<<16 + 1, i.e. 192.168.0.1.
std::optional<std::uint32_t> parse_ipv4(std::string_view host) {
  std::uint64_t parts[4];
  int count = 0;
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  while (true) {
    std::size_t dot = host.find('.');
    // Checked before parsing the next part, so a fifth part fails even after four valid ones.
    if (count == 4) return std::nullopt;
    auto number = parse_ipv4_number(host.substr(0, dot));
    if (!number) return std::nullopt;
    parts[count++] = *number;
    if (dot == std::string_view::npos) break;
    host.remove_prefix(dot + 1);
  }
  for (int i = 0; i + 1 < count; ++i) {
    if (parts[i] > 255) return std::nullopt;
  }
  // With count parts the last covers 5 - count bytes: below 2^32 for one part, below 2^8 for four.
  if (parts[count - 1] >= (std::uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
  std::uint64_t address = parts[count - 1];
  for (int i = 0; i + 1 < count; ++i) address += parts[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(address);
}

// Reads the dotted-quad tail of an IPv6 literal into two pieces.
bool parse_ipv6_ipv4_tail(std::string_view in, std::size_t& p, std::array<std::uint16_t, 8>& a,
                          int& index) {
  if (index > 6) return false;
  int numbers_seen = 0;
  while (p < in.size()) {
    if (numbers_seen > 0) {
      if (in[p] != '.' || numbers_seen >= 4) return false;
      ++p;
    }
    if (p >= in.size() || !is_digit(in[p])) return false;
    int piece = -1;
    while (p < in.size() && is_digit(in[p])) {
      int digit = in[p] - '0';
      // A number starting with 0 may have no further digits, so "01" fails while "0" passes.
      if (piece == 0) return false;
      piece = piece < 0 ? digit : piece * 10 + digit;
      if (piece > 255) return false;
      ++p;
    }
    a[index] = static_cast<std::uint16_t>(a[index] * 0x100 + piece);
    ++numbers_seen;
    if (numbers_seen == 2 || numbers_seen == 4) ++index;
  }
  return numbers_seen == 4;
}

// compress records the piece index where "::" stood; pieces read after it are moved to the end
// once all input is read.
std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view in) {
  std::array<std::uint16_t, 8> a{};
  int index = 0;
  int compress = -1;
  std::size_t p = 0;
  // A leading colon must begin "::", which sets both index and compress to 1.
  if (p < in.size() && in[p] == ':') {
    if (in.size() < 2 || in[1] != ':') return std::nullopt;
    p += 2;
    compress = ++index;
  }
  while (p < in.size()) {
    if (index == 8) return std::nullopt;
    if (in[p] == ':') {
      if (compress >= 0) return std::nullopt;
      ++p;
      compress = ++index;
      continue;
    }
    int value = 0, length = 0;
    while (length < 4 && p < in.size() && hex_digit(in[p]) >= 0) {
      value = value * 16 + hex_digit(in[p]);
      ++p;
      ++length;
    }
    // A '.' after hex digits means they begin an IPv4 tail, so the position is rewound and they
    // are reread as decimal.
    if (p < in.size() && in[p] == '.') {
      if (length == 0) return std::nullopt;
      p -= length;
      if (!parse_ipv6_ipv4_tail(in, p, a, index)) return std::nullopt;
      break;
    }
    // A single colon needs more input after it: "1:" at the end fails, while "1::" reaches the
    // compression branch on the next pass.
    if (p < in.size() && in[p] == ':') {
      ++p;
      if (p >= in.size()) return std::nullopt;
    } else if (p < in.size()) {
      return std::nullopt;
    }
    a[index++] = static_cast<std::uint16_t>(value);
  }
  if (compress >= 0) {
    int swaps = index - compress;
    // Moves pieces read after compress to the end, zeros filling the gap: "1::2" ends with index 2
    // and compress 1, so a[1] swaps with a[7], giving 1:0:0:0:0:0:0:2.
    for (int i = 7; i != 0 && swaps > 0; --i, --swaps) std::swap(a[i], a[compress + swaps - 1]);
  } else if (index != 8) {
    return std::nullopt;
  }
  return a;
}

// Opened once on first use and shared; if opening fails it stays null and every domain needing
// IDNA mapping fails.
const UIDNA* uts46() {
  static const UIDNA* instance = [] {
    UErrorCode error = U_ZERO_ERROR;
    const UIDNA* idna =
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                            UIDNA_NONTRANSITIONAL_TO_UNICODE,
                        &error);
    return U_SUCCESS(error) ? idna : nullptr;
  }();
  return instance;
}

// ASCII domains are only lower-cased, punycode labels included: browsers
// do not validate xn-- labels they are given in ASCII form.
bool needs_idna(std::string_view domain) {
  for (char c : domain) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

std::optional<std::string> uts46_to_ascii(std::string_view domain) {
  const UIDNA* idna = uts46();
  if (idna == nullptr) return std::nullopt;
  // A first size guess; on overflow ICU reports the needed length and the single retry uses that
  // plus one.
  std::string out(domain.size() * 2 + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode error = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    int32_t length =
        uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                               static_cast<int32_t>(out.size()), &info, &error);
    if (error == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      out.assign(static_cast<std::size_t>(length) + 1, '\0');
      continue;
    }
    if (U_FAILURE(error)) return std::nullopt;
    // The URL parser runs UTS #46 with CheckHyphens and VerifyDnsLength off.
    constexpr uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                  UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                  UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    // Any other flagged error, such as a bidi or ContextJ violation, rejects the domain.
    if ((info.errors & ~kIgnored) != 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return std::nullopt;
}

// Non-special hosts stay nearly as written: only forbidden host bytes fail, '%' is allowed, and
// bytes outside printable ASCII are percent-encoded.
std::optional<Host> parse_opaque_host(std::string_view input, const char** reason) {
  for (char c : input) {
    if (is_forbidden_host(static_cast<unsigned char>(c))) {
      *reason = kInvalidHost;
      return std::nullopt;
    }
  }
  Host host;
  host.kind = input.empty() ? HostKind::kEmpty : HostKind::kOpaque;
  append_encoded(host.text, input, EncodeSet::kC0Control);
  return host;
}

}  // namespace

std::optional<std::string> to_ascii_domain(std::string_view domain) {
  std::string ascii;
  if (needs_idna(domain)) {
    auto mapped = uts46_to_ascii(domain);
    if (!mapped) return std::nullopt;
    ascii = std::move(*mapped);
  } else {
    ascii.assign(domain);
    ascii_lower_in_place(ascii);
  }
  if (ascii.empty()) return std::nullopt;
  for (char c : ascii) {
    if (is_forbidden_domain(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return ascii;
}

// Tries in order a bracketed IPv6 literal, an opaque host for non-special schemes, then a
// percent-decoded domain that becomes IPv4 when its last label is numeric; on failure reason is
// set.
std::optional<Host> parse_host(std::string_view input, bool special, const char** reason) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') {
      *reason = kInvalidIpv6;
      return std::nullopt;
    }
    auto pieces = parse_ipv6(input.substr(1, input.size() - 2));
    if (!pieces) {
      *reason = kInvalidIpv6;
      return std::nullopt;
    }
    Host host{HostKind::kIpv6, "[", 0, *pieces};
    host.text += serialize_ipv6(*pieces);
    host.text.push_back(']');
    return host;
  }
  if (!special) return parse_opaque_host(input, reason);
  // Lives outside the branch because input is repointed into it; e.g. "%45x.com" decodes to
  // "Ex.com" and is then lower-cased.
  std::string decoded;
  if (input.find('%') != std::string_view::npos) {
    decoded = percent_decode(input);
    input = decoded;
  }
  auto ascii = to_ascii_domain(input);
  if (!ascii) {
    *reason = kInvalidDomain;
    return std::nullopt;
  }
  // A numeric last label commits the host to IPv4, so "1.2.3.4.5" fails instead of becoming a
  // domain.
  if (ends_in_number(*ascii)) {
    auto address = parse_ipv4(*ascii);
    if (!address) {
      *reason = kInvalidIpv4;
      return std::nullopt;
    }
    return Host{HostKind::kIpv4, serialize_ipv4(*address), *address, {}};
  }
  Host host;
  host.kind = HostKind::kDomain;
  host.text = std::move(*ascii);
  return host;
}

std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xff);
    if (shift > 0) out.push_back('.');
  }
  return out;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& pieces) {
  // The first longest run of two or more zero pieces is written as "::".
  int compress = -1, best = 1;
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && pieces[j] == 0) ++j;
    // Strict > keeps the first of equal runs, and best starting at 1 leaves single zeros alone:
    // 1:0:0:2:0:0:0:3 becomes "1:0:0:2::3".
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j == i ? i + 1 : j;
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 8; ++i) {
    if (i == compress) {
      // At index 0 both colons are written here; elsewhere the previous piece already ended with
      // ':'. Skipping best - 1 plus the loop increment lands after the run.
      out += i == 0 ? "::" : ":";
      i += best - 1;
      continue;
    }
    std::uint16_t v = pieces[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      int d = (v >> shift) & 15;
      if (d != 0 || started || shift == 0) {
        out.push_back(kDigits[d]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
  return out;
}

// "file" yields 0 and every scheme not listed yields -1.
int special_default_port(std::string_view scheme) {
  switch (scheme.size()) {
    case 2: return scheme == "ws" ? 80 : -1;
    case 3: return scheme == "wss" ? 443 : scheme == "ftp" ? 21 : -1;
    case 4: return scheme == "http" ? 80 : scheme == "file" ? 0 : -1;
    case 5: return scheme == "https" ? 443 : -1;
    default: return -1;
  }
}

}  // namespace internal

}  // namespace quillon::url
