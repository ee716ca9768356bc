// The public-URL policy: the core fetches only public web destinations on the user's behalf.
//
// validate_public_url() accepts plain HTTP(S) URLs without embedded credentials whose host
// resolves only to public addresses. public_connect_guard() applies the same address test to
// the address an HTTP client actually connects to, so that a name which resolves to a public
// address at check time and to a private one at connect time is still refused.
// ALLOW_PRIVATE_OUTBOUND set to exactly "true" lifts the address test; it is read on every call.
// Both functions keep no state and block for the name lookup: run them on a blocking pool.
#pragma once

#include <string_view>

#include "platform/base/result.h"
#include "platform/http/address.h"
#include "platform/http/client.h"
#include "platform/url/url.h"

namespace quillon::net {

inline constexpr std::string_view kRefusedDestinationText =
    "Private, local and special-use destinations are not allowed";

// Success, or one of "Only HTTP(S) URLs are allowed", "URLs with embedded credentials are not
// allowed", "URL hostname is required", "URL port is required", "URL hostname could not be
// resolved", "Private, local and special-use destinations are not allowed". The host is
// resolved through resolver (the system resolver by default) on every call.
Result<void> validate_public_url(const url::Url& url);
Result<void> validate_public_url(const url::Url& url, const http::Resolver& resolver);
// The same for a URL text; a text that does not parse fails with the URL parser's message.
Result<void> validate_public_url(std::string_view url, const http::Resolver& resolver);

// True when the address is globally reachable: it lies in no block of the IPv4 and IPv6
// special-purpose address registries that is not, nor in multicast, nor in the deprecated
// site-local block. An IPv6 address that carries an IPv4 address it delivers to (IPv4-mapped,
// IPv4-compatible, NAT64 64:ff9b::/96, 6to4 2002::/16) is judged as that IPv4 address.
// validate_public_url() and public_connect_guard() both judge addresses by this one function.
bool is_public_address(const http::IpAddress& address);

// A connect guard for http::ClientOptions that refuses non-public addresses with the text
// above, unless ALLOW_PRIVATE_OUTBOUND is "true" when the connection is made.
http::ConnectGuard public_connect_guard();

}  // namespace quillon::net
