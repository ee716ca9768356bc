#include "platform/http/client.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <zlib.h>
#include <zstd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

#include "tests/http/peak_memory.h"
#include "tests/http/test_server.h"

namespace quillon::http {
namespace {

using quillon::testing::ConnectProxy;
using quillon::testing::HttpReply;
using quillon::testing::HttpRequest;
using quillon::testing::ProxyCredentials;
using quillon::testing::Socks5Proxy;
using quillon::testing::TestServer;
using std::chrono::milliseconds;

std::string zlib_compress(const std::string& data, int window_bits) {
  z_stream stream{};
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, data.size()) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

std::string brotli_compress(const std::string& data) {
  std::size_t size = BrotliEncoderMaxCompressedSize(data.size());
  std::string out(size, '\0');
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                        data.size(), reinterpret_cast<const uint8_t*>(data.data()), &size,
                        reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

std::string zstd_compress(const std::string& data) {
  std::string out(ZSTD_compressBound(data.size()), '\0');
  out.resize(ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3));
  return out;
}

const std::string kPage = [] {
  std::string page;
  for (int i = 0; i < 200; ++i) page += "<p>Line " + std::to_string(i) + " of the page</p>\n";
  return page;
}();

// The site most tests talk to. Paths:
//   /echo            the request's method, headers of interest and body, one per line
//   /redirect        302 to /target
//   /set-cookie      sets session=abc
//   /compressed/ENC  kPage compressed with ENC when the request accepts it
//   /charset/LABEL   "caf\xE9" (Shift_JIS: two kanji) declared as LABEL; /no-charset undeclared
//   /slow            1000 declared bytes, 10 every 100 ms
//   /big             100000 bytes
//   /delay/MS/NAME   answers "NAME" after MS milliseconds
HttpReply site(const HttpRequest& request) {
  const std::string& t = request.target;
  HttpReply reply;
  if (t == "/echo") {
    reply.body = "method=" + request.method + "\nuser-agent=" + request.header("user-agent") +
                 "\ncookie=" + request.header("cookie") + "\nx-team=" + request.header("x-team") +
                 "\nbody=" + request.body;
  } else if (t == "/redirect") {
    reply.status = 302;
    reply.headers = {{"Location", "/target"}};
  } else if (t == "/set-cookie") {
    reply.headers = {{"Set-Cookie", "session=abc; Path=/"}};
  } else if (t == "/multi") {
    reply.headers = {{"X-Multi", "one"}, {"Content-Type", "text/plain"}, {"X-MULTI", " two "}};
  } else if (t.rfind("/compressed/", 0) == 0) {
    std::string encoding = t.substr(12);
    std::string accepted = request.header("accept-encoding");
    reply.headers = {{"Content-Encoding", encoding}};
    if (accepted.find(encoding) == std::string::npos) {
      reply.status = 406;
    } else if (encoding == "gzip") {
      reply.body = zlib_compress(kPage, 31);
    } else if (encoding == "deflate") {
      reply.body = zlib_compress(kPage, 15);
    } else if (encoding == "br") {
      reply.body = brotli_compress(kPage);
    } else if (encoding == "zstd") {
      reply.body = zstd_compress(kPage);
    }
  } else if (t.rfind("/charset/", 0) == 0) {
    std::string label = t.substr(9);
    reply.headers = {{"Content-Type", "text/html; charset=" + label}};
    reply.body = label == "shift_jis" ? "\x93\xFA\x96\x7B" : "caf\xE9";
  } else if (t == "/no-charset") {
    reply.headers = {{"Content-Type", "text/html"}};
    reply.body = "caf\xE9";
  } else if (t == "/slow") {
    reply.body = std::string(1000, 'x');
    reply.piece_size = 10;
    reply.piece_pause = milliseconds(100);
  } else if (t == "/big") {
    reply.body = std::string(100000, 'b');
  } else if (t.rfind("/delay/", 0) == 0) {
    std::size_t slash = t.find('/', 7);
    reply.delay = milliseconds(std::stoi(t.substr(7, slash - 7)));
    reply.body = t.substr(slash + 1);
  } else {
    reply.status = 404;
    reply.body = "missing";
  }
  return reply;
}

Client make_client(ClientOptions options = {}) {
  auto client = Client::create(options);
  EXPECT_TRUE(client.ok()) << client.error();
  return std::move(client).value();
}

Request get(const std::string& url) {
  Request request;
  request.url = url;
  return request;
}

class ClientTest : public ::testing::Test {
 protected:
  TestServer server_{site};
};

TEST_F(ClientTest, ARedirectIsReturnedNotFollowed) {
  Client client = make_client();
  FetchResult result = client.fetch(get(server_.url("/redirect")));
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result.value().status, 302);
  EXPECT_EQ(result.value().header("location").value_or(""), "/target");
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(server_.requests()[0].target, "/redirect");
}

TEST_F(ClientTest, ResponseHeadersKeepOrderAndRepeatsWithLowerCaseNames) {
  Client client = make_client();
  FetchResult result = client.fetch(get(server_.url("/multi")));
  ASSERT_TRUE(result.ok()) << result.error();
  Headers multi;
  for (const auto& entry : result.value().headers) {
    if (entry.first == "x-multi") multi.push_back(entry);
  }
  EXPECT_EQ(multi, (Headers{{"x-multi", "one"}, {"x-multi", "two"}}));
  EXPECT_EQ(result.value().remote_ip, "127.0.0.1");
  EXPECT_EQ(result.value().url, server_.url("/multi"));
}

TEST_F(ClientTest, NotFoundIsAResponse) {
  Client client = make_client();
  FetchResult result = client.fetch(get(server_.url("/nowhere")));
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result.value().status, 404);
  EXPECT_EQ(result.value().text, "missing");
}

TEST_F(ClientTest, UserAgentDefaultHeadersAndRequestHeadersCombine) {
  struct Case {
    std::string name;
    Headers defaults;
    Headers request_headers;
    std::string expected;  // the echoed user agent and x-team lines
  };
  // clang-format off
  const Case kCases[] = {
      {"user agent only", {}, {}, "user-agent=Agent/1\ncookie=\nx-team="},
      {"default header", {{"X-Team", "blue"}}, {}, "user-agent=Agent/1\ncookie=\nx-team=blue"},
      {"request replaces default", {{"X-Team", "blue"}}, {{"x-team", "red"}},
       "user-agent=Agent/1\ncookie=\nx-team=red"},
      {"default User-Agent replaces the agent", {{"user-agent", "Custom/2"}}, {},
       "user-agent=Custom/2\ncookie=\nx-team="},
      {"default cookie", {{"Cookie", "a=1"}}, {}, "user-agent=Agent/1\ncookie=a=1\nx-team="},
  };
  // clang-format on
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ClientOptions options;
    options.user_agent = "Agent/1";
    options.default_headers = c.defaults;
    Client client = make_client(options);
    Request request = get(server_.url("/echo"));
    request.headers = c.request_headers;
    FetchResult result = client.fetch(request);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_NE(result.value().text.find(c.expected), std::string::npos) << result.value().text;
  }
}

TEST_F(ClientTest, PostSendsItsBody) {
  Client client = make_client();
  Request request = get(server_.url("/echo"));
  request.method = "POST";
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  request.body = "user=a&pass=b";
  FetchResult result = client.fetch(request);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_NE(result.value().text.find("method=POST"), std::string::npos);
  EXPECT_NE(result.value().text.find("body=user=a&pass=b"), std::string::npos);
}

TEST_F(ClientTest, LineBreaksAndNulInHeadersAreRefusedBeforeSending) {
  struct Case {
    std::string name;
    std::string user_agent;
    Headers defaults;
    Headers request_headers;
    std::string message;
  };
  // clang-format off
  const Case kCases[] = {
      {"user agent", "Agent\r\nX-Injected: 1", {}, {},
       "Invalid user agent: CR, LF and NUL are not allowed"},
      {"default value", "A", {{"X-Team", "blue\nX-Injected: 1"}}, {},
       "Invalid value for HTTP header X-Team: CR, LF and NUL are not allowed"},
      {"default cookie", "A", {{"Cookie", std::string("a=1\0b", 5)}}, {},
       "Invalid value for HTTP header Cookie: CR, LF and NUL are not allowed"},
      {"default name", "A", {{"X-Team\r\nX-Injected", "1"}}, {},
       "Invalid HTTP header name: it is empty or contains a control character, space or colon"},
      {"request value", "A", {}, {{"Cookie", "a=1\r\n"}},
       "Invalid value for HTTP header Cookie: CR, LF and NUL are not allowed"},
      {"request name", "A", {}, {{"X:Y", "1"}},
       "Invalid HTTP header name: it is empty or contains a control character, space or colon"},
  };
  // clang-format on
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ClientOptions options;
    options.user_agent = c.user_agent;
    options.default_headers = c.defaults;
    auto client = Client::create(options);
    if (!client.ok()) {
      EXPECT_EQ(client.error(), c.message);
      continue;
    }
    Request request = get(server_.url("/echo"));
    request.headers = c.request_headers;
    FetchResult result = client->fetch(request);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error_kind(), ErrorKind::kInvalidRequest);
    EXPECT_EQ(result.error(), c.message);
  }
  EXPECT_EQ(server_.connections(), 0);
}

TEST_F(ClientTest, CookiesStayWithTheClientThatReceivedThem) {
  Client first = make_client();
  Client second = make_client();
  ClientOptions no_store_options;
  no_store_options.cookie_store = false;
  Client no_store = make_client(no_store_options);
  ASSERT_TRUE(first.fetch(get(server_.url("/set-cookie"))).ok());
  ASSERT_TRUE(no_store.fetch(get(server_.url("/set-cookie"))).ok());

  struct Case {
    const char* name;
    Client* client;
    const char* cookie_line;
  };
  const Case kCases[] = {
      {"the client that got the cookie", &first, "cookie=session=abc\n"},
      {"another client", &second, "cookie=\n"},
      {"a client without a store", &no_store, "cookie=\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FetchResult result = c.client->fetch(get(server_.url("/echo")));
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_NE(result.value().text.find(c.cookie_line), std::string::npos) << result.value().text;
  }
}

TEST_F(ClientTest, ADefaultCookieTravelsWithTheStoredCookiesOnOneLine) {
  ClientOptions options;
  options.default_headers = {{"Cookie", "login=1"}};
  Client client = make_client(options);
  ASSERT_TRUE(client.fetch(get(server_.url("/set-cookie"))).ok());
  FetchResult result = client.fetch(get(server_.url("/echo")));
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_NE(result.value().text.find("cookie=session=abc; login=1\n"), std::string::npos)
      << result.value().text;
}

TEST_F(ClientTest, CompressedBodiesAreDecoded) {
  Client client = make_client();
  for (const char* encoding : {"gzip", "deflate", "br", "zstd"}) {
    SCOPED_TRACE(encoding);
    FetchResult result = client.fetch(get(server_.url(std::string("/compressed/") + encoding)));
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.value().status, 200);
    EXPECT_EQ(result.value().body, kPage);
    EXPECT_EQ(result.value().header("content-encoding").value_or(""), encoding);
  }
}

TEST_F(ClientTest, TheDeclaredCharsetDecodesTheText) {
  struct Case {
    std::string path;
    std::string text;
    std::string encoding;
  };
  const Case kCases[] = {
      {"/charset/windows-1252", "caf\xC3\xA9", "windows-1252"},
      {"/charset/iso-8859-1", "caf\xC3\xA9", "windows-1252"},
      {"/charset/shift_jis", "\xE6\x97\xA5\xE6\x9C\xAC", "Shift_JIS"},
      {"/charset/bogus", "caf\xEF\xBF\xBD", "UTF-8"},
      {"/no-charset", "caf\xEF\xBF\xBD", "UTF-8"},
  };
  Client client = make_client();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    FetchResult result = client.fetch(get(server_.url(c.path)));
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.value().text, c.text);
    EXPECT_EQ(result.value().encoding, c.encoding);
    // A caller that decodes the body itself gets it alone.
    Request raw = get(server_.url(c.path));
    raw.decode = false;
    FetchResult undecoded = client.fetch(raw);
    ASSERT_TRUE(undecoded.ok()) << undecoded.error();
    EXPECT_EQ(undecoded.value().body, result.value().body);
    EXPECT_EQ(undecoded.value().text, "");
    EXPECT_EQ(undecoded.value().encoding, "");
  }
}

TEST_F(ClientTest, ACallerLabelAppliesOnlyWithoutAUsableDeclaredCharset) {
  Client client = make_client();
  FetchResult plain = client.fetch(get(server_.url("/no-charset")));
  FetchResult declared = client.fetch(get(server_.url("/charset/windows-1252")));
  ASSERT_TRUE(plain.ok() && declared.ok());
  EXPECT_EQ(decode_body(plain.value(), "windows-1252"), "caf\xC3\xA9");
  EXPECT_EQ(decode_body(declared.value(), "utf-8"), "caf\xC3\xA9");
}

TEST_F(ClientTest, TheTotalDeadlineCutsASlowBody) {
  ClientOptions options;
  options.timeout = milliseconds(300);
  Client client = make_client(options);
  auto start = std::chrono::steady_clock::now();
  FetchResult result = client.fetch(get(server_.url("/slow")));
  auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error_kind(), ErrorKind::kTimeout);
  EXPECT_NE(result.error().find("timed out"), std::string::npos) << result.error();
  EXPECT_LT(elapsed, std::chrono::seconds(5));
  // The head had arrived; the failure keeps it and the time it took. The transfer's clock starts
  // a moment before ours, so the time kept may fall a fraction of a millisecond short of 300 ms.
  ASSERT_TRUE(result.head().has_value());
  EXPECT_EQ(result.head()->status, 200);
  EXPECT_GE(result.elapsed(), milliseconds(290));

  Request patient = get(server_.url("/delay/400/late"));
  patient.timeout = milliseconds(5000);
  FetchResult late = client.fetch(patient);
  ASSERT_TRUE(late.ok()) << late.error();
  EXPECT_EQ(late.value().text, "late");
  EXPECT_GE(late.value().time_to_headers, milliseconds(400));
  EXPECT_GE(late.value().time_total, late.value().time_to_headers);
}

TEST_F(ClientTest, ABodyOverTheCapFails) {
  ClientOptions options;
  options.max_body_bytes = 99999;
  Client client = make_client(options);
  FetchResult result = client.fetch(get(server_.url("/big")));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error_kind(), ErrorKind::kTooLarge);
  EXPECT_EQ(result.error(), "Response body exceeds the limit of 99999 bytes");
  ASSERT_TRUE(result.head().has_value());
  EXPECT_EQ(result.head()->status, 200);
  EXPECT_TRUE(result.head()->body.empty());

  Request small = get(server_.url("/big"));
  small.max_body_bytes = 10;
  FetchResult capped = make_client().fetch(small);
  ASSERT_EQ(capped.error_kind(), ErrorKind::kTooLarge);
  EXPECT_EQ(capped.error(), "Response body exceeds the limit of 10 bytes");

  // A reader that can use the start of the body gets it, cut at the cap.
  options.keep_capped_body = true;
  FetchResult kept = make_client(options).fetch(small);
  ASSERT_TRUE(kept.ok()) << kept.error();
  EXPECT_EQ(kept.value().text, "bbbbbbbbbb");
  EXPECT_TRUE(kept.value().body_capped);

  options.max_body_bytes = 100000;
  Client roomy = make_client(options);
  FetchResult fits = roomy.fetch(get(server_.url("/big")));
  ASSERT_TRUE(fits.ok()) << fits.error();
  EXPECT_EQ(fits.value().body.size(), 100000u);
  EXPECT_FALSE(fits.value().body_capped);
}

TEST(ClientBodyCap, BombsAndEndlessBodiesStopAtTheDefaultCap) {
  // Unbounded, both grew until the allocator gave up. The cap counts decoded bytes, so the
  // 2 GB that a few megabytes of gzip expand to are stopped as early as a plain endless body.
  const std::string piece = "<p>The same paragraph again and again.</p>\n";
  struct Case {
    std::string name;
    bool gzip;
    std::uint64_t total;
  };
  const Case kCases[] = {
      {"gzip bomb of 2 GB", true, 2ull << 30},
      {"endless chunked body", false, ~0ull},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TestServer server([&](const HttpRequest&) {
      HttpReply reply;
      if (c.gzip) reply.headers = {{"Content-Encoding", "gzip"}};
      reply.stream = quillon::testing::repeated_body(piece, c.total, c.gzip);
      return reply;
    });
    FetchResult refused = make_client().fetch(get(server.url("/")));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error_kind(), ErrorKind::kTooLarge);
    EXPECT_EQ(refused.error(), "Response body exceeds the limit of 33554432 bytes");
    ASSERT_TRUE(refused.head().has_value());
    EXPECT_EQ(refused.head()->status, 200);

    ClientOptions keep;
    keep.keep_capped_body = true;
    quillon::testing::PeakMemory memory;
    FetchResult kept = make_client(keep).fetch(get(server.url("/")));
    ASSERT_TRUE(kept.ok()) << kept.error();
    EXPECT_TRUE(kept.value().body_capped);
    EXPECT_EQ(kept.value().body.size(), kDefaultMaxBodyBytes);
    EXPECT_EQ(kept.value().text.substr(0, piece.size()), piece);
    EXPECT_LT(memory.growth(), kDefaultMaxBodyBytes + (100u << 20));
    std::printf("%s: peak memory grew by %llu MiB\n", c.name.c_str(),
                static_cast<unsigned long long>(memory.growth() >> 20));
  }
}

TEST(ClientFailures, TransportFailuresHaveTheirKind) {
  std::uint16_t closed_port;
  {
    TestServer gone{site};
    closed_port = gone.port();
  }
  ClientOptions failing_resolver;
  failing_resolver.resolver = [](const std::string&,
                                 std::uint16_t) -> Result<std::vector<IpAddress>> {
    return fail("no such name");
  };
  ClientOptions empty_resolver;
  empty_resolver.resolver = [](const std::string&,
                               std::uint16_t) -> Result<std::vector<IpAddress>> {
    return std::vector<IpAddress>{};
  };
  struct Case {
    std::string name;
    ClientOptions options;
    std::string url;
    ErrorKind kind;
    std::string message;  // empty: any text
  };
  // clang-format off
  const Case kCases[] = {
      {"closed port", {}, "http://127.0.0.1:" + std::to_string(closed_port) + "/", ErrorKind::kConnect, ""},
      {"resolver failure", failing_resolver, "http://site.test/", ErrorKind::kDns,
       "Could not resolve host: site.test: no such name"},
      {"resolver without addresses", empty_resolver, "http://site.test/", ErrorKind::kDns,
       "Could not resolve host: site.test"},
      {"other scheme", {}, "ftp://127.0.0.1/", ErrorKind::kInvalidRequest, ""},
      {"malformed", {}, "http://exa mple/", ErrorKind::kInvalidRequest, ""},
  };
  // clang-format on
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Client client = make_client(c.options);
    FetchResult result = client.fetch(get(c.url));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error_kind(), c.kind) << result.error();
    if (!c.message.empty()) {
      EXPECT_EQ(result.error(), c.message);
    }
    EXPECT_FALSE(result.error().empty());
    EXPECT_FALSE(result.head().has_value());  // nothing was answered
  }
}

TEST(ClientFailures, AConnectGuardRefusalIsTheRequestsError) {
  TestServer server{site};
  ClientOptions options;
  options.connect_guard = [](const IpAddress& address) -> Result<void> {
    if (to_string(address) == "127.0.0.1") return fail("not that one");
    return ok_result();
  };
  Client client = make_client(options);
  FetchResult result = client.fetch(get(server.url("/echo")));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error_kind(), ErrorKind::kRefused);
  EXPECT_EQ(result.error(), "not that one");
  EXPECT_EQ(server.connections(), 0);
}

TEST(ClientFailures, AnUntrustedCertificateIsATlsFailure) {
  testing::SelfSignedTlsServer server;
  Client client = make_client();
  FetchResult result =
      client.fetch(get("https://localhost:" + std::to_string(server.port()) + "/"));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error_kind(), ErrorKind::kTls) << result.error();
  EXPECT_EQ(server.handshakes_completed(), 0);
}

TEST(ClientOptionsCheck, BadProxiesAreRefused) {
  struct Case {
    std::string proxy;
    std::string message;
  };
  const Case kCases[] = {
      {"ftp://127.0.0.1:21", "unsupported proxy scheme ftp"},
      {"not a url", "proxy URL does not parse"},
      {"socks4://127.0.0.1:1080", "unsupported proxy scheme socks4"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.proxy);
    ClientOptions options;
    options.proxy = c.proxy;
    auto client = Client::create(options);
    ASSERT_FALSE(client.ok());
    EXPECT_EQ(client.error(), c.message);
  }
}

TEST(ClientProxies, RequestsTravelThroughTheProxy) {
  TestServer server{site};
  ConnectProxy open_http;
  ConnectProxy guarded_http(ProxyCredentials{"alice", "s3cr:et"});
  Socks5Proxy open_socks;
  Socks5Proxy guarded_socks(ProxyCredentials{"bob", "hunter2"});
  auto port = [](auto& proxy) { return std::to_string(proxy.port()); };
  std::string local = "localhost:" + std::to_string(server.port());
  struct Case {
    std::string name;
    std::string proxy;
    std::function<std::vector<testing::ProxyTarget>()> tunnels;
    std::string url;
    std::string expected_target;  // what the proxy was asked to reach; empty: refused
    ErrorKind kind;
  };
  // clang-format off
  const Case kCases[] = {
      {"http proxy", "http://127.0.0.1:" + port(open_http), [&] { return open_http.tunnels(); },
       server.url("/echo"), "127.0.0.1", ErrorKind::kNone},
      {"http proxy with credentials", "http://alice:s3cr%3Aet@127.0.0.1:" + port(guarded_http),
       [&] { return guarded_http.tunnels(); }, "http://" + local + "/echo", "localhost",
       ErrorKind::kNone},
      {"http proxy, wrong password", "http://alice:wrongpass@127.0.0.1:" + port(guarded_http),
       [&] { return guarded_http.tunnels(); }, server.url("/echo"), "", ErrorKind::kProxy},
      {"socks5", "socks5://127.0.0.1:" + port(open_socks), [&] { return open_socks.tunnels(); },
       server.url("/echo"), "127.0.0.1", ErrorKind::kNone},
      {"socks5 resolves names locally", "socks5://127.0.0.1:" + port(open_socks),
       [&] { return open_socks.tunnels(); }, "http://" + local + "/echo", "127.0.0.1",
       ErrorKind::kNone},
      {"socks5h leaves names to the proxy", "socks5h://bob:hunter2@127.0.0.1:" + port(guarded_socks),
       [&] { return guarded_socks.tunnels(); }, "http://" + local + "/echo", "localhost",
       ErrorKind::kNone},
      {"socks5h, wrong password", "socks5h://bob:wrongpass@127.0.0.1:" + port(guarded_socks),
       [&] { return guarded_socks.tunnels(); }, server.url("/echo"), "", ErrorKind::kProxy},
  };
  // clang-format on
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ClientOptions options;
    options.proxy = c.proxy;
    Client client = make_client(options);
    std::size_t tunnels_before = c.tunnels().size();
    FetchResult result = client.fetch(get(c.url));
    if (c.kind != ErrorKind::kNone) {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error_kind(), c.kind) << result.error();
      EXPECT_EQ(result.error().find("wrongpass"), std::string::npos) << result.error();
      EXPECT_EQ(c.tunnels().size(), tunnels_before);
      continue;
    }
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_NE(result.value().text.find("method=GET"), std::string::npos);
    auto tunnels = c.tunnels();
    ASSERT_EQ(tunnels.size(), tunnels_before + 1);
    EXPECT_EQ(tunnels.back().host, c.expected_target);
    EXPECT_EQ(tunnels.back().port, server.port());
  }
}

TEST(ClientProxies, AnUnreachableProxyIsAProxyFailureWithoutItsCredentials) {
  std::uint16_t closed_port;
  {
    ConnectProxy gone;
    closed_port = gone.port();
  }
  for (std::string scheme : {"http", "socks5h"}) {
    SCOPED_TRACE(scheme);
    ClientOptions options;
    options.proxy = scheme + "://carol:topsecret@127.0.0.1:" + std::to_string(closed_port);
    Client client = make_client(options);
    FetchResult result = client.fetch(get("http://example.test/"));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error_kind(), ErrorKind::kProxy) << result.error();
    EXPECT_EQ(result.error().find("topsecret"), std::string::npos) << result.error();
    EXPECT_EQ(result.error().find("carol"), std::string::npos) << result.error();
  }
}

TEST(ClientBatch, ABatchRunsConcurrentlyAndKeepsItsOrder) {
  TestServer server{site};
  Client client = make_client();
  constexpr int kCount = 32;
  constexpr int kDelayMs = 150;
  std::vector<Request> requests;
  for (int i = 0; i < kCount; ++i) {
    requests.push_back(
        get(server.url("/delay/" + std::to_string(kDelayMs) + "/item" + std::to_string(i))));
  }
  // One malformed entry in the middle keeps its place with its own error.
  requests[5].headers = {{"X-Bad", "a\nb"}};
  auto start = std::chrono::steady_clock::now();
  std::vector<FetchResult> results = fetch_batch(client, requests);
  auto wall = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
  std::printf("batch of %d requests of %d ms each: %lld ms wall, %d ms serial\n", kCount, kDelayMs,
              static_cast<long long>(wall.count()), kCount * kDelayMs);
  ASSERT_EQ(results.size(), static_cast<std::size_t>(kCount));
  for (int i = 0; i < kCount; ++i) {
    SCOPED_TRACE(i);
    if (i == 5) {
      EXPECT_EQ(results[i].error_kind(), ErrorKind::kInvalidRequest);
      continue;
    }
    ASSERT_TRUE(results[i].ok()) << results[i].error();
    EXPECT_EQ(results[i].value().text, "item" + std::to_string(i));
  }
  EXPECT_LT(wall, milliseconds(kCount * kDelayMs / 2));
}

TEST(ClientBatch, EachEntryUsesItsOwnClient) {
  TestServer server{site};
  ConnectProxy proxy;
  ClientOptions via_proxy;
  via_proxy.proxy = "http://127.0.0.1:" + std::to_string(proxy.port());
  Client proxied = make_client(via_proxy);
  Client direct = make_client();
  ASSERT_TRUE(direct.fetch(get(server.url("/set-cookie"))).ok());
  std::vector<std::pair<Client*, Request>> batch = {
      {&proxied, get(server.url("/echo"))},
      {&direct, get(server.url("/echo"))},
      {&proxied, get(server.url("/echo"))},
  };
  std::vector<FetchResult> results = fetch_batch(batch);
  ASSERT_EQ(results.size(), 3u);
  for (const auto& result : results) ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(proxy.tunnels().size(), 2u);
  EXPECT_NE(results[0].value().text.find("cookie=\n"), std::string::npos);
  EXPECT_NE(results[1].value().text.find("cookie=session=abc\n"), std::string::npos);
}

// A session sends what is added while other requests are on their way, and reports each as it
// ends; a refusal comes back inside add(), and a session that goes with requests still on their
// way reports none of them.
TEST(ClientSession, RequestsJoinTheOnesOnTheirWayAndEndInTheirOwnTime) {
  TestServer server{site};
  Client client = make_client();
  std::vector<std::string> ended;
  const auto record = [&ended](FetchResult result) {
    ended.push_back(result.ok() ? result.value().text : result.error());
  };
  {
    FetchSession session;
    session.add(client, get(server.url("/delay/600/slow")), record);
    session.run(milliseconds(50));  // the slow request is on its way
    Request bad = get(server.url("/echo"));
    bad.headers = {{"X-Bad", "a\nb"}};
    std::optional<ErrorKind> refused;
    session.add(client, bad, [&refused](FetchResult result) { refused = result.error_kind(); });
    EXPECT_EQ(refused, ErrorKind::kInvalidRequest);
    session.add(client, get(server.url("/delay/10/fast")), record);
    EXPECT_EQ(session.running(), 2u);
    while (session.running() > 0) session.run(milliseconds(1000));
    EXPECT_EQ(ended, (std::vector<std::string>{"fast", "slow"}));

    // wake() ends a wait from another thread long before the network would.
    session.add(client, get(server.url("/delay/3000/late")), record);
    session.run(milliseconds(0));
    std::thread waker([&session] {
      std::this_thread::sleep_for(milliseconds(50));
      session.wake();
    });
    const auto start = std::chrono::steady_clock::now();
    session.run(milliseconds(10000));
    waker.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(2500));
    EXPECT_EQ(session.running(), 1u);
  }
  EXPECT_EQ(ended.size(), 2u);  // the late request went with its session, unreported
}

}  // namespace
}  // namespace quillon::http
