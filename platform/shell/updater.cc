/*
 * Checks for and installs updates of the running executable over libcurl, with every address
 * passing update_address_allowed first. check_for_update fetches the manifest into a capped
 * string, parses it with read_update_manifest and keeps it only when compare_versions finds it
 * newer. download_and_install refuses early when the executable cannot be replaced, then streams
 * the package into a temporary file beside the executable through the Download state, reporting
 * progress. install then syncs that file, verifies its minisign signature against the channel's
 * key and only then renames it over the executable.
 */
#include "platform/shell/updater.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "platform/shell/minisign.h"

namespace quillon::shell {
namespace {

// A manifest body past 1 MiB makes append_capped refuse the chunk, which ends the transfer with a
// curl write error.
constexpr std::uint64_t kMaxManifestBytes = 1 << 20;
constexpr long kMaxRedirects = 5;
// Progress reports come at most once per 50 ms, except the forced one after the transfer ends.
constexpr auto kProgressEvery = std::chrono::milliseconds(50);

struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

using Curl = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

Curl make_curl(const std::string& url, std::chrono::milliseconds timeout) {
  // The function-local static runs curl_global_init once, on the first make_curl call, and C++
  // makes that initialisation thread-safe.
  static CurlGlobal global;
  Curl curl(curl_easy_init(), &curl_easy_cleanup);
  // A failed curl_easy_init yields a null handle; both callers check it and fail with their own
  // text.
  if (!curl) return curl;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect may move to a mirror, never down to plain http.
  curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, kMaxRedirects);
  // Keeps libcurl from using signals, which a multi-threaded process needs.
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, "Quillon updater");
  // Loopback hosts, the only plain-http hosts update_address_allowed admits, are never sent
  // through a proxy.
  curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
  // A zero timeout sets no overall limit; the download passes zero and relies on its low-speed
  // limit instead.
  if (timeout.count() > 0) curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, long(timeout.count()));
  return curl;
}

// An empty view stands for a missing key and for a non-string value alike. The view points into
// `object`, so callers copy it at once.
std::string_view text_of(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get_ref<const std::string&>()
                                                     : std::string_view();
}

// Numbers of "1.2.3" and its pre-release part ("beta.1", empty for a release).
struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre;
};

std::optional<Version> parse_version(std::string_view text) {
  if (!text.empty() && (text[0] == 'v' || text[0] == 'V')) text.remove_prefix(1);
  const size_t plus = text.find('+');
  if (plus != std::string_view::npos) text = text.substr(0, plus);
  Version version;
  const size_t dash = text.find('-');
  if (dash != std::string_view::npos) {
    version.pre = std::string(text.substr(dash + 1));
    text = text.substr(0, dash);
    if (version.pre.empty()) return std::nullopt;
  }
  std::uint64_t* parts[] = {&version.major, &version.minor, &version.patch};
  for (int i = 0; i < 3; ++i) {
    // The patch number spans the rest of the text, so anything after it that is not a digit fails
    // the full-length check below.
    const size_t dot = i < 2 ? text.find('.') : text.size();
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    const std::string_view number = text.substr(0, dot);
    const auto [end, error] =
        std::from_chars(number.data(), number.data() + number.size(), *parts[i]);
    if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
    text = i < 2 ? text.substr(dot + 1) : std::string_view();
  }
  return version;
}

// Returning fewer bytes than offered tells libcurl to abort the transfer.
size_t append_capped(char* data, size_t size, size_t count, void* target) {
  auto* body = static_cast<std::string*>(target);
  if (body->size() + size * count > kMaxManifestBytes) return 0;
  body->append(data, size * count);
  return size * count;
}

// Where a download writes: the temporary file, the running total and the progress reports.
struct Download {
  int fd = -1;
  CURL* curl = nullptr;
  std::uint64_t max_bytes = 0;
  std::uint64_t received = 0;
  // Bytes received since the last progress report; report() sends them and resets this to zero.
  std::uint64_t unreported = 0;
  bool started = false;
  // Set by write_download when a chunk would cross max_bytes, so the error text can name the size
  // limit.
  bool too_large = false;
  std::string write_error;
  std::chrono::steady_clock::time_point last_report;
  const UpdateProgress* progress = nullptr;

  // Runs at the first chunk and again after a successful transfer, so an empty body still reports
  // Started, once. A length of -1 means no Content-Length and becomes nullopt.
  void start() {
    if (started) return;
    started = true;
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (progress->started) {
      progress->started(length >= 0 ? std::optional<std::uint64_t>(std::uint64_t(length))
                                    : std::nullopt);
    }
  }
  // Example: 16 KiB chunks arriving every 10 ms give roughly one report per 50 ms covering about
  // 80 KiB; a forced call sends whatever remains.
  void report(bool force) {
    const auto now = std::chrono::steady_clock::now();
    if (unreported == 0 || (!force && now - last_report < kProgressEvery)) return;
    if (progress->progress) progress->progress(unreported);
    unreported = 0;
    last_report = now;
  }
};

size_t write_download(char* data, size_t size, size_t count, void* target) {
  auto* download = static_cast<Download*>(target);
  const size_t bytes = size * count;
  download->start();
  // Checking before writing keeps the file from ever holding more than max_bytes, even when the
  // server announced no length.
  if (download->received + bytes > download->max_bytes) {
    download->too_large = true;
    return 0;
  }
  // Loops over partial writes and retries after EINTR; a zero or failed write ends the transfer
  // with its error text.
  for (size_t done = 0; done < bytes;) {
    const ssize_t wrote = ::write(download->fd, data + done, bytes - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      download->write_error = std::strerror(errno);
      return 0;
    }
    done += size_t(wrote);
  }
  download->received += bytes;
  download->unreported += bytes;
  download->report(false);
  return bytes;
}

// Examples: "quillon" gives ".", "/quillon" gives "/" and "/opt/q/quillon" gives "/opt/q".
std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// True when the package manager lists `path` among the files it installed for us.
bool installed_by_package_manager(const std::string& path) {
  // A missing list file reads as no lines, so the path counts as not installed by the package
  // manager.
  std::ifstream list("/var/lib/dpkg/info/quillon.list");
  for (std::string line; std::getline(list, line);) {
    if (line == path) return true;
  }
  return false;
}

Result<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("cannot read the downloaded update");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

Result<void> sync_and_close(int fd, mode_t mode) {
  // fchmod gives the new file the old executable's permission bits; mkostemp creates it readable
  // and writable by the owner only.
  const bool ok = ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
  // errno is saved before close, which could overwrite it.
  const int error = errno;
  ::close(fd);
  if (!ok)
    return fail(std::string("cannot prepare the downloaded update: ") + std::strerror(error));
  return ok_result();
}

// Verifies the downloaded file, then renames it over the executable. Removes it on failure.
Result<void> install(const UpdateChannel& channel, const UpdateOffer& offer, int fd,
                     const std::string& temporary, mode_t mode) {
  // The bytes are synced before they are read back and verified, and nothing is renamed until the
  // signature holds.
  Result<void> synced = sync_and_close(fd, mode);
  if (!synced.ok()) return synced;
  Result<std::string> package = read_file(temporary);
  if (!package.ok()) return fail(package.error());
  Result<void> verified =
      verify_minisign(channel.public_key_text, offer.signature_text, package.value());
  if (!verified.ok()) return fail("The update was not installed: " + verified.error());
  // The temporary file sits in the executable's folder, so this rename stays on one file system
  // and replaces the file in one step.
  if (::rename(temporary.c_str(), channel.executable.c_str()) != 0) {
    return fail("The update was not installed: cannot replace " + channel.executable + ": " +
                std::strerror(errno));
  }
  // The rename itself must survive a crash, not only the file's bytes.
  const int folder =
      ::open(folder_of(channel.executable).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that cannot be opened or synced does not fail an install whose rename has already
  // happened.
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return ok_result();
}

}  // namespace

// Example: "1.2.3-beta.1" against "1.2.3" gives -1; two pre-release parts are compared as plain
// text.
std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  const std::optional<Version> x = parse_version(a);
  const std::optional<Version> y = parse_version(b);
  if (!x || !y) return std::nullopt;
  if (x->major != y->major) return x->major < y->major ? -1 : 1;
  if (x->minor != y->minor) return x->minor < y->minor ? -1 : 1;
  if (x->patch != y->patch) return x->patch < y->patch ? -1 : 1;
  if (x->pre == y->pre) return 0;
  if (x->pre.empty()) return 1;  // a release comes after its pre-releases
  if (y->pre.empty()) return -1;
  return x->pre < y->pre ? -1 : 1;
}

bool update_address_allowed(std::string_view url) {
  if (url.rfind("https://", 0) == 0) return url.size() > 8;
  for (std::string_view host : {"http://127.0.0.1", "http://localhost", "http://[::1]"}) {
    if (url.rfind(host, 0) != 0) continue;
    const std::string_view rest = url.substr(host.size());
    if (rest.empty() || rest[0] == '/' || rest[0] == ':') return true;
  }
  return false;
}

Result<UpdateOffer> read_update_manifest(std::string_view json) {
  // Parsing without exceptions turns malformed text into a non-object value, which the next line
  // rejects.
  const nlohmann::json manifest = nlohmann::json::parse(json, nullptr, false);
  if (!manifest.is_object()) return fail("the update manifest is not a JSON object");
  UpdateOffer offer;
  offer.raw_json = std::string(json);
  offer.version = std::string(text_of(manifest, "version"));
  if (!parse_version(offer.version)) return fail("the update manifest has no valid version");
  offer.date = std::string(text_of(manifest, "pub_date"));
  offer.notes = std::string(text_of(manifest, "notes"));
  const auto platforms = manifest.find("platforms");
  if (platforms == manifest.end() || !platforms->is_object() ||
      !platforms->contains("linux-x86_64") || !(*platforms)["linux-x86_64"].is_object()) {
    return fail("the update manifest offers no package for linux-x86_64");
  }
  const nlohmann::json& platform = (*platforms)["linux-x86_64"];
  offer.url = std::string(text_of(platform, "url"));
  if (!update_address_allowed(offer.url)) {
    return fail("the update manifest's package address is not https");
  }
  // A signature that decodes to nothing is refused like one that is not Base64.
  Result<std::string> signature = decode_base64(text_of(platform, "signature"));
  if (!signature.ok() || signature.value().empty()) {
    return fail("the update manifest's signature is not Base64");
  }
  offer.signature_text = std::move(signature).value();
  return offer;
}

Result<std::optional<UpdateOffer>> check_for_update(const UpdateChannel& channel,
                                                    std::chrono::milliseconds timeout) {
  if (!update_address_allowed(channel.endpoint)) {
    return fail("the update address is not https: " + channel.endpoint);
  }
  Curl curl = make_curl(channel.endpoint, timeout);
  if (!curl) return fail("cannot start the update check");
  std::string body;
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &append_capped);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
  const CURLcode code = curl_easy_perform(curl.get());
  if (code != CURLE_OK)
    return fail(std::string("update check failed: ") + curl_easy_strerror(code));
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  // 204 is the service's "no update" answer and is not an error.
  if (status == 204) return std::optional<UpdateOffer>();
  if (status != 200) {
    return fail("update check failed: the update service answered HTTP " + std::to_string(status));
  }
  Result<UpdateOffer> offer = read_update_manifest(body);
  if (!offer.ok()) return fail(offer.error());
  const std::optional<int> order = compare_versions(offer.value().version, channel.current_version);
  // An offer that is not newer, or a current version that does not parse, gives nullopt rather
  // than an error.
  if (!order || *order <= 0) return std::optional<UpdateOffer>();
  return std::optional<UpdateOffer>(std::move(offer).value());
}

Result<void> download_and_install(const UpdateChannel& channel, const UpdateOffer& offer,
                                  const UpdateProgress& progress, std::uint64_t max_bytes) {
  const std::string& executable = channel.executable;
  const std::string folder = folder_of(executable);
  // The stat result is kept for the mode the installed file receives.
  struct stat info {};
  if (executable.empty() || installed_by_package_manager(executable) ||
      ::stat(executable.c_str(), &info) != 0 || ::access(executable.c_str(), W_OK) != 0 ||
      ::access(folder.c_str(), W_OK) != 0) {
    return fail("This copy of Quillon (" + executable +
                ") cannot replace itself: install the update with the system's package manager");
  }
  if (!update_address_allowed(offer.url)) return fail("the update's package address is not https");

  // mkostemp replaces the X characters in place; the leading dot hides the file from plain
  // listings.
  std::string temporary = folder + "/.quillon-update-XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0)
    return fail("cannot create the update's temporary file in " + folder + ": " +
                std::strerror(errno));
  Download download;
  download.fd = fd;
  download.max_bytes = max_bytes;
  download.progress = &progress;
  download.last_report = std::chrono::steady_clock::now();
  Curl curl = make_curl(offer.url, std::chrono::milliseconds(0));
  CURLcode code = CURLE_FAILED_INIT;
  long status = 0;
  if (curl) {
    download.curl = curl.get();
    // A server that announces a larger length is refused before any body arrives; write_download
    // catches the case where no length is announced.
    curl_easy_setopt(curl.get(), CURLOPT_MAXFILESIZE_LARGE, curl_off_t(max_bytes));
    // HTTP errors of 400 and above become curl errors, so an error page is never written as the
    // package.
    curl_easy_setopt(curl.get(), CURLOPT_FAILONERROR, 1L);
    // A stalled transfer ends instead of hanging the button for ever.
    curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &write_download);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &download);
    code = curl_easy_perform(curl.get());
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  }
  if (code != CURLE_OK) {
    ::close(fd);
    ::unlink(temporary.c_str());
    // The size limit is named first, then a write failure, then curl's own error text.
    if (download.too_large || code == CURLE_FILESIZE_EXCEEDED) {
      return fail("The update was not installed: the package is larger than " +
                  std::to_string(max_bytes) + " bytes");
    }
    if (!download.write_error.empty()) {
      return fail("The update was not installed: cannot write the download: " +
                  download.write_error);
    }
    return fail(std::string("The update could not be downloaded: ") + curl_easy_strerror(code));
  }
  // Finished is reported once the bytes are on disk, before the signature is checked.
  download.start();
  download.report(true);
  if (progress.finished) progress.finished();
  // 07777 keeps the permission, setuid, setgid and sticky bits of the old executable.
  Result<void> installed = install(channel, offer, fd, temporary, info.st_mode & 07777);
  // After a successful rename the temporary name no longer exists; on failure it is removed here.
  if (!installed.ok()) ::unlink(temporary.c_str());
  return installed;
}

}  // namespace quillon::shell
