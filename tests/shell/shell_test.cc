/*
 * Table-driven tests check the shell's helpers without opening a window: command-line parsing into
 * Options, adding server origins to a CSP connect-src directive, placing an IPC token meta tag in
 * HTML, decoding embedded compressed assets, the packaged Context's window and CSP settings, and
 * reading page messages under a payload depth limit. Each table loop sets SCOPED_TRACE so a
 * failing row is named by its input. The asset and context tests read config::packaged_context(),
 * so they depend on what the build embeds.
 */
#include "platform/shell/shell.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "config/packaged.h"
#include "platform/shell/shell_internal.h"

namespace quillon::shell {
namespace {

// One row of the parse table; mode and port are compared only when error is empty, so rows that
// must fail carry placeholder values there.
struct OptionsCase {
  std::vector<std::string> args;
  Options::Mode mode;
  std::uint16_t port;
  std::string error;  // empty: parses
};

// Rows cover the default port 18080 when no flag is given, input with or without a leading quillon
// word, flags in either order, both port bounds, and the exact error text for a missing, too
// large, non-numeric or negative port and for a flag with the wrong letter case.
TEST(ParseOptions, ReadsServeAndPortAndRefusesTheRest) {
  // clang-format off
  const OptionsCase kCases[] = {
      {{}, Options::Mode::kAuto, 18080, ""},
      {{"quillon"}, Options::Mode::kAuto, 18080, ""},
      {{"quillon", "--serve"}, Options::Mode::kServe, 18080, ""},
      {{"--serve", "--port", "0"}, Options::Mode::kServe, 0, ""},
      {{"--port", "65535", "--serve"}, Options::Mode::kServe, 65535, ""},
      {{"--serve", "--port"}, Options::Mode::kServe, 0, "--port needs a port number from 0 to 65535"},
      {{"--port", "65536"}, Options::Mode::kAuto, 0,
       "--port needs a port number from 0 to 65535, not \"65536\""},
      {{"--port", "80x"}, Options::Mode::kAuto, 0,
       "--port needs a port number from 0 to 65535, not \"80x\""},
      {{"--port", "-1"}, Options::Mode::kAuto, 0,
       "--port needs a port number from 0 to 65535, not \"-1\""},
      {{"--Serve"}, Options::Mode::kAuto, 0,
       "unknown argument \"--Serve\" (usage: quillon [--serve] [--port N] [--version])"},
  };
  // clang-format on
  for (const OptionsCase& c : kCases) {
    // Each argument is followed by a space, and the joined text labels the row in failure output.
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    std::vector<char*> argv;
    // argv points into the row's strings, which live for the whole iteration; const_cast only fits
    // them to the char* element type.
    for (const auto& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
    Result<Options> options = parse_options(argv);
    if (!c.error.empty()) {
      ASSERT_FALSE(options.ok());
      EXPECT_EQ(options.error(), c.error);
      continue;
    }
    // Streaming error() shows the parser's message if a row that should parse is refused.
    ASSERT_TRUE(options.ok()) << options.error();
    EXPECT_EQ(options->mode, c.mode);
    EXPECT_EQ(options->port, c.port);
  }
}

// Rows show new origins appended after existing sources, an origin already present added only
// once, separators written as "; ", and a fresh connect-src directive appended when none exists.
TEST(ConnectSrc, AddsTheServerOriginsOnceAndLeavesOtherDirectives) {
  struct Case {
    std::string csp;
    std::string want;
  };
  const std::vector<std::string> origins = {"http://127.0.0.1:5000", "http://localhost:5000"};
  // clang-format off
  const Case kCases[] = {
      {"default-src 'self'; connect-src ipc: http://localhost:18081",
       "default-src 'self'; connect-src ipc: http://localhost:18081 http://127.0.0.1:5000 "
       "http://localhost:5000"},
      {"connect-src http://localhost:5000;img-src data:",
       "connect-src http://localhost:5000 http://127.0.0.1:5000; img-src data:"},
      {"default-src 'self'", "default-src 'self'; connect-src http://127.0.0.1:5000 http://localhost:5000"},
      // A directive whose name only begins like connect-src is another directive.
      {"connect-srcx a", "connect-srcx a; connect-src http://127.0.0.1:5000 http://localhost:5000"},
  };
  // clang-format on
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.csp);
    EXPECT_EQ(internal::extend_connect_src(c.csp, origins), c.want);
  }
}

// The meta tag goes right after the opening head tag, matched regardless of case and with
// attributes; with no head element it is put before the whole document.
TEST(TokenMeta, GoesFirstIntoTheHead) {
  struct Case {
    std::string html;
    std::string want;
  };
  const std::string meta = "<meta name=\"quillon-ipc-token\" content=\"t0k\">";
  // clang-format off
  const Case kCases[] = {
      {"<html><head><title>Q</title></head></html>", "<html><head>" + meta + "<title>Q</title></head></html>"},
      {"<HTML><HEAD lang=x><title>Q</title>", "<HTML><HEAD lang=x>" + meta + "<title>Q</title>"},
      // <header> is no head element.
      {"<body><header></header>", meta + "<body><header></header>"},
  };
  // clang-format on
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.html);
    EXPECT_EQ(internal::inject_token_meta(c.html, "t0k"), c.want);
  }
}

// Lookup must match the path exactly, so "/index.htm" finds nothing; every embedded asset must
// decode to a non-empty body; and corrupt bytes must fail for both encodings with a message naming
// the path, reporting "br" as brotli.
TEST(Assets, EveryEmbeddedAssetDecodesAndCorruptBytesFailNamingThePath) {
  const Context context = config::packaged_context();
  ASSERT_NE(internal::find_asset(context, "/index.html"), nullptr);
  EXPECT_EQ(internal::find_asset(context, "/index.htm"), nullptr);
  for (const Asset& asset : context.assets) {
    SCOPED_TRACE(asset.path);
    Result<std::string> body = internal::decode_asset(asset);
    ASSERT_TRUE(body.ok()) << body.error();
    EXPECT_FALSE(body->empty());
  }
  // Six arbitrary bytes used as corrupt input for both encodings.
  const unsigned char garbage[] = {1, 2, 3, 4, 5, 6};
  for (std::string_view encoding : {"br", "gzip"}) {
    SCOPED_TRACE(encoding);
    Result<std::string> body =
        internal::decode_asset({"/broken.js", "text/javascript", encoding, garbage});
    ASSERT_FALSE(body.ok());
    EXPECT_EQ(body.error(), "asset /broken.js: corrupt " +
                                std::string(encoding == "br" ? "brotli" : "gzip") + " data");
  }
}

// A 100000-byte run of 'q' compressed at run time must decode back byte for byte, so gzip_compress
// output is accepted by decode_asset.
TEST(Assets, GzipOfARunTimeBodyRoundTrips) {
  const std::string text(100000, 'q');
  const std::string packed = internal::gzip_compress(text);
  const Asset asset{"/x",
                    "text/plain",
                    "gzip",
                    {reinterpret_cast<const unsigned char*>(packed.data()), packed.size()}};
  Result<std::string> body = internal::decode_asset(asset);
  ASSERT_TRUE(body.ok()) << body.error();
  EXPECT_EQ(body.value(), text);
}

// Window identity and sizes are pinned exactly; each CSP directive is found by substring, so
// directive order and extra directives do not matter.
TEST(PackagedContext, DescribesTheMainWindow) {
  const Context context = config::packaged_context();
  EXPECT_EQ(context.identifier, "com.corvane.quillon");
  EXPECT_EQ(context.window_label, "main");
  EXPECT_EQ(context.window_title, "Quillon - AI Powered SEO Automation");
  EXPECT_EQ(context.width, 1440);
  EXPECT_EQ(context.height, 920);
  EXPECT_EQ(context.min_width, 1240);
  EXPECT_EQ(context.min_height, 900);
  for (std::string_view directive :
       {"base-uri 'none'", "default-src 'self'", "font-src 'self' data:", "frame-ancestors 'none'",
        "img-src 'self' asset: http://asset.localhost blob: data:", "object-src 'none'",
        "style-src 'self' 'unsafe-inline'",
        "connect-src ipc: http://ipc.localhost http://localhost:18080 http://127.0.0.1:18080 "
        "http://localhost:18081 http://127.0.0.1:18081 " QUILLON_TEST_API_ORIGIN}) {
    EXPECT_NE(context.csp.find(directive), std::string::npos) << directive;
  }
}

// `levels` nested arrays around one number.
std::string nested_arrays(int levels) {
  // For example, levels 2 gives "[[1]]".
  return std::string(static_cast<std::size_t>(levels), '[') + "1" +
         std::string(static_cast<std::size_t>(levels), ']');
}

// read false means no message at all (bad JSON, a non-string id, no name, not an object); read
// true with an error means id and name were still taken but the payload was refused. A missing
// payload reads as "{}", kMaxPayloadDepth levels pass, one more fails, and 100000 levels inside an
// object give the same error.
TEST(PageMessage, ReadsTheCommandAndRefusesAPayloadNestedTooDeep) {
  using internal::kMaxPayloadDepth;
  struct Case {
    std::string what;
    std::string raw;
    bool read;
    // The payload is compared as serialized JSON text.
    std::string payload;  // when read without an error
    std::string error;
  };
  const std::string deepest = nested_arrays(kMaxPayloadDepth);
  const Case kCases[] = {
      {"a command", R"({"id":"7","name":"echo","payload":{"a":[1,"x"]}})", true, R"({"a":[1,"x"]})",
       ""},
      {"no payload", R"({"id":"7","name":"echo"})", true, "{}", ""},
      {"the deepest payload allowed", R"({"id":"7","name":"echo","payload":)" + deepest + "}", true,
       deepest, ""},
      {"one level deeper",
       R"({"id":"7","name":"echo","payload":)" + nested_arrays(kMaxPayloadDepth + 1) + "}", true,
       "", "recursion limit exceeded"},
      {"100,000 levels deeper",
       R"({"id":"7","name":"echo","payload":{"x":)" + nested_arrays(100'000) + "}}", true, "",
       "recursion limit exceeded"},
      {"not JSON", R"({"id":)", false, "", ""},
      {"an id that is no text", R"({"id":7,"name":"echo"})", false, "", ""},
      {"no name", R"({"id":"7","payload":{}})", false, "", ""},
      {"not an object", R"(["7","echo"])", false, "", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::optional<internal::PageMessage> message = internal::read_page_message(c.raw);
    // An ASSERT failure here ends the whole test, so the dereferences below never touch an empty
    // optional.
    ASSERT_EQ(message.has_value(), c.read);
    if (!message) continue;
    EXPECT_EQ(message->id, "7");
    EXPECT_EQ(message->name, "echo");
    if (c.error.empty()) {
      // The streamed error is only evaluated when the expectation fails, that is when error has a
      // value.
      EXPECT_FALSE(message->error.has_value()) << *message->error;
      EXPECT_EQ(message->payload, c.payload);
    } else {
      EXPECT_EQ(message->error, c.error);
    }
  }
}

}  // namespace
}  // namespace quillon::shell
