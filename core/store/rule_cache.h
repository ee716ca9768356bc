// The analysis rule cache: the front end's copy of its executable audit rules, kept as one
// encrypted file beside the database so that pages can be evaluated while the cloud service is
// out of reach. The payload is opaque text; it is encrypted with AES-256-GCM under a key that is
// drawn once per installation and kept in its own file.
//
// Files, all directly in the application data folder:
//   "seo-audit-rules.cache"      nonce (12 bytes) | ciphertext | tag (16 bytes); no associated data
//   ".seo-audit-rules.key"       the 32 raw key bytes, readable by the owner only
//   "…cache.tmp", "…key.tmp"     a new cache or key while it is written; renamed into place
// A reader sees the old or the new file, never a half-written one: each is written whole to its
// temporary, synced, then renamed over the old file.
//
// Thread rules: none of its own. The commands run on the event-loop thread one at a time, which
// is what keeps two saves from racing; nothing else in the core touches these files.
#pragma once

#include <cstddef>
#include <string>

#include "platform/base/result.h"
#include "platform/runtime/app_handle.h"

namespace quillon::store {

inline constexpr std::size_t kRuleCacheMaxPayloadBytes =
    4'194'304;  // 4 MiB; one byte more is refused
inline constexpr std::size_t kRuleCacheKeyBytes = 32;
inline constexpr std::size_t kRuleCacheNonceBytes = 12;
inline constexpr std::size_t kRuleCacheTagBytes = 16;
inline constexpr const char* kRuleCacheFileName = "seo-audit-rules.cache";
inline constexpr const char* kRuleCacheKeyFileName = ".seo-audit-rules.key";

struct RuleCachePaths {
  std::string key_file;
  std::string cache_file;
};

// Resolves the application data folder through the app handle (its error text unchanged),
// creates it with its parents ("Create rule cache directory: {OS text}") and joins the names.
Result<RuleCachePaths> seo_rule_cache_paths(const runtime::AppHandle& app);

// The installation's 32-byte key. A key file of any other length fails with "SEO rule cache key
// has an invalid length" and is left alone; a file that cannot be read is replaced by a fresh
// random key (mode 0600 whatever the umask), so a cache written under the old key no longer
// decrypts. Fails with "Write rule cache key: {}" or "Install rule cache key: {}".
Result<std::string> load_or_create_rule_cache_key(const std::string& key_path);

// The save_local_seo_rule_cache command: encrypts the payload under a fresh nonce and replaces
// the cache file. A payload above kRuleCacheMaxPayloadBytes is refused before anything on disk
// is touched; a failed save leaves the previous cache as it was.
Result<void> save_local_seo_rule_cache(const runtime::AppHandle& app, const std::string& payload);

// The load_local_seo_rule_cache command: the decrypted payload, or "" when there is no cache file
// (no key is read or created then) or it holds fewer than 13 bytes. Fails with "Read SEO rule
// cache: {}", "Decrypt SEO rule cache" (damaged file or another key) or "SEO rule cache is
// invalid UTF-8", besides the path and key failures.
Result<std::string> load_local_seo_rule_cache(const runtime::AppHandle& app);

}  // namespace quillon::store
