// The URL parser: one state machine over the input bytes, shared by parse()
// and the setters, which enter it at a given state ("state override") and
// stop at the end of their component.
//
// The machine works on UTF-8 bytes rather than code points. That is exact
// because every byte of a multi-byte sequence is percent-encoded by every
// encode set and is never a delimiter, and hosts are decoded as a whole.
#include "platform/url/url.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/ascii.h"
#include "platform/base/utf8.h"
#include "platform/url/url_internal.h"

namespace quillon::url {

using internal::EncodeSet;

// One value per parser state. As an override, kNone means a full parse from kSchemeStart; run()
// never enters it as a state.
enum class State : std::uint8_t {
  kNone,
  kSchemeStart,
  kScheme,
  kNoScheme,
  kSpecialRelativeOrAuthority,
  kPathOrAuthority,
  kRelative,
  kRelativeSlash,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kAuthority,
  kHost,
  kHostname,
  kPort,
  kFile,
  kFileSlash,
  kFileHost,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
};

namespace {

// at() returns this past either end of the input, so handlers see end of input as distinct from
// every byte value 0 to 255.
constexpr int kEof = -1;

// OR-ing 0x20 folds 'A'..'Z' onto 'a'..'z'. kEof stays -1 and fails the test.
bool is_alpha(int c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// "C|" counts as a drive letter as well as "C:"; path() rewrites the "|" to ":" for the first file
// segment.
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(static_cast<unsigned char>(s[0])) &&
         (s[1] == ':' || s[1] == '|');
}

// "c:/x" and "c:" qualify, but "c:x" does not: the drive letter must end the text or be followed
// by a slash, "?" or "#".
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// Only the first argument is lower-cased, so the second must already be lower-case.
bool equals_ci(std::string_view a, std::string_view lower_b) {
  if (a.size() != lower_b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != lower_b[i]) return false;
  }
  return true;
}

bool is_single_dot(std::string_view s) { return s == "." || equals_ci(s, "%2e"); }

// Percent-encoded dots count too: ".%2E" has length 4 and matches case-insensitively.
bool is_double_dot(std::string_view s) {
  switch (s.size()) {
    case 2: return s == "..";
    case 4: return equals_ci(s, ".%2e") || equals_ci(s, "%2e.");
    case 6: return equals_ci(s, "%2e%2e");
    default: return false;
  }
}

// Removes what the parser never sees: leading and trailing C0 controls and
// spaces (whole URLs only), every tab and newline, and ill-formed UTF-8.
std::string_view clean_input(std::string_view input, bool trim, std::string& storage) {
  // Bytes up to 0x20 are C0 controls and space. Setters pass trim=false and keep them.
  if (trim) {
    while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20)
      input.remove_prefix(1);
    while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20)
      input.remove_suffix(1);
  }
  bool has_controls = false, ascii = true;
  for (char c : input) {
    has_controls |= c == '\t' || c == '\n' || c == '\r';
    ascii &= static_cast<unsigned char>(c) < 0x80;
  }
  bool valid = ascii || is_valid_utf8(input);
  // Fast path: the returned view is the input itself. Otherwise it views storage, which the caller
  // must keep alive while it is used.
  if (!has_controls && valid) return input;
  storage.clear();
  for (char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') storage.push_back(c);
  }
  // Replacement runs after the controls are removed, on the copy.
  if (!valid) storage = internal::to_valid_utf8(storage);
  return storage;
}

}  // namespace

// Runs the state machine. Returns nullptr on success, else the reason.
class Parser {
 public:
  // The URL is filled in place; base may be null.
  Parser(std::string_view input, const Url* base, Url& url, State override)
      : in_(input), base_(base), url_(url), override_(override) {}

  const char* run();

 private:
  // Negative indices are legal because handlers step p_ back to re-read a byte (scheme() sets it
  // to -1).
  int at(std::ptrdiff_t i) const {
    return i >= 0 && i < static_cast<std::ptrdiff_t>(in_.size())
               ? static_cast<unsigned char>(in_[i])
               : kEof;
  }
  // The bytes after the current one; rest() includes the current one.
  std::string_view remaining() const {
    std::size_t next = static_cast<std::size_t>(p_ + 1);
    return next < in_.size() ? in_.substr(next) : std::string_view();
  }
  std::string_view rest() const {
    return p_ < static_cast<std::ptrdiff_t>(in_.size()) ? in_.substr(static_cast<std::size_t>(p_))
                                                        : std::string_view();
  }
  // A backslash acts as a slash only in special schemes.
  bool special_slash(int c) const { return c == '/' || (url_.special_ && c == '\\'); }
  bool is_override() const { return override_ != State::kNone; }
  // Stops the machine with a failure; reason follows "Invalid URL: ".
  bool failure(const char* reason) {
    failed_ = true;
    reason_ = reason;
    return false;
  }

  // special_ is recomputed whenever the scheme changes, because later states branch on it.
  void set_scheme(std::string_view scheme) {
    url_.scheme_.assign(scheme);
    url_.special_ = internal::is_special_scheme(url_.scheme_);
  }
  // The IP fields are copied with the text so ipv4_address() and ipv6_pieces() match host_kind.
  void copy_host(const Url& from) {
    url_.host_ = from.host_;
    url_.host_kind_ = from.host_kind_;
    url_.ipv4_ = from.ipv4_;
    url_.ipv6_ = from.ipv6_;
  }
  void copy_authority(const Url& from) {
    url_.username_ = from.username_;
    url_.password_ = from.password_;
    copy_host(from);
    url_.port_ = from.port_;
  }
  void set_host(internal::Host&& host) {
    url_.host_kind_ = host.kind;
    url_.host_ = std::move(host.text);
    url_.ipv4_ = host.ipv4;
    url_.ipv6_ = host.ipv6;
  }
  void set_empty_host() {
    url_.host_kind_ = HostKind::kEmpty;
    url_.host_.clear();
  }
  // Drops the last segment: "/a/b" becomes "/a", "/a" becomes "", and "" stays "". A file path
  // that is just a drive, like "/C:", is kept.
  void shorten_path() {
    std::string& path = url_.path_;
    if (url_.scheme_ == "file" && path.size() == 3 && path[0] == '/' &&
        is_alpha(static_cast<unsigned char>(path[1])) && path[2] == ':') {
      return;
    }
    std::size_t slash = path.rfind('/');
    if (slash != std::string::npos) path.resize(slash);
  }
  // The query or fragment starts here, empty, and the machine reads it next.
  void start_query() {
    // emplace makes the query present but empty, so "a?" gives query "" rather than nullopt.
    url_.query_.emplace();
    state_ = State::kQuery;
  }
  void start_fragment() {
    url_.fragment_.emplace();
    state_ = State::kFragment;
  }
  // Parses buffer_ as the URL's host and empties the buffer; false (with reason_) when the
  // buffer holds no valid host.
  bool take_host() {
    // parse_host writes the reason into reason_; failure() then re-stores that same pointer and
    // sets failed_.
    auto host = internal::parse_host(buffer_, url_.special_, &reason_);
    if (!host) return failure(reason_);
    set_host(std::move(*host));
    buffer_.clear();
    return true;
  }
  // Takes the base's path and query. A "?" or "#" then starts that component and the end
  // finishes the URL; any other character drops the query and returns true, leaving the
  // caller to go on with the path.
  bool take_base_path_and_query(int c) {
    // A false return only makes the calling handler return; it is not a failure.
    url_.path_ = base_->path_;
    url_.query_ = base_->query_;
    if (c == '?') {
      start_query();
      return false;
    }
    if (c == '#') {
      start_fragment();
      return false;
    }
    // At end of input, the URL is the base minus its fragment, as with an empty relative input.
    if (c == kEof) return false;
    url_.query_.reset();
    return true;
  }

  // Each returns false to stop with reason_ set (nullptr: a quiet stop).
  bool scheme_start(int c);
  bool scheme(int c);
  bool no_scheme(int c);
  void relative(int c);
  void relative_slash(int c);
  bool authority(int c);
  bool host(int c);
  bool port(int c);
  void file(int c);
  void file_slash(int c);
  bool file_host(int c);
  bool path_start(int c);
  void path(int c);
  void opaque_path(int c);
  void query();

  std::string_view in_;
  const Url* base_;
  Url& url_;
  State override_;
  State state_ = State::kSchemeStart;
  // Signed so it can sit at -1 before the first byte.
  std::ptrdiff_t p_ = 0;
  // Collects, in turn, the scheme, authority text, host, port digits and each path segment. Each
  // state clears it before the next one uses it.
  std::string buffer_;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  // Set once the first ":" in the userinfo has split off the username; later colons go to the
  // password.
  bool password_token_seen_ = false;
  const char* reason_ = nullptr;
  // Distinguishes a failure from a quiet stop, since both end with a false return.
  bool failed_ = false;
};

const char* Parser::run() {
  if (is_override()) state_ = override_;
  for (;; ++p_) {
    int c = at(p_);
    bool go_on = true;
    switch (state_) {
      case State::kNone: break;
      case State::kSchemeStart: go_on = scheme_start(c); break;
      case State::kScheme: go_on = scheme(c); break;
      case State::kNoScheme: go_on = no_scheme(c); break;
      case State::kSpecialRelativeOrAuthority:
        if (c == '/' && !remaining().empty() && remaining()[0] == '/') {
          state_ = State::kSpecialAuthorityIgnoreSlashes;
          ++p_;
        } else {
          state_ = State::kRelative;
          --p_;
        }
        break;
      case State::kPathOrAuthority:
        if (c == '/') {
          state_ = State::kAuthority;
        } else {
          state_ = State::kPath;
          --p_;
        }
        break;
      case State::kRelative: relative(c); break;
      case State::kRelativeSlash: relative_slash(c); break;
      case State::kSpecialAuthoritySlashes:
        // The slashes are optional: "http:example.com" still reaches the authority, and the next
        // state skips any mix of "/" and "\".
        state_ = State::kSpecialAuthorityIgnoreSlashes;
        if (c == '/' && !remaining().empty() && remaining()[0] == '/') {
          ++p_;
        } else {
          --p_;
        }
        break;
      case State::kSpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state_ = State::kAuthority;
          --p_;
        }
        break;
      case State::kAuthority: go_on = authority(c); break;
      case State::kHost:
      case State::kHostname: go_on = host(c); break;
      case State::kPort: go_on = port(c); break;
      case State::kFile: file(c); break;
      case State::kFileSlash: file_slash(c); break;
      case State::kFileHost: go_on = file_host(c); break;
      case State::kPathStart: go_on = path_start(c); break;
      case State::kPath: path(c); break;
      case State::kOpaquePath: opaque_path(c); break;
      case State::kQuery: query(); break;
      case State::kFragment:
        // The fragment runs to the end of the input: encode it in one go.
        if (c != kEof) {
          // set_prefixed has already emplaced the fragment for setters. Setting p_ to the size
          // ends the loop without another kEof pass.
          if (!url_.fragment_) url_.fragment_.emplace();
          internal::append_encoded(*url_.fragment_, rest(), EncodeSet::kFragment);
          p_ = static_cast<std::ptrdiff_t>(in_.size());
        }
        break;
    }
    // A false return with failed_ unset is a quiet stop, such as a setter finishing or rejecting
    // its value.
    if (!go_on) return failed_ ? reason_ : nullptr;
    if (p_ >= static_cast<std::ptrdiff_t>(in_.size())) break;
  }
  return nullptr;
}

bool Parser::scheme_start(int c) {
  if (is_alpha(c)) {
    buffer_.push_back(ascii_lower(static_cast<char>(c)));
    state_ = State::kScheme;
    return true;
  }
  if (!is_override()) {
    state_ = State::kNoScheme;
    --p_;
    return true;
  }
  // Setters reject a protocol that does not start with a letter; a full parse retries the input as
  // schemeless.
  return failure("invalid scheme");
}

bool Parser::scheme(int c) {
  if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
    buffer_.push_back(ascii_lower(static_cast<char>(c)));
    return true;
  }
  if (c == ':') {
    if (is_override()) {
      bool buffer_special = internal::is_special_scheme(buffer_);
      // A setter refuses to change special-ness, to switch to file with credentials or a port, or
      // to leave file with an empty host. The scheme is not yet written, so the URL stays
      // unchanged.
      if (url_.special_ != buffer_special) return false;
      if ((url_.has_credentials() || url_.port_) && buffer_ == "file") return false;
      if (url_.scheme_ == "file" && url_.host_kind_ == HostKind::kEmpty) return false;
    }
    set_scheme(buffer_);
    if (is_override()) {
      int default_port = internal::special_default_port(url_.scheme_);
      if (url_.port_ && default_port > 0 && *url_.port_ == default_port) url_.port_.reset();
      return false;
    }
    buffer_.clear();
    if (url_.scheme_ == "file") {
      state_ = State::kFile;
    } else if (url_.special_ && base_ != nullptr && base_->scheme_ == url_.scheme_) {
      state_ = State::kSpecialRelativeOrAuthority;
    } else if (url_.special_) {
      state_ = State::kSpecialAuthoritySlashes;
    } else if (!remaining().empty() && remaining()[0] == '/') {
      state_ = State::kPathOrAuthority;
      ++p_;
    } else {
      // An opaque path, as in "mailto:x".
      url_.path_.clear();
      url_.opaque_path_ = true;
      state_ = State::kOpaquePath;
    }
    return true;
  }
  if (!is_override()) {
    buffer_.clear();
    state_ = State::kNoScheme;
    // For "foo/bar" the "/" is not a scheme byte. The buffer is dropped and the loop's increment
    // restarts at the first byte in kNoScheme.
    p_ = -1;
    return true;
  }
  return failure("invalid scheme");
}

bool Parser::no_scheme(int c) {
  if (base_ == nullptr) {
    return failure("missing scheme");
  }
  // Against an opaque base such as "mailto:x", only a fragment-only input like "#y" resolves.
  if (base_->opaque_path_) {
    if (c != '#') {
      return failure("relative URL against a base without a hierarchical path");
    }
    set_scheme(base_->scheme_);
    url_.path_ = base_->path_;
    url_.opaque_path_ = true;
    url_.query_ = base_->query_;
    start_fragment();
    return true;
  }
  state_ = base_->scheme_ != "file" ? State::kRelative : State::kFile;
  --p_;
  return true;
}

void Parser::relative(int c) {
  set_scheme(base_->scheme_);
  if (c == '/' || (url_.special_ && c == '\\')) {
    state_ = State::kRelativeSlash;
    return;
  }
  // A path-relative input replaces the base's last segment. For base path "/a/b" and input "c",
  // the path shortens to "/a" and path() then appends "/c".
  copy_authority(*base_);
  if (!take_base_path_and_query(c)) return;
  shorten_path();
  state_ = State::kPath;
  --p_;
}

void Parser::relative_slash(int c) {
  if (url_.special_ && (c == '/' || c == '\\')) {
    state_ = State::kSpecialAuthorityIgnoreSlashes;
  } else if (c == '/') {
    state_ = State::kAuthority;
  } else {
    // A single "/" keeps the base's authority but starts the path afresh.
    copy_authority(*base_);
    state_ = State::kPath;
    --p_;
  }
}

bool Parser::authority(int c) {
  // This scan runs on the first byte only. Once an "@" is seen, the authority is read byte by
  // byte.
  if (!at_sign_seen_ && buffer_.empty()) {
    // Without an "@" before the end of the authority there are no
    // credentials: hand the whole authority to the host state at once.
    std::size_t i = static_cast<std::size_t>(p_);
    for (; i < in_.size(); ++i) {
      char d = in_[i];
      if (d == '@' || d == '/' || d == '?' || d == '#' || (d == '\\' && url_.special_)) break;
    }
    if (i == in_.size() || in_[i] != '@') {
      state_ = State::kHost;
      --p_;
      return true;
    }
  }
  if (c == '@') {
    // A later "@" belongs to the userinfo. For "a@b@host", the username gets "a" and then "%40b".
    if (at_sign_seen_) buffer_.insert(0, "%40");
    at_sign_seen_ = true;
    std::string_view buffer = buffer_;
    if (!password_token_seen_) {
      std::size_t colon = buffer.find(':');
      internal::append_encoded(url_.username_, buffer.substr(0, colon), EncodeSet::kUserinfo);
      if (colon != std::string_view::npos) {
        password_token_seen_ = true;
        buffer.remove_prefix(colon + 1);
      } else {
        buffer = {};
      }
    }
    internal::append_encoded(url_.password_, buffer, EncodeSet::kUserinfo);
    buffer_.clear();
    return true;
  }
  if (c == kEof || special_slash(c) || c == '?' || c == '#') {
    if (at_sign_seen_ && buffer_.empty()) {
      return failure("missing host");
    }
    // Rewinds to the first buffered byte so host() re-reads it. With buffer "host" at "/", p_
    // moves back five and the increment lands on "h".
    p_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
    buffer_.clear();
    state_ = State::kHost;
    return true;
  }
  buffer_.push_back(static_cast<char>(c));
  return true;
}

bool Parser::host(int c) {
  if (is_override() && url_.scheme_ == "file") {
    --p_;
    state_ = State::kFileHost;
    return true;
  }
  if (c == ':' && !inside_brackets_) {
    // The hostname setter accepts no port.
    if (buffer_.empty() || override_ == State::kHostname) {
      return failure("missing host");
    }
    if (!take_host()) return false;
    state_ = State::kPort;
    return true;
  }
  if (c == kEof || special_slash(c) || c == '?' || c == '#') {
    --p_;
    if (url_.special_ && buffer_.empty()) {
      return failure("missing host");
    }
    // A setter cannot empty the host of a URL that has credentials or a port.
    if (is_override() && buffer_.empty() && (url_.has_credentials() || url_.port_)) return false;
    if (!take_host()) return false;
    state_ = State::kPathStart;
    // A setter stops once the host is taken, leaving the path alone.
    return !is_override();
  }
  // Inside brackets, colons belong to the IPv6 address instead of starting a port.
  if (c == '[') inside_brackets_ = true;
  if (c == ']') inside_brackets_ = false;
  buffer_.push_back(static_cast<char>(c));
  // Ordinary bytes up to the next character that matters to this state.
  std::size_t i = static_cast<std::size_t>(p_) + 1;
  std::size_t start = i;
  for (; i < in_.size(); ++i) {
    char d = in_[i];
    if (d == ':' || d == '/' || d == '?' || d == '#' || d == '\\' || d == '[' || d == ']') break;
  }
  buffer_.append(in_.data() + start, i - start);
  // The loop's increment lands on the delimiter, which is handled in the next pass.
  p_ = static_cast<std::ptrdiff_t>(i) - 1;
  return true;
}

bool Parser::port(int c) {
  if (is_digit(c)) {
    buffer_.push_back(static_cast<char>(c));
    return true;
  }
  if (c == kEof || special_slash(c) || c == '?' || c == '#' || is_override()) {
    if (!buffer_.empty()) {
      std::uint32_t value = 0;
      for (char d : buffer_) {
        value = value * 10 + static_cast<std::uint32_t>(d - '0');
        // Checked per digit, so the uint32 never overflows however long the digits run; "65536"
        // fails on its last digit.
        if (value > 65535) {
          return failure("invalid port");
        }
      }
      int default_port = internal::special_default_port(url_.scheme_);
      if (default_port > 0 && static_cast<int>(value) == default_port) {
        url_.port_.reset();
      } else {
        url_.port_ = static_cast<std::uint16_t>(value);
      }
      buffer_.clear();
    }
    if (is_override()) return false;
    state_ = State::kPathStart;
    --p_;
    return true;
  }
  return failure("invalid port");
}

void Parser::file(int c) {
  set_scheme("file");
  // A file URL's host starts empty; kFileHost or the base may replace it.
  set_empty_host();
  if (c == '/' || c == '\\') {
    state_ = State::kFileSlash;
    return;
  }
  if (base_ == nullptr || base_->scheme_ != "file") {
    state_ = State::kPath;
    --p_;
    return;
  }
  copy_host(*base_);
  if (!take_base_path_and_query(c)) return;
  if (!starts_with_windows_drive_letter(rest())) {
    shorten_path();
  } else {
    url_.path_.clear();
  }
  state_ = State::kPath;
  --p_;
}

void Parser::file_slash(int c) {
  if (c == '/' || c == '\\') {
    state_ = State::kFileHost;
    return;
  }
  if (base_ != nullptr && base_->scheme_ == "file") {
    copy_host(*base_);
    const std::string& base_path = base_->path_;
    bool base_starts_with_drive = base_path.size() >= 3 && base_path[0] == '/' &&
                                  is_alpha(static_cast<unsigned char>(base_path[1])) &&
                                  base_path[2] == ':' &&
                                  (base_path.size() == 3 || base_path[3] == '/');
    // "/x" against a base with path "/C:/a" keeps the drive, so the path begins "/C:".
    if (!starts_with_windows_drive_letter(rest()) && base_starts_with_drive) {
      url_.path_.append(base_path, 0, 3);
    }
  }
  state_ = State::kPath;
  --p_;
}

bool Parser::file_host(int c) {
  if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
    --p_;
    if (!is_override() && is_windows_drive_letter(buffer_)) {
      // The drive letter stays in the buffer and becomes the first segment.
      state_ = State::kPath;
      return true;
    }
    if (buffer_.empty()) {
      set_empty_host();
      if (is_override()) return false;
      state_ = State::kPathStart;
      return true;
    }
    auto host = internal::parse_host(buffer_, true, &reason_);
    if (!host) return failure(reason_);
    // "localhost" as a file host is stored as the empty host.
    if (host->text == "localhost") {
      set_empty_host();
    } else {
      set_host(std::move(*host));
    }
    if (is_override()) return false;
    buffer_.clear();
    state_ = State::kPathStart;
    return true;
  }
  buffer_.push_back(static_cast<char>(c));
  return true;
}

bool Parser::path_start(int c) {
  // Special URLs always get a path, consuming one leading slash or backslash.
  if (url_.special_) {
    state_ = State::kPath;
    if (c != '/' && c != '\\') --p_;
  } else if (!is_override() && c == '?') {
    start_query();
  } else if (!is_override() && c == '#') {
    start_fragment();
  } else if (c != kEof) {
    state_ = State::kPath;
    if (c != '/') --p_;
  } else if (is_override() && url_.host_kind_ == HostKind::kNone) {
    url_.path_.push_back('/');
  }
  return true;
}

void Parser::path(int c) {
  bool slash = special_slash(c);
  // At each segment's end, ".." pops a segment and "." adds none. Unless a slash follows, a "/" is
  // still appended. For "/a/b/..", "a" and "b" build "/a/b", then ".." at the end gives "/a/"
  // ("/a" plus "/").
  if (c == kEof || slash || (!is_override() && (c == '?' || c == '#'))) {
    if (is_double_dot(buffer_)) {
      shorten_path();
      if (!slash) url_.path_.push_back('/');
    } else if (is_single_dot(buffer_)) {
      if (!slash) url_.path_.push_back('/');
    } else {
      if (url_.scheme_ == "file" && url_.path_.empty() && is_windows_drive_letter(buffer_)) {
        // Only the first segment of a file path has its "|" rewritten, turning "C|" into "C:".
        buffer_[1] = ':';
      }
      url_.path_.push_back('/');
      url_.path_ += buffer_;
    }
    buffer_.clear();
    if (c == '?') {
      start_query();
    } else if (c == '#') {
      start_fragment();
    }
    return;
  }
  // The segment runs to the next slash (or "?"/"#" outside setters).
  std::size_t i = static_cast<std::size_t>(p_);
  for (; i < in_.size(); ++i) {
    char d = in_[i];
    if (d == '/' || (d == '\\' && url_.special_) || (!is_override() && (d == '?' || d == '#')))
      break;
  }
  // The whole segment is encoded in one call. p_ stops just before the delimiter so the next pass
  // sees it.
  internal::append_encoded(buffer_, in_.substr(static_cast<std::size_t>(p_), i - p_),
                           EncodeSet::kPath);
  p_ = static_cast<std::ptrdiff_t>(i) - 1;
}

void Parser::opaque_path(int c) {
  if (c == '?') {
    start_query();
  } else if (c == '#') {
    start_fragment();
  } else if (c == ' ') {
    std::string_view next = remaining();
    bool before_delimiter = !next.empty() && (next[0] == '?' || next[0] == '#');
    // A space is written as "%20" only when "?" or "#" follows it.
    url_.path_ += before_delimiter ? "%20" : " ";
  } else if (c != kEof) {
    char one = static_cast<char>(c);
    internal::append_encoded(url_.path_, std::string_view(&one, 1), EncodeSet::kC0Control);
  }
}

void Parser::query() {
  // The query runs to the next "#" (or the end when a setter gives it):
  // encode that whole stretch at once.
  std::string_view text = rest();
  // Setters pass only the query, so a "#" there is encoded as data instead of starting a fragment.
  std::size_t end = is_override() ? std::string_view::npos : text.find('#');
  std::string_view part = text.substr(0, end);
  if (!url_.query_) url_.query_.emplace();
  internal::append_encoded(*url_.query_, part,
                           url_.special_ ? EncodeSet::kSpecialQuery : EncodeSet::kQuery);
  // p_ now rests on the "#" or the end. After start_fragment, the loop's increment moves past the
  // "#".
  p_ += static_cast<std::ptrdiff_t>(part.size());
  if (at(p_) == '#') {
    start_fragment();
  }
}

Result<Url> Url::parse(std::string_view input, const Url* base) {
  std::string storage;
  std::string_view cleaned = clean_input(input, true, storage);
  Url url;
  // The path is never longer than... the cleaned input is only a starting capacity; encoding may
  // still grow it.
  url.path_.reserve(cleaned.size());
  const char* reason = Parser(cleaned, base, url, State::kNone).run();
  if (reason != nullptr) return fail(std::string("Invalid URL: ") + reason);
  return url;
}

Result<Url> Url::parse(std::string_view input, std::string_view base) {
  auto parsed_base = parse(base);
  if (!parsed_base.ok()) {
    // sizeof("Invalid URL: ") - 1 is 13, the length of the prefix, which is replaced by "Invalid
    // base URL: ".
    return fail("Invalid base URL: " + parsed_base.error().substr(sizeof("Invalid URL: ") - 1));
  }
  return parse(input, &parsed_base.value());
}

// Builds the whole Url and discards it.
bool Url::can_parse(std::string_view input, const Url* base) { return parse(input, base).ok(); }

namespace {

// Runs the parser over a setter's value from `state` on, as the setters of the URL
// standard do: tabs and newlines removed, ill-formed UTF-8 replaced, leading and trailing
// spaces kept. Setters report no failure.
void run_setter(Url& url, std::string_view value, State state) {
  std::string storage;
  (void)Parser(clean_input(value, false, storage), nullptr, url, state).run();
}

// The username and password setters: the whole value, percent-encoded.
void set_userinfo(std::string& part, std::string_view value) {
  std::string storage;
  // value is rebound to storage, so storage must outlive its use below.
  if (!is_valid_utf8(value)) value = storage = internal::to_valid_utf8(value);
  part.clear();
  internal::append_encoded(part, value, EncodeSet::kUserinfo);
}

// The search and hash setters: empty removes the component; otherwise one leading
// `prefix` is dropped and the rest parsed into a fresh component.
void set_prefixed(Url& url, std::optional<std::string>& component, std::string_view value,
                  char prefix, State state) {
  if (value.empty()) {
    component.reset();
    return;
  }
  if (value.front() == prefix) value.remove_prefix(1);
  component.emplace();
  run_setter(url, value, state);
}

bool cannot_have_credentials_or_port(const Url& url) {
  return url.host_kind() == HostKind::kNone || url.host_kind() == HostKind::kEmpty ||
         url.scheme() == "file";
}

}  // namespace

Result<void> Url::set_href(std::string_view value) {
  // Parsing into a separate Url first means a failure leaves this one untouched.
  auto parsed = parse(value);
  if (!parsed.ok()) return fail(parsed.error());
  *this = std::move(parsed).value();
  return ok_result();
}

void Url::set_protocol(std::string_view value) {
  // The ":" ends the scheme state. Any text after the first colon is ignored, so "https:" works
  // too.
  std::string with_colon(value);
  with_colon.push_back(':');
  run_setter(*this, with_colon, State::kSchemeStart);
}

void Url::set_username(std::string_view value) {
  if (!cannot_have_credentials_or_port(*this)) set_userinfo(username_, value);
}

void Url::set_password(std::string_view value) {
  if (!cannot_have_credentials_or_port(*this)) set_userinfo(password_, value);
}

void Url::set_host(std::string_view value) {
  // URLs with an opaque path ignore host changes.
  if (!opaque_path_) run_setter(*this, value, State::kHost);
}

void Url::set_hostname(std::string_view value) {
  if (!opaque_path_) run_setter(*this, value, State::kHostname);
}

void Url::set_port(std::string_view value) {
  if (cannot_have_credentials_or_port(*this)) return;
  // An empty value removes the port.
  if (value.empty()) {
    port_.reset();
  } else {
    run_setter(*this, value, State::kPort);
  }
}

void Url::set_pathname(std::string_view value) {
  if (opaque_path_) return;
  // The old path is cleared; path_start() and path() rebuild it, adding the leading slash.
  path_.clear();
  run_setter(*this, value, State::kPathStart);
}

void Url::set_search(std::string_view value) {
  set_prefixed(*this, query_, value, '?', State::kQuery);
}

void Url::set_hash(std::string_view value) {
  set_prefixed(*this, fragment_, value, '#', State::kFragment);
}

}  // namespace quillon::url
