// What the crawler relies on beyond the conformance suites: resolving the
// links of a page, dropping fragments and default ports, the host facts the
// public-URL policy reads, query pairs and the failure texts.
#include "platform/url/url.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::url {
namespace {

struct ResolveCase {
  std::string_view link;
  std::string_view href;  // empty: the link does not resolve
};

TEST(Url, ResolvesPageLinksAgainstThePageAddress) {
  auto page =
      Url::parse("https://shop.example.com:8443/catalog/shoes/index.html?sort=price#reviews");
  ASSERT_TRUE(page.ok()) << page.error();
  const ResolveCase kCases[] = {
      {"boots.html", "https://shop.example.com:8443/catalog/shoes/boots.html"},
      {"./boots.html", "https://shop.example.com:8443/catalog/shoes/boots.html"},
      {"../hats/", "https://shop.example.com:8443/catalog/hats/"},
      {"../../../../../top", "https://shop.example.com:8443/top"},
      {"/about", "https://shop.example.com:8443/about"},
      {"//cdn.example.net/a.png", "https://cdn.example.net/a.png"},
      {"?page=2", "https://shop.example.com:8443/catalog/shoes/index.html?page=2"},
      {"#top", "https://shop.example.com:8443/catalog/shoes/index.html?sort=price#top"},
      {"", "https://shop.example.com:8443/catalog/shoes/index.html?sort=price"},
      {"  \n/spaced\t/path  ", "https://shop.example.com:8443/spaced/path"},
      {"\\windows\\style", "https://shop.example.com:8443/windows/style"},
      {"http://Other.Example.COM:80/x", "http://other.example.com/x"},
      {"mailto:sales@example.com", "mailto:sales@example.com"},
      {"javascript:void(0)", "javascript:void(0)"},
      {"/caf\xC3\xA9 menu", "https://shop.example.com:8443/caf%C3%A9%20menu"},
      {"https://m\xC3\xBCnchen.example/", "https://xn--mnchen-3ya.example/"},
      {"https://exa mple.com/", ""},
      {"http://[::1/", ""},
      {"https://host:99999/", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.link);
    auto link = Url::parse(c.link, &page.value());
    if (c.href.empty()) {
      EXPECT_FALSE(link.ok()) << link->href();
    } else {
      ASSERT_TRUE(link.ok()) << link.error();
      EXPECT_EQ(link->href(), c.href);
    }
  }
}

TEST(Url, ClearingTheFragmentLeavesNoHashSign) {
  struct Case {
    std::string_view input, without_fragment;
  };
  const Case kCases[] = {
      {"https://example.com/a#b", "https://example.com/a"},
      {"https://example.com/a#", "https://example.com/a"},
      {"https://example.com/a?q#b", "https://example.com/a?q"},
      {"https://example.com/a?#", "https://example.com/a?"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.input);
    auto url = Url::parse(c.input);
    ASSERT_TRUE(url.ok()) << url.error();
    url->clear_fragment();
    EXPECT_EQ(url->href(), c.without_fragment);
    EXPECT_FALSE(url->fragment().has_value());
  }
}

TEST(Url, DropsDefaultPortsAndKeepsOthersInTheOrigin) {
  struct Case {
    std::string_view input, href, origin;
    int port_or_default;  // -1: none
  };
  const Case kCases[] = {
      {"http://example.com:80/", "http://example.com/", "http://example.com", 80},
      {"https://example.com:443/", "https://example.com/", "https://example.com", 443},
      {"https://example.com:80/", "https://example.com:80/", "https://example.com:80", 80},
      {"http://example.com:0443/", "http://example.com:443/", "http://example.com:443", 443},
      {"ws://example.com:80/", "ws://example.com/", "ws://example.com", 80},
      {"ftp://example.com:21/", "ftp://example.com/", "ftp://example.com", 21},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080/", "http://127.0.0.1:8080", 8080},
      {"git://example.com:9418/r", "git://example.com:9418/r", "null", 9418},
      {"git://example.com/r", "git://example.com/r", "null", -1},
      {"file:///etc/hosts", "file:///etc/hosts", "null", -1},
      {"blob:https://example.com:8443/uuid", "blob:https://example.com:8443/uuid",
       "https://example.com:8443", -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.input);
    auto url = Url::parse(c.input);
    ASSERT_TRUE(url.ok()) << url.error();
    EXPECT_EQ(url->href(), c.href);
    EXPECT_EQ(url->origin(), c.origin);
    auto port = url->port_or_default();
    EXPECT_EQ(port ? static_cast<int>(*port) : -1, c.port_or_default);
  }
}

TEST(Url, ReportsHostKindAndAddressBytes) {
  struct Case {
    std::string_view input;
    HostKind kind;
    std::uint32_t ipv4;
    std::array<std::uint16_t, 8> ipv6;
  };
  const Case kCases[] = {
      {"http://example.com/", HostKind::kDomain, 0, {}},
      {"http://10.1.2.3/", HostKind::kIpv4, 0x0a010203, {}},
      {"http://0x7f.1/", HostKind::kIpv4, 0x7f000001, {}},
      {"http://3232235777/", HostKind::kIpv4, 0xc0a80101, {}},
      {"http://0300.0250.1.1/", HostKind::kIpv4, 0xc0a80101, {}},
      {"http://[::1]/", HostKind::kIpv6, 0, {0, 0, 0, 0, 0, 0, 0, 1}},
      {"http://[::ffff:127.0.0.1]/", HostKind::kIpv6, 0, {0, 0, 0, 0, 0, 0xffff, 0x7f00, 1}},
      {"http://[FE80::1:2]/", HostKind::kIpv6, 0, {0xfe80, 0, 0, 0, 0, 0, 1, 2}},
      {"git://server/repo", HostKind::kOpaque, 0, {}},
      {"file:///tmp/x", HostKind::kEmpty, 0, {}},
      {"mailto:someone@example.com", HostKind::kNone, 0, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.input);
    auto url = Url::parse(c.input);
    ASSERT_TRUE(url.ok()) << url.error();
    EXPECT_EQ(url->host_kind(), c.kind);
    if (c.kind == HostKind::kIpv4) {
      EXPECT_EQ(url->ipv4_address(), c.ipv4);
    }
    if (c.kind == HostKind::kIpv6) {
      EXPECT_EQ(url->ipv6_pieces(), c.ipv6);
    }
  }
}

TEST(Url, KeepsCredentialsApartFromTheHost) {
  auto url = Url::parse("https://user:p%40ss@example.com/");
  ASSERT_TRUE(url.ok()) << url.error();
  EXPECT_EQ(url->username(), "user");
  EXPECT_EQ(url->password(), "p%40ss");
  EXPECT_EQ(url->hostname(), "example.com");
  EXPECT_TRUE(url->has_credentials());
  auto empty_password = Url::parse("https://user:@example.com/");
  ASSERT_TRUE(empty_password.ok());
  EXPECT_EQ(empty_password->href(), "https://user@example.com/");
}

TEST(Url, FailuresNameTheirReason) {
  struct Case {
    std::string_view input, error;
  };
  const Case kCases[] = {
      {"", "Invalid URL: missing scheme"},
      {"example.com/page", "Invalid URL: missing scheme"},
      {"http://", "Invalid URL: missing host"},
      {"http://user@/", "Invalid URL: missing host"},
      {"http://exa%20mple.com/", "Invalid URL: invalid domain"},
      {"http://1.2.3.256/", "Invalid URL: invalid IPv4 address"},
      {"http://[1::2::3]/", "Invalid URL: invalid IPv6 address"},
      {"http://example.com:65536/", "Invalid URL: invalid port"},
      {"http://example.com:8o/", "Invalid URL: invalid port"},
      {"git://ser ver/", "Invalid URL: invalid host"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.input);
    auto url = Url::parse(c.input);
    ASSERT_FALSE(url.ok()) << url->href();
    EXPECT_EQ(url.error(), c.error);
  }
  auto bad_base = Url::parse("a", std::string_view("nope"));
  ASSERT_FALSE(bad_base.ok());
  EXPECT_EQ(bad_base.error(), "Invalid base URL: missing scheme");
  auto opaque_base = Url::parse("page", std::string_view("mailto:x@example.com"));
  ASSERT_FALSE(opaque_base.ok());
  EXPECT_EQ(opaque_base.error(),
            "Invalid URL: relative URL against a base without a hierarchical path");
}

TEST(Url, SettersLeaveTheUrlUnchangedWhenTheValueDoesNotApply) {
  auto url = Url::parse("https://example.com/a?q=1#f");
  ASSERT_TRUE(url.ok());
  EXPECT_EQ(url->set_href("not a url").error(), "Invalid URL: missing scheme");
  url->set_port("99999");
  url->set_hostname("bad host");
  url->set_protocol("mailto");
  EXPECT_EQ(url->href(), "https://example.com/a?q=1#f");
  url->set_search("");
  url->set_hash("");
  url->set_pathname("/b c");
  EXPECT_EQ(url->href(), "https://example.com/b%20c");
}

TEST(FormUrlencoded, RoundTripsQueryPairs) {
  struct Case {
    std::string_view query;
    std::vector<FormPair> pairs;
    std::string_view serialized;
  };
  // clang-format off
  const Case kCases[] = {
      {"b=2&a=1&c=", {{"b", "2"}, {"a", "1"}, {"c", ""}}, "b=2&a=1&c="},
      {"x", {{"x", ""}}, "x="},
      {"q=a%20b", {{"q", "a b"}}, "q=a+b"},
      {"a+b=1&a%20b=2", {{"a b", "1"}, {"a b", "2"}}, "a+b=1&a+b=2"},
      {"&&k=v=w&", {{"k", "v=w"}}, "k=v%3Dw"},
      {"e=%E2%82%AC&bad=%FF", {{"e", "\xE2\x82\xAC"}, {"bad", "\xEF\xBF\xBD"}}, "e=%E2%82%AC&bad=%EF%BF%BD"},
      {"keep=*-._~!", {{"keep", "*-._~!"}}, "keep=*-._%7E%21"},
      {"", {}, ""},
  };
  // clang-format on
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.query);
    auto pairs = parse_form_urlencoded(c.query);
    EXPECT_EQ(pairs, c.pairs);
    EXPECT_EQ(serialize_form_urlencoded(pairs), c.serialized);
  }
}

TEST(Url, RebuildingTheQueryThroughTheSearchSetter) {
  auto url = Url::parse("https://example.com/list?b=2&a=1#frag");
  ASSERT_TRUE(url.ok());
  auto pairs = parse_form_urlencoded(url->query().value_or(""));
  std::sort(pairs.begin(), pairs.end());
  url->set_search(serialize_form_urlencoded(pairs));
  url->clear_fragment();
  EXPECT_EQ(url->href(), "https://example.com/list?a=1&b=2");
  url->clear_query();
  EXPECT_EQ(url->href(), "https://example.com/list");
}

// A hostile link may hold millions of path segments: the parser keeps no stack per segment, so
// the deepest paths resolve like short ones.
TEST(Url, PathsOfAMillionSegmentsResolveLikeShortOnes) {
  const auto repeat = [](std::string_view part, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += part;
    return text;
  };
  constexpr int kDeep = 1'000'000;
  struct Case {
    std::string what;
    std::string input;
    std::string href;
  };
  const Case kCases[] = {
      {"down and back up", "http://x/" + repeat("a/", kDeep) + repeat("../", kDeep) + "b",
       "http://x/b"},
      {"encoded dot segments", "http://x/" + repeat("a/%2e%2E/", kDeep) + "b", "http://x/b"},
      {"more ups than downs", "http://x/" + repeat("../", kDeep) + "b", "http://x/b"},
      {"backslashes", "http://x/" + repeat("a\\", 3) + "b", "http://x/a/a/a/b"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const Result<Url> parsed = Url::parse(c.input);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ(parsed.value().href(), c.href);
  }
  const Result<Url> deep = Url::parse("http://x/" + repeat("a/", kDeep));
  ASSERT_TRUE(deep.ok());
  EXPECT_EQ(deep.value().pathname().size(), 2u * kDeep + 1);
}

}  // namespace
}  // namespace quillon::url
