// The front-end build output compiled into the program: a table sorted by path, each entry
// Brotli-compressed, and the CSP source expression of the entry script bundle's SHA-256.
// Generated at build time from the built front end.
#pragma once

#include <cstddef>

namespace quillon::config {

struct EmbeddedAsset {
  const char* path;
  const char* mime;
  const char* encoding;
  const unsigned char* bytes;
  std::size_t size;
};

extern const EmbeddedAsset kEmbeddedAssets[];
extern const std::size_t kEmbeddedAssetCount;
extern const char kScriptBundlePath[];  // "/assets/index-....js"
extern const char kScriptBundleHash[];  // "'sha256-<base64>'"

}  // namespace quillon::config
