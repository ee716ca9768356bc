/*
 * Checks detect_cdn against a table of response header lists, each paired with the network name
 * expected, or an empty string when none matches. The cases fix which rule wins when several could
 * (Cloudflare and Vercel over CloudFront, Fastly over Akamai), that header names and server text
 * match without case, that Fastly and Akamai come only from their own headers, and that only the
 * first server header is read, and only when every byte of it is printable ASCII or a tab.
 */
#include "core/analysis/cdn.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace quillon::analysis {
namespace {

TEST(DetectCdn, FirstMatchingRuleNamesTheNetwork) {
  struct Case {
    std::string_view name;
    std::vector<Header> headers;
    std::string_view cdn;
  };
  // The last five cases show that a server value with a byte above 0x7e or a control byte other
  // than tab is ignored as a whole, while the header-name rules still apply to the same response.
  const Case kCases[] = {
      {"no headers", {}, ""},
      {"plain origin server", {{"server", "nginx"}}, ""},
      {"cf-ray", {{"cf-ray", "8a1b-AMS"}}, "Cloudflare"},
      {"server spelled in capitals", {{"server", "CloudFlare"}}, "Cloudflare"},
      {"cloudflare before cloudfront", {{"x-amz-cf-id", "1"}, {"cf-ray", "2"}}, "Cloudflare"},
      {"x-vercel-id", {{"x-vercel-id", "fra1::abc"}}, "Vercel"},
      {"server Vercel Edge", {{"server", "Vercel Edge"}}, "Vercel"},
      {"vercel before cloudfront", {{"x-amz-cf-id", "1"}, {"server", "vercel"}}, "Vercel"},
      {"x-amz-cf-id", {{"x-amz-cf-id", "abc=="}}, "Amazon CloudFront"},
      {"server CloudFront", {{"server", "CloudFront"}}, "Amazon CloudFront"},
      {"fastly request id, empty value", {{"x-fastly-request-id", ""}}, "Fastly"},
      {"fastly debug digest", {{"fastly-debug-digest", "ab"}}, "Fastly"},
      {"fastly never from the server text", {{"server", "Fastly"}}, ""},
      {"akamai-grn", {{"akamai-grn", "0.1"}}, "Akamai"},
      {"x-akamai-transformed", {{"x-akamai-transformed", "9 - 0 pmb=mRUM,1"}}, "Akamai"},
      {"akamai never from the server text", {{"server", "AkamaiGHost"}}, ""},
      {"fastly before akamai", {{"akamai-grn", "1"}, {"fastly-debug-digest", "2"}}, "Fastly"},
      {"server BunnyCDN", {{"server", "BunnyCDN-DE1-722"}}, "Bunny CDN"},
      {"cdn-pullzone", {{"cdn-pullzone", "12345"}}, "Bunny CDN"},
      {"names compared without case", {{"CF-Ray", "x"}}, "Cloudflare"},
      {"server with a tab", {{"server", "cloud\tflare cloudflare"}}, "Cloudflare"},
      {"server byte above 0x7e hides the text", {{"server", "cloudflare\xc3\xa9"}}, ""},
      {"server control byte hides the text", {{"server", "cloudflare\x01"}}, ""},
      {"hidden server text leaves header rules",
       {{"server", "cloudflare\xff"}, {"cdn-pullzone", "1"}},
       "Bunny CDN"},
      {"only the first server header", {{"server", "nginx"}, {"server", "cloudflare"}}, ""},
      {"first server header wins", {{"server", "Vercel"}, {"server", "nginx"}}, "Vercel"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(detect_cdn(c.headers), c.cdn);
  }
}

}  // namespace
}  // namespace quillon::analysis
