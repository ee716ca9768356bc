// The keyring layer against a real Secret Service: the test runs inside a private D-Bus session
// with a gnome-keyring of its own (with_test_keyring.sh), and once more with no session bus at
// all, where every call fails with the layer's text.
#include "platform/keyring/keyring.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace quillon::keyring {
namespace {

bool keyring_expected() { return std::getenv("QUILLON_TEST_NO_KEYRING") == nullptr; }

TEST(Keyring, StoresLooksUpReplacesAndClearsBySecretRef) {
  if (!keyring_expected()) GTEST_SKIP() << "run without a keyring";
  const SecretRef one{"crawl-job", "crawl-1"};
  const SecretRef other_key{"crawl-job", "crawl-2"};
  const SecretRef other_kind{"auth-profile", "crawl-1"};
  ASSERT_TRUE(store_secret(one, "Quillon test", "first {\"a\":1}").ok());
  ASSERT_TRUE(store_secret(other_kind, "Quillon test", "profile").ok());
  EXPECT_EQ(lookup_secret(one).value(), std::optional<std::string>("first {\"a\":1}"));
  EXPECT_EQ(lookup_secret(other_key).value(), std::nullopt);
  ASSERT_TRUE(store_secret(one, "Quillon test", "second").ok());
  EXPECT_EQ(lookup_secret(one).value(), std::optional<std::string>("second"));
  ASSERT_TRUE(clear_secret(one).ok());
  EXPECT_EQ(lookup_secret(one).value(), std::nullopt);
  EXPECT_TRUE(clear_secret(one).ok()) << "clearing what is not there succeeds";
  EXPECT_EQ(lookup_secret(other_kind).value(), std::optional<std::string>("profile"));
  ASSERT_TRUE(clear_secret(other_kind).ok());
}

TEST(Keyring, ProjectAndProfileAttributesKeepSecretsOfOneKeyApart) {
  if (!keyring_expected()) GTEST_SKIP() << "run without a keyring";
  // "p:a" + "b" and "p" + "a:b" share the key "p:a:b"; their own attributes tell them apart.
  const SecretRef first{"auth-profile", "p:a:b", "p:a", "b"};
  const SecretRef second{"auth-profile", "p:a:b", "p", "a:b"};
  ASSERT_TRUE(store_secret(first, "Quillon test", "one").ok());
  EXPECT_EQ(lookup_secret(second).value(), std::nullopt);
  ASSERT_TRUE(store_secret(second, "Quillon test", "two").ok());
  EXPECT_EQ(lookup_secret(first).value(), std::optional<std::string>("one"));
  ASSERT_TRUE(clear_secret(second).ok());
  EXPECT_EQ(lookup_secret(first).value(), std::optional<std::string>("one"));
  ASSERT_TRUE(clear_secret(first).ok());
}

TEST(Keyring, WithoutAServiceEveryCallFailsWithTheLayersTextAndNoSecret) {
  if (keyring_expected()) GTEST_SKIP() << "run with a keyring";
  const SecretRef ref{"crawl-job", "crawl-1"};
  Result<void> stored = store_secret(ref, "Quillon test", "hunter2");
  ASSERT_FALSE(stored.ok());
  EXPECT_EQ(stored.error().rfind(kKeyringUnavailableText, 0), 0u) << stored.error();
  EXPECT_EQ(stored.error().find("hunter2"), std::string::npos);
  Result<std::optional<std::string>> found = lookup_secret(ref);
  ASSERT_FALSE(found.ok());
  EXPECT_EQ(found.error().rfind(kKeyringUnavailableText, 0), 0u) << found.error();
  EXPECT_FALSE(clear_secret(ref).ok());
}

}  // namespace
}  // namespace quillon::keyring
