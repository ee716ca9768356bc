/*
 * Tests the LanguageTool client. parse_language_tool_response turns a reply's JSON matches into
 * issue texts. check_language_tool posts a form to an endpoint and turns the reply's status, size
 * and body into a Result. Replies come from a TestServer that records each request, or from a raw
 * loopback socket when the reply must break HTTP framing. Most error cases compare the whole
 * message; where a parser's or transport's detail follows a fixed prefix, only the prefix is
 * compared.
 */
#include "core/crawl/grammar.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/http/test_server.h"

namespace quillon::crawl {
namespace {

using testing::HttpReply;
using testing::HttpRequest;
using testing::TestServer;

// Builds one match object with the given rule id and message. extra is spliced in just before the
// closing brace, so it must begin with a comma. For id X, message Y and no extra, the result is
// {"message":"Y","rule":{"id":"X"}}, which is 33 bytes long.
std::string match(const std::string& id, const std::string& message, const std::string& extra) {
  return R"({"message":")" + message + R"(","rule":{"id":")" + id + R"("})" + extra + "}";
}

TEST(Grammar, ReplyMatchesBecomeIssueTexts) {
  struct Case {
    std::string name;
    std::string body;
    std::vector<std::string> issues;
    std::string error;
  };
  std::string many = R"({"matches":[)";
  // Builds 150 matches named R0 to R149, used below to show that only the first 100 become issues.
  for (int i = 0; i < 150; ++i) many += (i ? "," : "") + match("R" + std::to_string(i), "M", "");
  many += "]}";
  // In the full case, the blank shortMessage falls back to message M, the context is trimmed to
  // "the cat", and only the first three of four replacements are suggested. In the second case, a
  // non-blank shortMessage replaces the message and a blank context adds nothing.
  const Case cases[] = {
      {"full",
       R"({"matches":[)" +
           match("R1", "M",
                 R"(,"shortMessage":" ","context":{"text":"  the cat "},)"
                 R"("replacements":[{"value":"a"},{"value":"b"},{"value":"c"},{"value":"d"}])") +
           "]}",
       {"R1: M \u2014 the cat (suggest: a, b, c)"},
       ""},
      {"short message and blank context",
       R"({"matches":[)" +
           match("R2", "Long", R"(,"shortMessage":"Short","context":{"text":" "})") + "]}",
       {"R2: Short"},
       ""},
      {"empty reply", "{}", {}, ""},
      {"match without rule",
       R"({"matches":[{"message":"M"}]})",
       {},
       "Invalid LanguageTool response: missing field `rule`"},
      {"not json", "oops", {}, "Invalid LanguageTool response: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<std::vector<std::string>> got = parse_language_tool_response(c.body);
    if (!c.error.empty()) {
      ASSERT_FALSE(got.ok());
      // Only the prefix is compared, because the parser's own detail follows it, as in the not
      // json case.
      EXPECT_EQ(got.error().substr(0, c.error.size()), c.error);
      continue;
    }
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(got.value(), c.issues);
  }
  Result<std::vector<std::string>> first_hundred = parse_language_tool_response(many);
  ASSERT_TRUE(first_hundred.ok());
  ASSERT_EQ(first_hundred.value().size(), 100u);
  // The last kept issue is R99, so the first 100 matches survive in order and R100 to R149 are
  // dropped.
  EXPECT_EQ(first_hundred.value().back(), "R99: M");
}

// A LanguageTool-compatible stand-in: records the form and answers as told.
TEST(Grammar, CheckTalksToTheEndpoint) {
  struct Case {
    std::string name;
    HttpReply reply;
    std::string error;  // empty: one issue expected
  };
  // The beyond case is (cap - 1) spaces plus {}, which is cap + 1 bytes. The exactly case is the
  // 47-byte reply plus cap - 47 spaces, which is cap bytes, and it still parses because JSON
  // allows trailing whitespace. 299 + 300 = 599 has no reason phrase, so it is reported as
  // unknown.
  const Case cases[] = {
      {"ok",
       {200,
        {{"Content-Type", "application/json"}},
        R"({"matches":[)" + match("X", "Y", "") + "]}"},
       ""},
      {"unavailable", {503, {}, "busy"}, "LanguageTool returned HTTP 503 Service Unavailable"},
      // The status is judged before the body, which is never read.
      {"unavailable with a large body",
       {503, {}, std::string(3 * kMaxGrammarReplyBytes / 2, 'x')},
       "LanguageTool returned HTTP 503 Service Unavailable"},
      {"odd status", {299 + 300, {}, ""}, "LanguageTool returned HTTP 599 <unknown status code>"},
      {"one byte beyond 2 MiB",
       {200, {}, std::string(kMaxGrammarReplyBytes - 1, ' ') + "{}"},
       "LanguageTool response exceeds 2 MiB"},
      {"exactly 2 MiB",
       {200,
        {},
        R"({"matches":[)" + match("X", "Y", "") + "]}" +
            std::string(kMaxGrammarReplyBytes - 47, ' ')},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh server for each case keeps requests() down to the one call made here.
    TestServer server([&](const HttpRequest&) { return c.reply; });
    Result<std::vector<std::string>> got =
        check_language_tool(server.url("/v2/check"), "en-US", "a b&c");
    if (!c.error.empty()) {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error(), c.error);
      continue;
    }
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(got.value(), (std::vector<std::string>{"X: Y"}));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].method, "POST");
    // The text "a b&c" is form-encoded, with the space as a plus and the ampersand as %26, and the
    // text field comes before the language field.
    EXPECT_EQ(server.requests()[0].body, "text=a+b%26c&language=en-US");
    EXPECT_EQ(server.requests()[0].header("content-type"), "application/x-www-form-urlencoded");
  }
}

// Answers one request with a head that promises 1000 bytes, sends 11 and closes.
TEST(Grammar, ABodyCutShortIsAReadError) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  socklen_t size = sizeof address;
  // The address was zeroed, so bind used port 0 and the kernel chose a free port; getsockname
  // reads that port back to build the endpoint.
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
  std::thread server([listener] {
    const int connection = ::accept(listener, nullptr, nullptr);
    if (connection < 0) return;
    std::string request;
    char buffer[4096];
    // The form body follows the head; wait for its last field.
    while (request.find("language=") == std::string::npos) {
      const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
      // A closed or failed connection ends the wait, so the thread still replies and exits.
      if (n <= 0) break;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    // The head promises 1000 bytes, but only the 11 bytes of {"matches": follow before the close.
    // The client therefore hits a body that ends early, not malformed JSON.
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n{\"matches\":";
    (void)!::send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
    ::close(connection);
  });
  const std::string endpoint =
      "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/v2/check";
  Result<std::vector<std::string>> got = check_language_tool(endpoint, "en-US", "text");
  // The thread is joined before the listener is closed, because the thread uses the listener in
  // accept.
  server.join();
  ::close(listener);
  ASSERT_FALSE(got.ok());
  // rfind at position 0 is a prefix test; the reader's own detail follows the prefix.
  EXPECT_EQ(got.error().rfind("Could not read LanguageTool response: ", 0), 0u) << got.error();
}

TEST(Grammar, EndpointMustBeAnAbsoluteWebUrl) {
  EXPECT_EQ(check_language_tool("v2/check", "auto", "t").error(),
            "LanguageTool URL must be absolute");
  EXPECT_EQ(check_language_tool("ftp://127.0.0.1/", "auto", "t").error(),
            "LanguageTool URL must use HTTP or HTTPS");
  // Port 1 on loopback is expected to refuse the connection, so the request fails in transport and
  // only the prefix of the message is fixed.
  const std::string refused = check_language_tool("http://127.0.0.1:1/", "auto", "t").error();
  EXPECT_EQ(refused.rfind("LanguageTool request failed: ", 0), 0u) << refused;
}

}  // namespace
}  // namespace quillon::crawl
