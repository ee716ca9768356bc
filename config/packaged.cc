/*
 * Builds the shell's start-up context from build-time constants and macros, the generated asset
 * table and the compiled-in window icon. packaged_context assembles a new context, policy string
 * included, on each call.
 */
#include "config/packaged.h"

#include <string>

#include "config/embedded_assets.h"
#include "config/window_icon.h"

namespace quillon::config {
namespace {

// Origins of the cloud service's web site and API, fixed when the program is built.
constexpr const char* kCloudOrigin = QUILLON_CLOUD_ORIGIN;
constexpr const char* kApiOrigin = QUILLON_API_ORIGIN;

std::string content_security_policy() {
  const std::string connect = std::string("ipc: http://ipc.localhost http://localhost:18080 ") +
                              "http://127.0.0.1:18080 http://localhost:18081 " +
                              "http://127.0.0.1:18081 " + kCloudOrigin + " " + kApiOrigin;
  // Beside 'self', script-src allows only the hash source that asset_gen computed from the bundle
  // file.
  return "base-uri 'none'; connect-src " + connect +
         "; default-src 'self'; font-src 'self' data:; frame-ancestors 'none'; "
         "img-src 'self' asset: http://asset.localhost blob: data:; object-src 'none'; "
         "style-src 'self' 'unsafe-inline'; script-src 'self' " +
         kScriptBundleHash;
}

}  // namespace

quillon::shell::Context packaged_context() {
  quillon::shell::Context context;
  context.identifier = std::string(kIdentifier);
  context.product_name = std::string(kProductName);
  context.window_label = "main";
  context.window_title = "Quillon - AI Powered SEO Automation";
  context.width = 1440;
  context.height = 920;
  context.min_width = 1240;
  context.min_height = 900;
  context.resizable = true;
  context.csp = content_security_policy();
  context.icon_rgba = {kWindowIcon, kWindowIconBytes};
  context.icon_size = kWindowIconSize;
  context.version = std::string(kVersion);
  context.update_endpoint = QUILLON_UPDATE_ENDPOINT;
  context.update_public_key = QUILLON_UPDATE_PUBKEY;
  context.assets.reserve(kEmbeddedAssetCount);
  // One context entry per table entry, in the table's path order; each entry passes the pointer
  // and size of the static bytes.
  for (std::size_t i = 0; i < kEmbeddedAssetCount; ++i) {
    const EmbeddedAsset& asset = kEmbeddedAssets[i];
    context.assets.push_back({asset.path, asset.mime, asset.encoding, {asset.bytes, asset.size}});
  }
  return context;
}

}  // namespace quillon::config
