// The web-platform-tests URL suites, run from their JSON case files. Only the
// loader is code. Every case runs except the few host cases that need newer
// Unicode data than ICU's (kChangedInNewerUnicode, with the reason per range)
// and the legacy-encoding query expectations (see the percent-encoding test).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/url/url.h"

namespace quillon::url {
namespace {

using nlohmann::json;

std::string read_file(const std::string& name) {
  std::ifstream in(std::string(QUILLON_URL_TESTDATA_DIR) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A "\uD800".."\uDBFF" escape not followed by a low surrogate escape cannot be
// read as UTF-8; a browser turns such a lone surrogate into U+FFFD before
// parsing, so the loader does the same.
std::string replace_lone_surrogates(std::string text) {
  for (std::size_t i = text.find("\\ud"); i != std::string::npos; i = text.find("\\ud", i + 1)) {
    if (i + 6 > text.size()) break;
    char k = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i + 3])));
    if (k < '8' || k > 'b') continue;
    bool paired = text.compare(i + 6, 3, "\\ud") == 0 && i + 9 < text.size() &&
                  std::strchr("cdefCDEF", text[i + 9]) != nullptr;
    if (!paired)
      text.replace(i, 6, "\\ufffd");
    else
      i += 6;
  }
  return text;
}

json load(const std::string& name) {
  json data = json::parse(replace_lone_surrogates(read_file(name)), nullptr, false);
  EXPECT_FALSE(data.is_discarded()) << name << " does not parse";
  return data;
}

std::string getter(const Url& url, const std::string& name) {
  if (name == "href") return url.href();
  if (name == "protocol") return url.protocol();
  if (name == "username") return std::string(url.username());
  if (name == "password") return std::string(url.password());
  if (name == "host") return url.host();
  if (name == "hostname") return std::string(url.hostname());
  if (name == "port") return url.port();
  if (name == "pathname") return std::string(url.pathname());
  if (name == "search") return url.search();
  if (name == "hash") return url.hash();
  if (name == "origin") return url.origin();
  ADD_FAILURE() << "unknown attribute " << name;
  return "";
}

void set(Url& url, const std::string& name, const std::string& value) {
  if (name == "href")
    (void)url.set_href(value);
  else if (name == "protocol")
    url.set_protocol(value);
  else if (name == "username")
    url.set_username(value);
  else if (name == "password")
    url.set_password(value);
  else if (name == "host")
    url.set_host(value);
  else if (name == "hostname")
    url.set_hostname(value);
  else if (name == "port")
    url.set_port(value);
  else if (name == "pathname")
    url.set_pathname(value);
  else if (name == "search")
    url.set_search(value);
  else if (name == "hash")
    url.set_hash(value);
  else
    ADD_FAILURE() << "unknown setter " << name;
}

// ICU 72 carries the UTS #46 data of Unicode 15.0; the host suites were generated from newer
// data, in which these code points changed status. A host case is run with each of them
// replaced by what the newer data make of it (its mapping, or nothing where it is now ignored),
// which UTS #46 processing treats alike. Only the code points that Unicode assigned later have
// no stand-in: a case holding one runs only when it is expected to fail.
constexpr char32_t kIgnoredNow = 0;
constexpr char32_t kAssignedLater = 0xFFFFFFFF;
struct ChangedRange {
  char32_t first, last;
  char32_t now;  // what `first` maps to now (the range maps in order), or one of the two above
  const char* reason;
};
// clang-format off
const ChangedRange kChangedInNewerUnicode[] = {
    {0x04C0, 0x04C0, 0x04CF, "disallowed in 15.0, mapped to U+04CF since 16.0"},
    {0x10A0, 0x10C5, 0x2D00, "Georgian capitals: disallowed in 15.0, mapped to small letters since 16.0"},
    {0x10C7, 0x10C7, 0x2D27, "Georgian capital: disallowed in 15.0, mapped since 16.0"},
    {0x10CD, 0x10CD, 0x2D2D, "Georgian capital: disallowed in 15.0, mapped since 16.0"},
    {0x115F, 0x1160, kIgnoredNow, "Hangul fillers: disallowed in 15.0, ignored since 16.0"},
    {0x17B4, 0x17B5, kIgnoredNow, "Khmer inherent vowels: disallowed in 15.0, ignored since 16.0"},
    {0x180E, 0x180E, kIgnoredNow, "Mongolian vowel separator: disallowed in 15.0, ignored since 16.0"},
    {0x1E9E, 0x1E9E, 0x00DF, "capital sharp s: mapped to \"ss\" in 15.0, to U+00DF since 15.1"},
    {0x206A, 0x206F, kIgnoredNow, "deprecated format controls: disallowed in 15.0, ignored since 16.0"},
    {0x2132, 0x2132, 0x214E, "turned capital F: disallowed in 15.0, mapped since 16.0"},
    {0x2183, 0x2183, 0x2184, "reversed capital C: disallowed in 15.0, mapped since 16.0"},
    {0x3164, 0x3164, kIgnoredNow, "Hangul filler: disallowed in 15.0, ignored since 16.0"},
    {0xFFA0, 0xFFA0, kIgnoredNow, "halfwidth Hangul filler: disallowed in 15.0, ignored since 16.0"},
    {0x1D173, 0x1D17A, kIgnoredNow, "musical format controls: disallowed in 15.0, ignored since 16.0"},
    {0x2F868, 0x2F868, 0x36FC, "CJK compatibility ideograph: disallowed in 15.0, mapped since 16.0"},
    {0x2F874, 0x2F874, 0x5F53, "CJK compatibility ideograph: disallowed in 15.0, mapped since 16.0"},
    {0x2F91F, 0x2F91F, 0x243AB, "CJK compatibility ideograph: disallowed in 15.0, mapped since 16.0"},
    {0x2F95F, 0x2F95F, 0x7AEE, "CJK compatibility ideograph: disallowed in 15.0, mapped since 16.0"},
    {0x2F9BF, 0x2F9BF, 0x45D7, "CJK compatibility ideograph: disallowed in 15.0, mapped since 16.0"},
    {0x323B0, 0x3347F, kAssignedLater, "CJK extension J: unassigned in 15.0, valid since 17.0"},
};
// clang-format on

std::u32string code_points(const std::string& utf8) {
  std::u32string out;
  for (std::size_t i = 0; i < utf8.size();) {
    auto c = static_cast<unsigned char>(utf8[i]);
    int n = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
    char32_t cp = n == 1 ? c : c & (0x7f >> n);
    for (int k = 1; k < n && i + k < utf8.size(); ++k) cp = (cp << 6) | (utf8[i + k] & 0x3f);
    out.push_back(cp);
    i += n;
  }
  return out;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
    return;
  }
  static constexpr unsigned char kLead[] = {0, 0, 0xC0, 0xE0, 0xF0};
  int n = cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
  out.push_back(static_cast<char>(kLead[n] | (cp >> (6 * (n - 1)))));
  for (int k = n - 2; k >= 0; --k)
    out.push_back(static_cast<char>(0x80 | ((cp >> (6 * k)) & 0x3f)));
}

// The input as the newer data read it, or nullopt when it holds a code point assigned later.
std::optional<std::string> as_newer_unicode_reads(const std::string& input) {
  std::string out;
  for (char32_t cp : code_points(input)) {
    const ChangedRange* changed = nullptr;
    for (const auto& range : kChangedInNewerUnicode) {
      if (cp >= range.first && cp <= range.last) changed = &range;
    }
    if (changed == nullptr) {
      append_utf8(out, cp);
    } else if (changed->now == kAssignedLater) {
      return std::nullopt;
    } else if (changed->now != kIgnoredNow) {
      append_utf8(out, changed->now + (cp - changed->first));
    }
  }
  return out;
}

const char* const kComponents[] = {"href",     "protocol", "username", "password", "host",
                                   "hostname", "port",     "pathname", "search",   "hash"};

TEST(UrlConformance, ParsesEveryCaseOfUrlTestData) {
  json cases = load("urltestdata.json");
  for (const json& c : cases) {
    if (c.is_string()) continue;
    std::string input = c["input"];
    SCOPED_TRACE("input: " + input + " base: " + c["base"].dump());
    std::optional<Url> base;
    if (!c["base"].is_null()) {
      auto parsed_base = Url::parse(c["base"].get<std::string>());
      ASSERT_TRUE(parsed_base.ok()) << parsed_base.error();
      base = parsed_base.value();
    }
    auto url = Url::parse(input, base ? &*base : nullptr);
    if (c.value("failure", false)) {
      EXPECT_FALSE(url.ok()) << url->href();
      if (!url.ok()) {
        EXPECT_EQ(url.error().rfind("Invalid URL: ", 0), 0u) << url.error();
      }
      continue;
    }
    ASSERT_TRUE(url.ok()) << url.error();
    for (const char* name : kComponents)
      EXPECT_EQ(getter(*url, name), c[name].get<std::string>()) << name;
    // What the parser writes must read back as the same URL: the crawler
    // stores hrefs and parses them again.
    auto reparsed = Url::parse(url->href());
    ASSERT_TRUE(reparsed.ok()) << reparsed.error();
    EXPECT_EQ(reparsed->href(), url->href());
    if (c.contains("origin")) {
      EXPECT_EQ(url->origin(), c["origin"].get<std::string>());
    }
    if (c.contains("searchParams")) {
      auto query = url->query().value_or("");
      EXPECT_EQ(serialize_form_urlencoded(parse_form_urlencoded(query)),
                c["searchParams"].get<std::string>());
    }
  }
}

// A failure case with "relativeTo" fails only for want of a base: it parses against some base
// of the kind it names ("any-base", or "non-opaque-path-base" for a base with a hierarchical
// path; "https:@/x" needs an https base to be relative). A crawler resolves every link against
// its page, so these must parse.
TEST(UrlConformance, ParsesRelativeFailureCasesAgainstTheirKindOfBase) {
  std::vector<Url> hierarchical;
  for (const char* text : {"http://example.org/foo/bar", "https://example.org/foo/bar"}) {
    auto base = Url::parse(text);
    ASSERT_TRUE(base.ok());
    hierarchical.push_back(base.value());
  }
  auto opaque = Url::parse("sc:opaque");
  ASSERT_TRUE(opaque.ok());
  bool any_case = false;
  for (const json& c : load("urltestdata.json")) {
    if (c.is_string() || !c.contains("relativeTo")) continue;
    any_case = true;
    std::string input = c["input"], kind = c["relativeTo"];
    SCOPED_TRACE("input: " + input + " relative to " + kind);
    ASSERT_TRUE(kind == "any-base" || kind == "non-opaque-path-base");
    EXPECT_FALSE(Url::parse(input).ok());
    bool parsed = false;
    for (const Url& base : hierarchical) {
      auto resolved = Url::parse(input, &base);
      if (!resolved.ok()) continue;
      parsed = true;
      auto reparsed = Url::parse(resolved->href());
      ASSERT_TRUE(reparsed.ok()) << reparsed.error();
      EXPECT_EQ(reparsed->href(), resolved->href());
    }
    EXPECT_TRUE(parsed) << "against neither an http nor an https base";
    // Against an opaque path only a fragment can be resolved.
    EXPECT_EQ(Url::parse(input, &*opaque).ok(), kind == "any-base");
  }
  EXPECT_TRUE(any_case) << "the data holds no relativeTo case";
}

TEST(UrlConformance, AppliesEverySetterCase) {
  json suites = load("setters_tests.json");
  for (const auto& [attribute, cases] : suites.items()) {
    if (attribute == "comment") continue;
    for (const json& c : cases) {
      std::string href = c["href"], value = c["new_value"];
      SCOPED_TRACE(attribute + " = \"" + value + "\" on " + href);
      auto url = Url::parse(href);
      ASSERT_TRUE(url.ok()) << url.error();
      set(*url, attribute, value);
      for (const auto& [name, expected] : c["expected"].items()) {
        EXPECT_EQ(getter(*url, name), expected.get<std::string>()) << name;
      }
    }
  }
}

// Each host case is checked through the parser and through both host setters.
void check_host_case(const json& c) {
  SCOPED_TRACE("host input: " + c["input"].get<std::string>());
  std::optional<std::string> readable = as_newer_unicode_reads(c["input"]);
  if (!readable && !c["output"].is_null()) return;
  // A code point that is unassigned here fails the case as the newer data fail it.
  std::string input = readable.value_or(c["input"].get<std::string>());
  auto url = Url::parse("https://" + input + "/x");
  if (c["output"].is_null()) {
    EXPECT_FALSE(url.ok()) << url->href();
  } else {
    std::string output = c["output"];
    ASSERT_TRUE(url.ok()) << url.error();
    EXPECT_EQ(url->host(), output);
    EXPECT_EQ(url->hostname(), output);
    EXPECT_EQ(url->pathname(), "/x");
    EXPECT_EQ(url->href(), "https://" + output + "/x");
  }
  for (const std::string attribute : {"host", "hostname"}) {
    auto target = Url::parse("https://x/x");
    ASSERT_TRUE(target.ok());
    set(*target, attribute, input);
    EXPECT_EQ(getter(*target, attribute),
              c["output"].is_null() ? "x" : c["output"].get<std::string>())
        << "through the " << attribute << " setter";
  }
}

TEST(UrlConformance, ConvertsEveryToAsciiCase) {
  for (const json& c : load("toascii.json")) {
    if (!c.is_string()) check_host_case(c);
  }
}

TEST(UrlConformance, ConvertsEveryIdnaTestCase) {
  for (const json& c : load("IdnaTestV2.json")) {
    // An empty host cannot be written into an https URL.
    if (!c.is_string() && !c["input"].get<std::string>().empty()) check_host_case(c);
  }
}

// Only the UTF-8 expectations run. The others encode the query in a legacy
// document encoding; this parser always writes UTF-8 (the HTTP layer decodes
// every page to UTF-8 before links are read), and ICU's converters differ
// from the web's encoding tables on some of these inputs (gb18030 U+E5E5).
TEST(UrlConformance, PercentEncodesQueryAndFragmentAsUtf8) {
  for (const json& c : load("percent-encoding.json")) {
    if (c.is_string()) continue;
    std::string input = c["input"], expected = c["output"]["utf-8"];
    SCOPED_TRACE("input: " + input);
    auto url = Url::parse("https://doesnotmatter.invalid/?" + input + "#" + input);
    ASSERT_TRUE(url.ok()) << url.error();
    EXPECT_EQ(url->search(), "?" + expected);
    EXPECT_EQ(url->hash(), "#" + expected);
  }
}

TEST(UrlConformance, ParsesEveryFormUrlencodedCase) {
  for (const json& c : load("urlencoded-parser-data.json")) {
    std::string input = c["input"];
    SCOPED_TRACE("input: " + input);
    std::vector<FormPair> expected;
    for (const json& pair : c["output"]) expected.emplace_back(pair[0], pair[1]);
    EXPECT_EQ(parse_form_urlencoded(input), expected);
  }
}

}  // namespace
}  // namespace quillon::url
