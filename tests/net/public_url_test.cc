#include "core/net/public_url.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/http/test_server.h"

namespace quillon::net {
namespace {

using http::IpAddress;

// Sets ALLOW_PRIVATE_OUTBOUND (or unsets it) for one scope and puts the old value back.
class ScopedPrivateOutbound {
 public:
  explicit ScopedPrivateOutbound(std::optional<std::string> value) {
    if (const char* old = std::getenv("ALLOW_PRIVATE_OUTBOUND")) old_ = old;
    if (value) {
      setenv("ALLOW_PRIVATE_OUTBOUND", value->c_str(), 1);
    } else {
      unsetenv("ALLOW_PRIVATE_OUTBOUND");
    }
  }
  ~ScopedPrivateOutbound() {
    if (old_) {
      setenv("ALLOW_PRIVATE_OUTBOUND", old_->c_str(), 1);
    } else {
      unsetenv("ALLOW_PRIVATE_OUTBOUND");
    }
  }

 private:
  std::optional<std::string> old_;
};

IpAddress ip(const char* text) {
  auto address = http::parse_ip_address(text);
  EXPECT_TRUE(address.has_value()) << text;
  return address.value_or(IpAddress{});
}

// Answers for a few names; fails for the rest, and counts every call.
struct FakeResolver {
  std::map<std::string, std::vector<std::string>> answers;
  std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);

  http::Resolver resolver() const {
    return [answers = answers, calls = calls](const std::string& host,
                                              std::uint16_t) -> Result<std::vector<IpAddress>> {
      ++*calls;
      if (host.size() > 2 && host.front() == '[') {
        return std::vector<IpAddress>{*http::parse_ip_address(host.substr(1, host.size() - 2))};
      }
      auto it = answers.find(host);
      if (it == answers.end()) return fail("unknown name");
      std::vector<IpAddress> out;
      for (const auto& text : it->second) out.push_back(*http::parse_ip_address(text));
      return out;
    };
  }
};

constexpr const char* kRefused = "Private, local and special-use destinations are not allowed";

TEST(ValidatePublicUrl, ChecksRunInOrderWithTheirMessages) {
  ScopedPrivateOutbound unset(std::nullopt);
  FakeResolver fake;
  fake.answers = {
      {"public.test", {"93.184.216.34", "2606:2800:220:1::248"}},
      {"mixed.test", {"93.184.216.34", "10.0.0.7"}},
      {"nothing.test", {}},
  };
  struct Case {
    std::string url;
    std::string message;  // empty: accepted
  };
  const Case kCases[] = {
      {"ftp://public.test/file", "Only HTTP(S) URLs are allowed"},
      {"mailto:someone@public.test", "Only HTTP(S) URLs are allowed"},
      {"javascript:alert(1)", "Only HTTP(S) URLs are allowed"},
      {"HTTPS://public.test/", ""},
      {"https://public.test/a?b#c", ""},
      {"http://user@public.test/", "URLs with embedded credentials are not allowed"},
      {"http://:secret@public.test/", "URLs with embedded credentials are not allowed"},
      {"http://user:pw@10.0.0.1/", "URLs with embedded credentials are not allowed"},
      {"http://@public.test/", ""},
      {"http://unknown.test/", "URL hostname could not be resolved"},
      {"http://nothing.test/", kRefused},
      {"http://mixed.test/", kRefused},
      {"http://Public.test:8443/", ""},
      {"http://10.1.2.3/", kRefused},
      {"http://172.20.0.1/", kRefused},
      {"http://192.168.1.1/", kRefused},
      {"http://169.254.169.254/latest/meta-data", kRefused},
      {"http://127.0.0.1:8080/", kRefused},
      {"http://0.0.0.0/", kRefused},
      {"http://0x7f.1/", kRefused},
      {"http://2130706433/", kRefused},
      {"http://255.255.255.255/", kRefused},
      {"http://224.0.0.1/", kRefused},
      {"http://172.32.0.1/", ""},
      {"http://8.8.8.8/", ""},
      {"http://[::1]/", kRefused},
      {"http://[fe80::1]/", kRefused},
      {"http://[fc00::1]/", kRefused},
      {"http://[ff02::1]/", kRefused},
      {"http://[::ffff:127.0.0.1]/", kRefused},
      {"http://[::ffff:8.8.8.8]/", ""},
      {"http://[2001:4860:4860::8888]/", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.url);
    Result<void> result = validate_public_url(c.url, fake.resolver());
    EXPECT_EQ(result.ok() ? std::string() : result.error(), c.message);
  }
}

TEST(ValidatePublicUrl, ATextThatDoesNotParseFailsWithTheParsersMessage) {
  for (std::string_view text : {"no scheme at all", "http://", "https://exa mple.com/"}) {
    SCOPED_TRACE(text);
    Result<void> result = validate_public_url(text, FakeResolver{}.resolver());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), url::Url::parse(text).error());
  }
}

TEST(ValidatePublicUrl, AnIpv4LiteralNeedsNoLookup) {
  ScopedPrivateOutbound unset(std::nullopt);
  FakeResolver fake;
  EXPECT_TRUE(validate_public_url("http://8.8.8.8/", fake.resolver()).ok());
  EXPECT_FALSE(validate_public_url("http://127.0.0.1/", fake.resolver()).ok());
  EXPECT_EQ(*fake.calls, 0);
}

TEST(ValidatePublicUrl, OnlyTheExactValueTrueLiftsTheAddressTest) {
  struct Case {
    std::optional<std::string> value;
    std::string url;
    std::string message;
  };
  const Case kCases[] = {
      {"true", "http://127.0.0.1:8080/", ""},
      {"true", "http://localhost:8080/", ""},
      {"true", "http://unresolvable.test/", ""},
      {"true", "http://user@127.0.0.1/", "URLs with embedded credentials are not allowed"},
      {"true", "http://:pw@127.0.0.1/", "URLs with embedded credentials are not allowed"},
      {"true", "ftp://127.0.0.1/", "Only HTTP(S) URLs are allowed"},
      {"TRUE", "http://127.0.0.1:8080/", kRefused},
      {"1", "http://127.0.0.1:8080/", kRefused},
      {" true", "http://127.0.0.1:8080/", kRefused},
      {"true ", "http://127.0.0.1:8080/", kRefused},
      {std::nullopt, "http://127.0.0.1:8080/", kRefused},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.value.value_or("(unset)") + " " + c.url);
    ScopedPrivateOutbound env(c.value);
    FakeResolver fake;
    Result<void> result = validate_public_url(c.url, fake.resolver());
    EXPECT_EQ(result.ok() ? std::string() : result.error(), c.message);
    if (c.value == "true") {
      EXPECT_EQ(*fake.calls, 0);
    }
  }
}

TEST(IsPublicAddress, RangeEdges) {
  struct Case {
    const char* address;
    bool is_public;
  };
  // clang-format off
  const Case kCases[] = {
      {"9.255.255.255", true},     {"10.0.0.0", false},        {"10.255.255.255", false},
      {"11.0.0.0", true},          {"172.15.255.255", true},   {"172.16.0.0", false},
      {"172.31.255.255", false},   {"172.32.0.0", true},       {"192.167.255.255", true},
      {"192.168.0.0", false},      {"192.169.0.0", true},      {"126.255.255.255", true},
      {"127.0.0.0", false},        {"127.255.255.255", false}, {"128.0.0.0", true},
      {"169.253.255.255", true},   {"169.254.0.0", false},     {"169.255.0.0", true},
      {"223.255.255.255", true},   {"224.0.0.0", false},       {"239.255.255.255", false},
      {"240.0.0.0", false},         {"0.0.0.0", false},         {"0.0.0.1", false},
      {"255.255.255.255", false},  {"255.255.255.254", false},  {"100.64.0.1", false},
      {"::", false},               {"::1", false},             {"::2", false},
      {"ff00::", false},           {"ffff::1", false},         {"feff::1", false},
      {"fc00::", false},           {"fdff:ffff::1", false},    {"fbff::1", true},
      {"fe80::", false},           {"febf:ffff::1", false},    {"fec0::1", false},
      {"::ffff:10.0.0.1", false},  {"::ffff:127.0.0.1", false}, {"::ffff:11.0.0.1", true},
      {"::ffff:0.0.0.0", false},   {"2001:db8::1", false},      {"64:ff9b::a00:1", false},
  };
  // clang-format on
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(is_public_address(ip(c.address)), c.is_public);
  }
}

// Each block of the special-purpose registries that is not globally reachable, by its first
// and last address, with the public neighbours just outside it. Both the URL check and the
// connect guard refuse with the policy's message.
TEST(IsPublicAddress, SpecialUseBlocksAreRefusedWithThePolicysMessage) {
  ScopedPrivateOutbound unset(std::nullopt);
  struct Case {
    const char* block;
    std::vector<const char*> refused;
    std::vector<const char*> reachable;
  };
  const Case kCases[] = {
      {"0.0.0.0/8", {"0.0.0.0", "0.0.0.1", "0.255.255.255"}, {"1.0.0.0"}},
      {"10.0.0.0/8", {"10.0.0.0", "10.255.255.255"}, {"9.255.255.255", "11.0.0.0"}},
      {"100.64.0.0/10", {"100.64.0.0", "100.127.255.255"}, {"100.63.255.255", "100.128.0.0"}},
      {"127.0.0.0/8", {"127.0.0.0", "127.255.255.255"}, {"128.0.0.0"}},
      {"169.254.0.0/16", {"169.254.0.0", "169.254.255.255"}, {"169.255.0.0"}},
      {"172.16.0.0/12", {"172.16.0.0", "172.31.255.255"}, {"172.15.255.255", "172.32.0.0"}},
      {"192.0.0.0/24",
       {"192.0.0.0", "192.0.0.8", "192.0.0.170", "192.0.0.255"},
       {"191.255.255.255", "192.0.1.0", "192.0.0.9", "192.0.0.10"}},
      {"192.0.2.0/24", {"192.0.2.0", "192.0.2.255"}, {"192.0.3.0"}},
      {"192.168.0.0/16", {"192.168.0.0", "192.168.255.255"}, {"192.169.0.0"}},
      {"198.18.0.0/15", {"198.18.0.0", "198.19.255.255"}, {"198.17.255.255", "198.20.0.0"}},
      {"198.51.100.0/24", {"198.51.100.0", "198.51.100.255"}, {"198.51.101.0"}},
      {"203.0.113.0/24", {"203.0.113.0", "203.0.113.255"}, {"203.0.112.255", "203.0.114.0"}},
      {"224.0.0.0/4", {"224.0.0.0", "239.255.255.255"}, {"223.255.255.255"}},
      {"240.0.0.0/4", {"240.0.0.0", "255.255.255.254", "255.255.255.255"}, {}},
      {"::/128 and ::1/128", {"::", "::1"}, {}},
      {"64:ff9b:1::/48", {"64:ff9b:1::", "64:ff9b:1:ffff:ffff:ffff:ffff:ffff"}, {"64:ff9b:2::"}},
      {"100::/64", {"100::", "100::ffff:ffff:ffff:ffff"}, {"100:0:0:1::"}},
      {"2001::/23",
       {"2001::", "2001::1", "2001:2::1", "2001:10::1", "2001:1ff:ffff::"},
       {"2000:ffff::1", "2001:200::", "2001:1::1", "2001:3::1", "2001:4:112::1", "2001:20::1",
        "2001:30::1"}},
      {"2001:db8::/32", {"2001:db8::", "2001:db8:ffff::1"}, {"2001:db9::"}},
      {"3fff::/20", {"3fff::", "3fff:fff:ffff::1"}, {"3fff:1000::", "3ffe:ffff::1"}},
      {"5f00::/16", {"5f00::", "5f00:ffff::1"}, {"5f01::", "5eff:ffff::1"}},
      {"fc00::/7", {"fc00::", "fdff:ffff::1"}, {"fbff:ffff::1"}},
      {"fe80::/10", {"fe80::", "febf:ffff::1"}, {"fe7f:ffff::1"}},
      {"fec0::/10", {"fec0::", "feff:ffff::1"}, {}},
      {"ff00::/8", {"ff00::", "ff02::1", "ffff:ffff::1"}, {}},
      // IPv6 forms that deliver to an IPv4 address are judged by that address.
      {"::ffff:0:0/96",
       {"::ffff:10.0.0.1", "::ffff:100.64.0.1", "::ffff:240.0.0.1"},
       {"::ffff:8.8.8.8"}},
      {"::/96", {"::10.0.0.1", "::127.0.0.1", "::198.18.0.1", "::0.0.0.2"}, {"::8.8.8.8"}},
      {"64:ff9b::/96",
       {"64:ff9b::10.0.0.1", "64:ff9b::127.0.0.1", "64:ff9b::192.0.0.1"},
       {"64:ff9b::8.8.8.8"}},
      {"2002::/16",
       {"2002:a00:1::1", "2002:7f00:1::", "2002:c0a8:101:1::1", "2002:6440:1::1"},
       {"2002:808:808::1", "2002:808:808:ffff:ffff:ffff:ffff:ffff"}},
  };
  http::ConnectGuard guard = public_connect_guard();
  for (const Case& c : kCases) {
    for (const char* text : c.refused) {
      SCOPED_TRACE(std::string(c.block) + ": " + text);
      IpAddress address = ip(text);
      EXPECT_FALSE(is_public_address(address));
      Result<void> at_connect = guard(address);
      ASSERT_FALSE(at_connect.ok());
      EXPECT_EQ(at_connect.error(), kRefused);
      std::string host = address.v6 ? "[" + std::string(text) + "]" : std::string(text);
      Result<void> checked = validate_public_url("http://" + host + "/", FakeResolver{}.resolver());
      ASSERT_FALSE(checked.ok());
      EXPECT_EQ(checked.error(), kRefused);
    }
    for (const char* text : c.reachable) {
      SCOPED_TRACE(std::string(c.block) + " neighbour: " + text);
      EXPECT_TRUE(is_public_address(ip(text)));
      EXPECT_TRUE(guard(ip(text)).ok());
    }
  }
}

// A name that resolves to a public address when checked and to loopback when the client
// connects must not reach the loopback server.
TEST(PublicConnectGuard, ANameThatRebindsToLoopbackIsRefusedAtConnect) {
  ScopedPrivateOutbound unset(std::nullopt);
  testing::TestServer server([](const testing::HttpRequest&) {
    testing::HttpReply reply;
    reply.body = "internal";
    return reply;
  });
  auto calls = std::make_shared<std::atomic<int>>(0);
  http::Resolver rebinding = [calls](const std::string&,
                                     std::uint16_t) -> Result<std::vector<IpAddress>> {
    return std::vector<IpAddress>{ip(++*calls == 1 ? "93.184.216.34" : "127.0.0.1")};
  };
  std::string url = "http://rebind.test:" + std::to_string(server.port()) + "/";
  ASSERT_TRUE(validate_public_url(url, rebinding).ok());

  http::ClientOptions options;
  options.resolver = rebinding;
  options.connect_guard = public_connect_guard();
  auto client = http::Client::create(options);
  ASSERT_TRUE(client.ok()) << client.error();
  http::Request request;
  request.url = url;
  http::FetchResult refused = client->fetch(request);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error_kind(), http::ErrorKind::kRefused);
  EXPECT_EQ(refused.error(), kRefused);
  EXPECT_EQ(server.connections(), 0);

  // The same client reaches the server once private destinations are allowed: the guard,
  // not the address, stopped the first request.
  ScopedPrivateOutbound allowed("true");
  http::FetchResult reached = client->fetch(request);
  ASSERT_TRUE(reached.ok()) << reached.error();
  EXPECT_EQ(reached.value().text, "internal");
  EXPECT_EQ(reached.value().remote_ip, "127.0.0.1");
}

}  // namespace
}  // namespace quillon::net
