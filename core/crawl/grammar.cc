/*
 * Posts one text to a LanguageTool-compatible endpoint and turns the reply into issue texts.
 * check_language_tool checks the URL's scheme and builds a client of its own for the call. It
 * sends text and language form-encoded and judges the status and declared length from the response
 * head before it looks at the body. parse_language_tool_response parses the body as JSON,
 * read_reply walks the matches and issue_text formats each one. A single malformed match fails the
 * whole reply, and only the first 100 are kept.
 */
#include "core/crawl/grammar.h"

#include <chrono>
#include <cstdint>
#include <string>

#include "core/analysis/content_fingerprint.h"
#include "platform/http/client.h"
#include "platform/http/status.h"
#include "platform/json/json.h"
#include "platform/url/url.h"

namespace quillon::crawl {
namespace {

using json::Json;

constexpr auto kGrammarTimeout = std::chrono::seconds(12);
constexpr std::string_view kTooLargeText = "LanguageTool response exceeds 2 MiB";

// The text without white space (Unicode White_Space) at either end.
std::string trim(std::string_view text) {
  // Leading space is removed by the helper. Trailing space is removed one code point at a time:
  // the loop steps back over UTF-8 continuation bytes (10xxxxxx) to the code point's first byte.
  // For "ab" followed by U+00A0 (bytes C2 A0), start steps from A0 back to C2. That two-byte tail
  // is blank and is cut, leaving "ab".
  text = analysis::trim_whitespace_start(text);
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    if (!analysis::is_blank(text.substr(start))) break;
    text = text.substr(0, start);
  }
  return std::string(text);
}

// A required text member, or the reader's description.
Result<std::string> member_text(const Json& object, std::string_view key, bool required) {
  // An absent or null member fails only when it is required; otherwise it gives an empty string. A
  // present member that is not a string fails through the reader.
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) {
    if (required) return fail(json::missing_field(key));
    return std::string();
  }
  return json::read_string(*it);
}

Result<const Json*> member_object(const Json& object, std::string_view key, bool required) {
  auto it = object.find(key);
  // An absent optional object gives a null pointer, which callers must test before use. A required
  // one is never null on success.
  if (it == object.end() || it->is_null()) {
    if (required) return fail(json::missing_field(key));
    return static_cast<const Json*>(nullptr);
  }
  if (!it->is_object()) return fail(json::invalid_type(*it, "a map"));
  return &*it;
}

Result<std::string> issue_text(const Json& match) {
  if (!match.is_object()) return fail(json::invalid_type(match, "a map"));
  Result<std::string> message = member_text(match, "message", true);
  if (!message.ok()) return fail(message.error());
  Result<std::string> short_message = member_text(match, "shortMessage", false);
  if (!short_message.ok()) return fail(short_message.error());
  Result<const Json*> context = member_object(match, "context", false);
  if (!context.ok()) return fail(context.error());
  std::string context_text;
  if (context.value() != nullptr) {
    Result<std::string> t = member_text(*context.value(), "text", false);
    if (!t.ok()) return fail(t.error());
    context_text = std::move(t).value();
  }
  std::vector<std::string> replacements;
  auto reps = match.find("replacements");
  if (reps != match.end() && !reps->is_null()) {
    if (!reps->is_array()) return fail(json::invalid_type(*reps, "a sequence"));
    for (const Json& rep : *reps) {
      if (!rep.is_object()) return fail(json::invalid_type(rep, "a map"));
      Result<std::string> value = member_text(rep, "value", true);
      if (!value.ok()) return fail(value.error());
      replacements.push_back(std::move(value).value());
    }
  }
  Result<const Json*> rule = member_object(match, "rule", true);
  if (!rule.ok()) return fail(rule.error());
  Result<std::string> id = member_text(*rule.value(), "id", true);
  if (!id.ok()) return fail(id.error());

  std::string out = id.value() + ": ";
  // The label is shortMessage unless that is blank, else message. With rule id "R1", shortMessage
  // "" and message "Typo", the text starts "R1: Typo".
  out += analysis::is_blank(short_message.value()) ? message.value() : short_message.value();
  const std::string context_trimmed = trim(context_text);
  // The dash and the context appear only when something of the context is left after trimming.
  if (!context_trimmed.empty()) out += " \u2014 " + context_trimmed;
  if (!replacements.empty()) {
    out += " (suggest: ";
    // Only the first three suggestions are shown, though every replacement was checked above.
    for (std::size_t i = 0; i < replacements.size() && i < 3; ++i) {
      if (i > 0) out += ", ";
      out += replacements[i];
    }
    out += ")";
  }
  return out;
}

Result<std::vector<std::string>> read_reply(const Json& reply) {
  if (!reply.is_object()) return fail(json::invalid_type(reply, "a map"));
  std::vector<std::string> issues;
  auto matches = reply.find("matches");
  // A reply whose matches are absent or null yields an empty list rather than an error.
  if (matches == reply.end() || matches->is_null()) return issues;
  if (!matches->is_array()) return fail(json::invalid_type(*matches, "a sequence"));
  // Every match must be valid, even those beyond the first 100.
  for (const Json& match : *matches) {
    Result<std::string> text = issue_text(match);
    if (!text.ok()) return fail(text.error());
    if (issues.size() < kMaxGrammarIssues) issues.push_back(std::move(text).value());
  }
  return issues;
}

}  // namespace

Result<std::vector<std::string>> parse_language_tool_response(std::string_view body) {
  Result<Json> parsed = json::parse_arguments(body);
  if (!parsed.ok()) return fail("Invalid LanguageTool response: " + parsed.error());
  Result<std::vector<std::string>> issues = read_reply(parsed.value());
  if (!issues.ok()) return fail("Invalid LanguageTool response: " + issues.error());
  return issues;
}

Result<std::vector<std::string>> check_language_tool(std::string_view endpoint,
                                                     std::string_view language,
                                                     std::string_view text) {
  Result<url::Url> parsed = url::Url::parse(endpoint);
  // Any parse failure is reported as a URL that is not absolute.
  if (!parsed.ok()) return fail("LanguageTool URL must be absolute");
  const std::string_view scheme = parsed.value().scheme();
  if (scheme != "http" && scheme != "https") return fail("LanguageTool URL must use HTTP or HTTPS");

  http::ClientOptions options;
  options.timeout = kGrammarTimeout;
  options.cookie_store = false;
  // One byte more than allowed, so that an over-long body is told from one of exactly 2 MiB.
  options.max_body_bytes = kMaxGrammarReplyBytes + 1;
  Result<http::Client> client = http::Client::create(options);
  if (!client.ok()) return fail(client.error());

  http::Request request;
  request.method = "POST";
  request.url = parsed.value().href();
  request.headers = {{"content-type", "application/x-www-form-urlencoded"}};
  request.body = url::serialize_form_urlencoded(
      {{"text", std::string(text)}, {"language", std::string(language)}});
  http::FetchResult result = client.value().fetch(request);
  // The status and the declared length are judged from the response head, whether or not the
  // body could be read after it.
  const http::Response* head =
      result.ok() ? &result.value() : (result.head() ? &*result.head() : nullptr);
  if (head == nullptr) return fail("LanguageTool request failed: " + result.error());
  if (head->status < 200 || head->status > 299) {
    return fail("LanguageTool returned HTTP " + std::to_string(head->status) + " " +
                std::string(http::reason_phrase(head->status)));
  }
  if (auto length = head->header("content-length")) {
    // Any declared length beyond 2 MiB, however many digits it has, is too large.
    std::string_view digits = *length;
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    // Leading zeros are stripped, keeping one digit. A length with any non-digit is ignored here,
    // leaving the body checks below to catch an over-long body. More than 7 digits means at least
    // 10,000,000, which is above 2,097,152, and this check also keeps stoull from overflowing. For
    // example, "0003000000" becomes "3000000": 7 digits, parsed as 3,000,000 and rejected.
    bool numeric = !digits.empty();
    for (char c : digits) numeric = numeric && c >= '0' && c <= '9';
    if (numeric &&
        (digits.size() > 7 || std::stoull(std::string(digits)) > kMaxGrammarReplyBytes)) {
      return fail(std::string(kTooLargeText));
    }
  }
  if (!result.ok()) {
    // A body cut off by the client's cap is reported with the same too-large text as a declared
    // length.
    if (result.error_kind() == http::ErrorKind::kTooLarge) return fail(std::string(kTooLargeText));
    return fail("Could not read LanguageTool response: " + result.error());
  }
  const http::Response& response = result.value();
  // Without a usable declared length, the cap lets one extra byte through, so a body of 2,097,153
  // bytes ends here.
  if (response.body.size() > kMaxGrammarReplyBytes) return fail(std::string(kTooLargeText));
  return parse_language_tool_response(response.body);
}

}  // namespace quillon::crawl
