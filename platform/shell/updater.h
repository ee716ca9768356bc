// The in-app updater: reads the update manifest, downloads the offered package and puts it in
// place of the running executable once its minisign signature verifies against the packaged key.
//
// Manifest (JSON, UTF-8), served at the one endpoint of the build:
//   {"version": "0.2.0",                 semantic version of the offered build
//    "pub_date": "2026-09-01T12:00:00Z", optional, shown as the update's date
//    "notes": "…",                       optional release notes
//    "platforms": {"linux-x86_64": {"url": "https://…/quillon",
//                                   "signature": "<Base64 of the .minisig file's text>"}}}
// The package is the new executable itself. An answer of 204 means there is no update.
// Addresses (endpoint and package) must be https, or http on a loopback host (the stand-in).
//
// Threads: every function here blocks on the network and must not run on the event-loop thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace quillon::shell {

struct UpdateChannel {
  std::string endpoint;         // the manifest's address
  std::string public_key_text;  // the minisign public key file's text
  std::string current_version;  // "0.1.0"
  std::string executable;       // the file an update replaces
};

struct UpdateOffer {
  std::string version;
  std::string date;
  std::string notes;
  std::string url;
  std::string signature_text;  // the .minisig text, decoded from the manifest's Base64
  std::string raw_json;        // the manifest as served
};

// The largest package accepted; a larger one is refused before or while it downloads.
inline constexpr std::uint64_t kMaxUpdateBytes = 512ull << 20;

// Reads a manifest. Fails with a text naming the missing or malformed field.
Result<UpdateOffer> read_update_manifest(std::string_view json);

// <0, 0, >0 as version a is older than, equal to or newer than b ("1.2.3", a pre-release such as
// "1.2.3-beta.1" before its release). nullopt when either does not parse.
std::optional<int> compare_versions(std::string_view a, std::string_view b);

// True for https addresses and http ones on 127.0.0.1, localhost or [::1].
bool update_address_allowed(std::string_view url);

// The offer when the manifest names a version newer than the current one, nullopt otherwise.
Result<std::optional<UpdateOffer>> check_for_update(const UpdateChannel& channel,
                                                    std::chrono::milliseconds timeout);

// Download progress: "Started" with the announced length (nullopt when the server sent none),
// "Progress" with the bytes received since the last report, then "Finished".
struct UpdateProgress {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::uint64_t chunk_length)> progress;
  std::function<void()> finished;
};

// Downloads the package beside the executable, verifies its signature and only then renames it
// over the executable (mode of the old file, synced first). On any failure the executable is
// left byte for byte as it was and the temporary file is removed. An executable this process
// may not replace (one the package manager installed, or not writable) fails before anything
// is downloaded, with a text pointing to the system's package manager.
Result<void> download_and_install(const UpdateChannel& channel, const UpdateOffer& offer,
                                  const UpdateProgress& progress,
                                  std::uint64_t max_bytes = kMaxUpdateBytes);

}  // namespace quillon::shell
