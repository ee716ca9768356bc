// Proxy diagnostics: one target URL fetched through each proxy of a list, one proxy after the
// other, reporting for each whether it answered, with the status and the time it took; with a
// project, each result is added to that project's proxy statistics (core/store/proxy_health.h).
//
// Every URL requested (the target and each redirect hop, at most 3 followed) passes the
// public-URL policy; each proxy's test has 12 seconds in all. Proxies appear only by their label,
// so no proxy user name or password reaches a result, a row or a message.
// Thread rules: diagnose_proxy_pool() blocks its calling thread on the network and takes LocalDb's
// lock only after the last test, for the inserts.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/database.h"
#include "core/store/proxy_health.h"
#include "platform/base/result.h"

namespace quillon::net {

inline constexpr std::chrono::milliseconds kProxyTestTimeout{12000};
inline constexpr int kProxyTestMaxRedirects = 3;

// The proxy URL as scheme, "://", host and, when given and not the scheme's default, ":" and the
// port; "invalid" stands for the host of a text that does not parse.
std::string proxy_label(std::string_view proxy_url);

// Fetches target_url (already checked by the caller) through proxy_url within `timeout`.
store::ProxyDiagnostic test_proxy(const std::string& proxy_url, const std::string& target_url,
                                  std::chrono::milliseconds timeout = kProxyTestTimeout);

// The command. Fails with the proxy list parser's message, "Add at least one HTTP(S), SOCKS5 or
// SOCKS5H proxy URL", "Enter a valid absolute diagnostic URL", the public-URL policy's message
// for the target, "Invalid proxy: {}" with the client's text, kPoisonedLockText, or the
// database's text when recording fails (results recorded before it stay). A blank project id
// records nothing.
Result<std::vector<store::ProxyDiagnostic>> diagnose_proxy_pool(store::LocalDb& db,
                                                                const std::string& project_id,
                                                                const std::string& proxy_urls,
                                                                const std::string& target_url);

}  // namespace quillon::net
