/*
 * Keeps the analysis rule payload sealed on disk. A save checks the size, resolves the paths and
 * loads or creates the installation key. It then draws a nonce, seals the payload as nonce |
 * ciphertext | tag, and installs it through a synced temporary file and a rename. A load reads the
 * key only when a cache file exists, and returns the plaintext only after the GCM tag has verified
 * and the bytes are valid UTF-8. The file helpers use raw descriptors, retry on EINTR and return
 * the OS error text.
 */
#include "core/store/rule_cache.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>

#include "platform/base/utf8.h"

namespace quillon::store {

namespace {

constexpr const char* kCacheTempSuffix = ".tmp";  // "….cache" becomes "….cache.tmp"

// Turns an errno value into the portable message text used in every file error.
std::string os_error_text(int error) {
  return std::error_code(error, std::generic_category()).message();
}

// Closes the descriptor on any early return; setting fd to -1 hands the close back to the caller.
struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

// Writes `bytes` as the whole new content of `path`, then syncs it to disk. With `owner_only`
// the file ends with mode 0600 whatever the umask (set on the open descriptor, before any byte is
// written). The OS error text on failure.
Result<void> write_synced(const std::string& path, std::string_view bytes, bool owner_only) {
  // The creation mode applies only when the file is new and is reduced by the umask, so the fchmod
  // below is what ensures 0600, also for a temporary left over from an earlier attempt.
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, owner_only ? 0600 : 0666);
  if (fd < 0) return fail(os_error_text(errno));
  FdCloser closer{fd};
  if (owner_only && ::fchmod(fd, 0600) != 0) return fail(os_error_text(errno));
  std::size_t written = 0;
  // write may accept fewer bytes than asked, so the loop resumes from the count already written;
  // an interrupted call is retried.
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    written += static_cast<std::size_t>(n);
  }
  // Synced before the caller renames it, so the content is on disk when the new name appears.
  if (::fsync(fd) != 0) return fail(os_error_text(errno));
  // Disarms the closer so the descriptor is closed once, here, where a close error can still be
  // reported.
  closer.fd = -1;
  if (::close(fd) != 0) return fail(os_error_text(errno));
  return {};
}

// The whole content of `path`, or the OS error text.
Result<std::string> read_whole(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(os_error_text(errno));
  FdCloser closer{fd};
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    // A read of 0 bytes is end of file; an empty file gives an empty string.
    if (n == 0) return content;
    content.append(buffer, static_cast<std::size_t>(n));
  }
}

Result<void> move_into_place(const std::string& from, const std::string& to) {
  // POSIX rename replaces an existing target in one step, so readers see either the old file or
  // the new one.
  if (std::rename(from.c_str(), to.c_str()) != 0) return fail(os_error_text(errno));
  return {};
}

Result<std::string> random_bytes(std::size_t count) {
  std::string bytes(count, '\0');
  // RAND_bytes reports success with 1; the counts used here are the 32-byte key and the 12-byte
  // nonce, well within int.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1) {
    return fail("the secure random source failed");
  }
  return bytes;
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext new_context() { return CipherContext(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free); }

const unsigned char* bytes_of(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}
unsigned char* bytes_of(std::string& text) { return reinterpret_cast<unsigned char*>(text.data()); }

using CipherUpdate = int (*)(EVP_CIPHER_CTX*, unsigned char*, int*, const unsigned char*, int);

// Feeds `in` through the cipher in slices (EVP lengths are int), advancing `cursor` past the
// output. False when the cipher refuses a slice.
bool update_in_slices(EVP_CIPHER_CTX* ctx, CipherUpdate update, std::string_view in,
                      unsigned char*& cursor) {
  // 1 MiB slices: a payload at the 4 MiB limit goes through in four update calls, each within
  // EVP's int length.
  constexpr std::size_t kSlice = 1 << 20;
  for (std::size_t at = 0; at < in.size(); at += kSlice) {
    const std::size_t slice = std::min(kSlice, in.size() - at);
    int length = 0;
    if (update(ctx, cursor, &length, bytes_of(in) + at, static_cast<int>(slice)) != 1) return false;
    // The cursor moves by what the cipher actually wrote, which encrypt checks against the
    // expected end.
    cursor += length;
  }
  return true;
}

// nonce | ciphertext | tag.
Result<std::string> encrypt(const std::string& key, const std::string& nonce,
                            std::string_view plain) {
  CipherContext ctx = new_context();
  // The cipher is chosen first, and the key and nonce are set in a second init, because the nonce
  // length must be set to 12 bytes in between.
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kRuleCacheNonceBytes, nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, bytes_of(key), bytes_of(nonce)) != 1) {
    return fail("Initialize SEO rule cache encryption");
  }
  std::string out = nonce;
  // Sized for the whole result up front: a 100-byte payload gives 12 + 100 + 16 = 128 bytes, with
  // the ciphertext written from offset 12.
  out.resize(kRuleCacheNonceBytes + plain.size() + kRuleCacheTagBytes);
  unsigned char* cursor = bytes_of(out) + kRuleCacheNonceBytes;
  if (!update_in_slices(ctx.get(), &EVP_EncryptUpdate, plain, cursor))
    return fail("Encrypt SEO rule cache");
  int length = 0;
  if (EVP_EncryptFinal_ex(ctx.get(), cursor, &length) != 1) return fail("Encrypt SEO rule cache");
  cursor += length;
  // The cursor must sit exactly at the tag's offset (112 in that example), where the 16-byte tag
  // is then written.
  if (cursor != bytes_of(out) + kRuleCacheNonceBytes + plain.size() ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kRuleCacheTagBytes, cursor) != 1) {
    return fail("Encrypt SEO rule cache");
  }
  return out;
}

// Requires: sealed holds at least the nonce.
Result<std::string> decrypt(const std::string& key, std::string_view sealed) {
  CipherContext ctx = new_context();
  const std::string_view nonce = sealed.substr(0, kRuleCacheNonceBytes);
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kRuleCacheNonceBytes, nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytes_of(key), bytes_of(nonce)) != 1) {
    return fail("Initialize SEO rule cache decryption");
  }
  const std::string_view rest = sealed.substr(kRuleCacheNonceBytes);
  // A file of 13 to 27 bytes fails here, as it cannot hold a whole tag.
  if (rest.size() < kRuleCacheTagBytes) return fail("Decrypt SEO rule cache");
  const std::string_view cipher = rest.substr(0, rest.size() - kRuleCacheTagBytes);
  // Copied into a mutable string because setting the tag takes a non-const pointer.
  std::string tag(rest.substr(cipher.size()));
  std::string plain(cipher.size(), '\0');
  unsigned char* cursor = bytes_of(plain);
  if (!update_in_slices(ctx.get(), &EVP_DecryptUpdate, cipher, cursor))
    return fail("Decrypt SEO rule cache");
  // The plaintext is handed out only once the tag has verified.
  const bool tagged =
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kRuleCacheTagBytes, bytes_of(tag)) == 1;
  int length = 0;
  // DecryptFinal compares the tag set above and fails on any mismatch, such as a damaged file or a
  // different key.
  if (!tagged || EVP_DecryptFinal_ex(ctx.get(), cursor, &length) != 1) {
    return fail("Decrypt SEO rule cache");
  }
  return plain;
}

}  // namespace

Result<RuleCachePaths> seo_rule_cache_paths(const runtime::AppHandle& app) {
  if (!app.data_dir) return fail("The application data folder is not known");
  Result<std::string> dir = app.data_dir();
  if (!dir.ok()) return fail(dir.error());
  std::error_code error;
  // Creating a folder that already exists is not an error.
  std::filesystem::create_directories(*dir, error);
  if (error) return fail("Create rule cache directory: " + error.message());
  const std::filesystem::path base(*dir);
  return RuleCachePaths{(base / kRuleCacheKeyFileName).string(),
                        (base / kRuleCacheFileName).string()};
}

Result<std::string> load_or_create_rule_cache_key(const std::string& key_path) {
  Result<std::string> stored = read_whole(key_path);
  // Any read failure, including a missing file on first run, falls through to drawing a new key.
  if (stored.ok()) {
    if (stored->size() != kRuleCacheKeyBytes)
      return fail("SEO rule cache key has an invalid length");
    return std::move(stored).value();
  }
  Result<std::string> key = random_bytes(kRuleCacheKeyBytes);
  if (!key.ok()) return fail("Write rule cache key: " + key.error());
  const std::string temporary = key_path + kCacheTempSuffix;
  // Written to a temporary first, so a crash never leaves a partial key under the real name.
  if (Result<void> written = write_synced(temporary, *key, /*owner_only=*/true); !written.ok()) {
    return fail("Write rule cache key: " + written.error());
  }
  if (Result<void> moved = move_into_place(temporary, key_path); !moved.ok()) {
    return fail("Install rule cache key: " + moved.error());
  }
  return key;
}

Result<void> save_local_seo_rule_cache(const runtime::AppHandle& app, const std::string& payload) {
  if (payload.size() > kRuleCacheMaxPayloadBytes) {
    return fail("SEO rule cache exceeds the 4 MB safety limit");
  }
  Result<RuleCachePaths> paths = seo_rule_cache_paths(app);
  if (!paths.ok()) return fail(paths.error());
  Result<std::string> key = load_or_create_rule_cache_key(paths->key_file);
  if (!key.ok()) return fail(key.error());
  // Invariant: a nonce is never reused under the key; each save draws its own.
  Result<std::string> nonce = random_bytes(kRuleCacheNonceBytes);
  if (!nonce.ok()) return fail("Encrypt SEO rule cache");
  Result<std::string> sealed = encrypt(*key, *nonce, payload);
  if (!sealed.ok()) return fail(sealed.error());
  // The key is installed by this point, so the cache is never renamed into place before the key it
  // was sealed under exists.
  const std::string temporary = paths->cache_file + kCacheTempSuffix;
  if (Result<void> written = write_synced(temporary, *sealed, /*owner_only=*/false);
      !written.ok()) {
    return fail("Write SEO rule cache: " + written.error());
  }
  if (Result<void> moved = move_into_place(temporary, paths->cache_file); !moved.ok()) {
    return fail("Install SEO rule cache: " + moved.error());
  }
  return {};
}

Result<std::string> load_local_seo_rule_cache(const runtime::AppHandle& app) {
  Result<RuleCachePaths> paths = seo_rule_cache_paths(app);
  if (!paths.ok()) return fail(paths.error());
  // Without a cache file there is nothing to decrypt: the key is neither read nor created.
  struct stat info {};
  // Any stat failure counts as no cache and gives the empty payload.
  if (::stat(paths->cache_file.c_str(), &info) != 0) return std::string();
  Result<std::string> key = load_or_create_rule_cache_key(paths->key_file);
  if (!key.ok()) return fail(key.error());
  Result<std::string> sealed = read_whole(paths->cache_file);
  if (!sealed.ok()) return fail("Read SEO rule cache: " + sealed.error());
  // A file of exactly 12 bytes holds only a nonce and reads as empty.
  if (sealed->size() <= kRuleCacheNonceBytes) return std::string();
  Result<std::string> plain = decrypt(*key, *sealed);
  if (!plain.ok()) return fail(plain.error());
  // Checked after authentication, since the payload is handed on as text.
  if (!is_valid_utf8(*plain)) return fail("SEO rule cache is invalid UTF-8");
  return std::move(plain).value();
}

}  // namespace quillon::store
