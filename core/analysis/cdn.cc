/*
 * Names a delivery network by looking for header names that it adds and for words in the
 * lower-cased server header. Six providers are tested in a fixed order.
 */
#include "core/analysis/cdn.h"

#include <algorithm>

#include "platform/base/ascii.h"

namespace quillon::analysis {
namespace {

// The second argument must already be lower case, because only name's characters are folded.
bool name_is(std::string_view name, std::string_view lower) {
  return std::equal(name.begin(), name.end(), lower.begin(), lower.end(),
                    [](char a, char b) { return ascii_lower(a) == b; });
}

bool has(std::span<const Header> headers, std::string_view lower_name) {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const Header& h) { return name_is(h.first, lower_name); });
}

std::string server_text(std::span<const Header> headers) {
  const auto it = std::find_if(headers.begin(), headers.end(),
                               [](const Header& h) { return name_is(h.first, "server"); });
  if (it == headers.end()) return {};
  std::string text;
  text.reserve(it->second.size());
  for (const char ch : it->second) {
    const auto c = static_cast<unsigned char>(ch);
    // A single byte outside tab and printable ASCII discards the whole value, so server_has then
    // finds nothing.
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return {};
    text.push_back(ascii_lower(ch));
  }
  return text;
}

}  // namespace

std::string detect_cdn(std::span<const Header> headers) {
  const std::string server = server_text(headers);
  const auto server_has = [&](std::string_view word) {
    return server.find(word) != std::string::npos;
  };
  // The order settles overlaps: a response with both cf-ray and x-vercel-id is named Cloudflare.
  if (has(headers, "cf-ray") || server_has("cloudflare")) return "Cloudflare";
  if (has(headers, "x-vercel-id") || server_has("vercel")) return "Vercel";
  if (has(headers, "x-amz-cf-id") || server_has("cloudfront")) return "Amazon CloudFront";
  // Fastly and Akamai are recognised by headers only, never by the server text.
  if (has(headers, "x-fastly-request-id") || has(headers, "fastly-debug-digest")) return "Fastly";
  if (has(headers, "akamai-grn") || has(headers, "x-akamai-transformed")) return "Akamai";
  if (server_has("bunnycdn") || has(headers, "cdn-pullzone")) return "Bunny CDN";
  return {};
}

}  // namespace quillon::analysis
