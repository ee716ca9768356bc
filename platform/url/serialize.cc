// Serialisation of a Url and its components.
#include <string>

#include "platform/url/url.h"
#include "platform/url/url_internal.h"

namespace quillon::url {

std::string Url::href() const {
  std::string out;
  // The capacity is an estimate: 16 extra bytes cover the fixed separators and a port of up to
  // five digits. A longer result only costs a reallocation.
  out.reserve(scheme_.size() + username_.size() + password_.size() + host_.size() + path_.size() +
              (query_ ? query_->size() + 1 : 0) + (fragment_ ? fragment_->size() + 1 : 0) + 16);
  out += scheme_;
  out.push_back(':');
  if (host_kind_ != HostKind::kNone) {
    out += "//";
    if (has_credentials()) {
      out += username_;
      if (!password_.empty()) {
        out.push_back(':');
        out += password_;
      }
      out.push_back('@');
    }
    out += host_;
    if (port_) {
      out.push_back(':');
      out += std::to_string(*port_);
    }
  } else if (!opaque_path_ && path_.size() > 1 && path_[0] == '/' && path_[1] == '/') {
    // Without this, "web+demo:/.//not-a-host/" would read back with a host.
    out += "/.";
  }
  // A hierarchical path_ is empty or starts with "/", so it follows the authority with no
  // separator.
  out += path_;
  // A query that is present but empty still writes "?", unlike search().
  if (query_) {
    out.push_back('?');
    out += *query_;
  }
  if (fragment_) {
    out.push_back('#');
    out += *fragment_;
  }
  return out;
}

std::string Url::host() const {
  if (host_kind_ == HostKind::kNone) return "";
  if (!port_) return host_;
  std::string out = host_;
  out.push_back(':');
  out += std::to_string(*port_);
  return out;
}

std::string Url::port() const { return port_ ? std::to_string(*port_) : std::string(); }

std::optional<std::uint16_t> Url::port_or_default() const {
  if (port_) return port_;
  int default_port = internal::special_default_port(scheme_);
  if (default_port > 0) return static_cast<std::uint16_t>(default_port);
  return std::nullopt;
}

std::string Url::search() const {
  if (!query_ || query_->empty()) return "";
  std::string out = "?";
  out += *query_;
  return out;
}

std::string Url::hash() const {
  if (!fragment_ || fragment_->empty()) return "";
  std::string out = "#";
  out += *fragment_;
  return out;
}

std::optional<std::string_view> Url::query() const {
  if (!query_) return std::nullopt;
  return std::string_view(*query_);
}

std::optional<std::string_view> Url::fragment() const {
  if (!fragment_) return std::nullopt;
  return std::string_view(*fragment_);
}

std::string Url::origin() const {
  if (scheme_ == "blob") {
    auto inner = parse(path_);
    if (inner.ok() && (inner->scheme_ == "http" || inner->scheme_ == "https"))
      return inner->origin();
    return "null";
  }
  if (!special_ || scheme_ == "file") return "null";
  std::string out = scheme_;
  out += "://";
  out += host_;
  if (port_) {
    out.push_back(':');
    out += std::to_string(*port_);
  }
  return out;
}

}  // namespace quillon::url
