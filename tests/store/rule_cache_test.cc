// The encrypted rule cache on a real data folder: what lands on disk, what loads back, and every
// way a damaged, foreign or oversized cache is refused without losing the good one.
#include "core/store/rule_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace quillon::store {
namespace {

namespace fs = std::filesystem;

class RuleCache : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place with a unique name and creates the folder, so no two
    // runs share files.
    std::string pattern = (fs::temp_directory_path() / "quillon-rule-cache-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    dir_ = root_ / "data" / "nested";  // created by the first command
    app_.identifier = "quillon-test";
    // The lambda reads dir_ through this on every call, so a test that reassigns dir_ moves the
    // data folder without installing a new lambda.
    app_.data_dir = [this]() -> Result<std::string> { return dir_.string(); };
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path cache_file() const { return dir_ / "seo-audit-rules.cache"; }
  fs::path key_file() const { return dir_ / ".seo-audit-rules.key"; }

  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }

  void save_ok(const std::string& payload) {
    Result<void> saved = save_local_seo_rule_cache(app_, payload);
    ASSERT_TRUE(saved.ok()) << saved.error();
  }
  std::string load_ok() {
    Result<std::string> loaded = load_local_seo_rule_cache(app_);
    EXPECT_TRUE(loaded.ok()) << loaded.error();
    // A failed load returns a marker that equals no tested payload, so the caller's comparison
    // fails as well.
    return loaded.ok() ? *loaded : "<failed>";
  }
  std::string load_error() {
    Result<std::string> loaded = load_local_seo_rule_cache(app_);
    EXPECT_FALSE(loaded.ok());
    return loaded.ok() ? "<loaded>" : loaded.error();
  }

  fs::path root_;
  fs::path dir_;
  runtime::AppHandle app_;
};

const std::string kPayload =
    R"({"schemaVersion":2,"savedAt":1765800000000,"rules":[{"code":"TITLE_MISSING","name":"Titre manquant – page d’accueil é"}]})";

TEST_F(RuleCache, ALoadOnAFreshFolderIsEmptyAndCreatesNoKey) {
  // A load with nothing saved returns empty text and creates the data folder, yet writes no key.
  EXPECT_EQ(load_ok(), "");
  EXPECT_TRUE(fs::is_directory(dir_));
  EXPECT_FALSE(fs::exists(key_file()));
  EXPECT_FALSE(fs::exists(cache_file()));
}

TEST_F(RuleCache, ASavedPayloadLoadsBackAndTheFilesHaveTheirLayout) {
  // The key must be private even where the umask would let others read new files.
  const mode_t old_mask = ::umask(0);
  save_ok(kPayload);
  ::umask(old_mask);
  EXPECT_EQ(load_ok(), kPayload);

  const std::string sealed = read(cache_file());
  // The sealed file is the payload plus 28 bytes, and its first 12 bytes change on every save
  // (next test). The search for "Titre" shows the payload text does not appear as written.
  EXPECT_EQ(sealed.size(), kPayload.size() + 28);
  EXPECT_EQ(sealed.find("Titre"), std::string::npos) << "the payload is stored in the clear";
  EXPECT_EQ(read(key_file()).size(), 32u);
  struct stat info {};
  ASSERT_EQ(::stat(key_file().c_str(), &info), 0);
  // Only the owner's read and write bits may be set, even though umask(0) above let the file be
  // created with any mode.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // No .tmp file may remain after a successful save; the last test shows the cache is written to a
  // .tmp file first and then installed.
  EXPECT_FALSE(fs::exists(dir_ / "seo-audit-rules.cache.tmp"));
  EXPECT_FALSE(fs::exists(dir_ / ".seo-audit-rules.key.tmp"));
}

TEST_F(RuleCache, EverySaveDrawsANewNonceUnderTheSameKey) {
  save_ok(kPayload);
  const std::string first = read(cache_file());
  const std::string key = read(key_file());
  save_ok(kPayload);
  const std::string second = read(cache_file());
  EXPECT_NE(first.substr(0, 12), second.substr(0, 12));
  EXPECT_NE(first, second);
  EXPECT_EQ(read(key_file()), key);
  EXPECT_EQ(load_ok(), kPayload);
  // The first file still loads because the key did not change, so an older sealed file stays
  // valid.
  write(cache_file(), first);
  EXPECT_EQ(load_ok(), kPayload);
}

TEST_F(RuleCache, TheSizeLimitIsFourMebibytesAndARefusedSaveKeepsTheOldCache) {
  // A payload of exactly kRuleCacheMaxPayloadBytes is accepted; one byte more is refused.
  const std::string largest(kRuleCacheMaxPayloadBytes, 'a');
  save_ok(largest);
  EXPECT_EQ(load_ok(), largest);
  save_ok(kPayload);

  Result<void> refused =
      save_local_seo_rule_cache(app_, std::string(kRuleCacheMaxPayloadBytes + 1, 'a'));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "SEO rule cache exceeds the 4 MB safety limit");
  EXPECT_EQ(load_ok(), kPayload);
}

TEST_F(RuleCache, TheEmptyPayloadIsACacheOfItsOwn) {
  save_ok("");
  // Even an empty payload is sealed into 28 bytes, so it differs from having no cache file at all.
  EXPECT_EQ(fs::file_size(cache_file()), 28u);
  EXPECT_EQ(load_ok(), "");
}

TEST_F(RuleCache, AShortOrDamagedFileIsNoCacheOrFailsToDecrypt) {
  save_ok(kPayload);
  const std::string sealed = read(cache_file());
  struct Case {
    std::size_t keep;    // bytes of the saved file kept
    bool flip_last;      // change the last kept byte
    const char* result;  // "" loads as the empty text, else the error
  };
  // Files of 0 to 12 bytes load as no cache. Files of 13 to 28 bytes fail decryption, and so does
  // a full file with its last byte changed.
  const Case kCases[] = {
      {0, false, ""},
      {12, false, ""},
      {13, false, "Decrypt SEO rule cache"},
      {27, false, "Decrypt SEO rule cache"},
      {28, false, "Decrypt SEO rule cache"},  // the tag of an empty payload is not this one
      {sealed.size(), true, "Decrypt SEO rule cache"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << "keep " << c.keep << (c.flip_last ? ", last byte flipped" : ""));
    std::string damaged = sealed.substr(0, c.keep);
    if (c.flip_last) damaged.back() = static_cast<char>(damaged.back() ^ 0x01);
    write(cache_file(), damaged);
    if (std::string(c.result).empty()) {
      EXPECT_EQ(load_ok(), "");
    } else {
      EXPECT_EQ(load_error(), c.result);
    }
  }
  write(cache_file(), sealed);
  EXPECT_EQ(load_ok(), kPayload);
}

TEST_F(RuleCache, AKeyOfTheWrongLengthRefusesSavesAndLoadsButNotAMissingCache) {
  fs::create_directories(dir_);
  for (std::size_t length : {31u, 33u, 0u}) {
    SCOPED_TRACE(length);
    const std::string key(length, 'k');
    write(key_file(), key);
    fs::remove(cache_file());
    // With no cache file, the load returns empty text without rejecting the bad key; only a save,
    // or a load of an actual cache, checks the key's length.
    EXPECT_EQ(load_ok(), "");
    Result<void> saved = save_local_seo_rule_cache(app_, kPayload);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "SEO rule cache key has an invalid length");
    EXPECT_FALSE(fs::exists(cache_file()));
    // A 40-byte cache gives the load something to decrypt, and that is when the key length check
    // applies.
    write(cache_file(), std::string(40, 'c'));
    EXPECT_EQ(load_error(), "SEO rule cache key has an invalid length");
    EXPECT_EQ(read(key_file()), key) << "the bad key file must stay as it was";
  }
}

TEST_F(RuleCache, ALostKeyMakesTheOldCacheUnreadableUntilTheNextSave) {
  save_ok(kPayload);
  const std::string old_key = read(key_file());
  fs::remove(key_file());
  // With the key gone, the load writes a fresh key, which cannot open the cache sealed under the
  // old one.
  EXPECT_EQ(load_error(), "Decrypt SEO rule cache");
  ASSERT_TRUE(fs::exists(key_file()));
  EXPECT_NE(read(key_file()), old_key);
  // The next save seals under the new key, so the cache can be read again.
  save_ok("{\"rules\":[]}");
  EXPECT_EQ(load_ok(), "{\"rules\":[]}");
}

TEST_F(RuleCache, APlaintextThatIsNotUtf8IsRefused) {
  // These four bytes end in an incomplete UTF-8 sequence; the save accepts them, and only the load
  // checks the encoding.
  save_ok(std::string("caf\xC3", 4));
  EXPECT_EQ(load_error(), "SEO rule cache is invalid UTF-8");
}

TEST_F(RuleCache, FolderAndFileFailuresNameWhatFailed) {
  // The data folder's own failure passes through unchanged.
  app_.data_dir = []() -> Result<std::string> { return fail("No home folder to keep data in"); };
  EXPECT_EQ(load_error(), "No home folder to keep data in");

  // A folder that cannot be created: a file stands where it should be.
  write(root_ / "blocker", "x");
  // A regular file at root_/blocker makes creating blocker/data fail, and the error starts with
  // the name of that step.
  dir_ = root_ / "blocker" / "data";
  app_.data_dir = [this]() -> Result<std::string> { return dir_.string(); };
  EXPECT_EQ(load_error().rfind("Create rule cache directory: ", 0), 0u);

  // A cache path that is a folder: it cannot be read, and a save cannot replace it.
  dir_ = root_ / "data";
  // A non-empty folder where the cache file belongs can neither be read as a file nor be replaced
  // by the install step.
  fs::create_directories(cache_file() / "inside");
  EXPECT_EQ(load_error().rfind("Read SEO rule cache: ", 0), 0u);
  Result<void> saved = save_local_seo_rule_cache(app_, kPayload);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().rfind("Install SEO rule cache: ", 0), 0u) << saved.error();
  // The failed install leaves its .tmp file behind and the folder untouched.
  EXPECT_TRUE(fs::exists(dir_ / "seo-audit-rules.cache.tmp"));
  EXPECT_TRUE(fs::is_directory(cache_file() / "inside"));
}

}  // namespace
}  // namespace quillon::store
