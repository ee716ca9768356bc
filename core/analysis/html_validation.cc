/*
 * Runs fixed structural checks on a page's markup and its parsed tree, appending one message for
 * each failed check. AMP checks follow when the lowercased html start tag contains " amp" or the
 * lightning-bolt character. The selectors are compiled once into a function-local static and
 * shared by all calls. The raw-text helpers read the markup itself; the other checks query the
 * tree.
 */
#include "core/analysis/html_validation.h"

#include <cstddef>
#include <set>
#include <string>
#include <unordered_set>

#include "core/analysis/content_fingerprint.h"
#include "platform/base/ascii.h"
#include "platform/html/selector.h"

namespace quillon::analysis {
namespace {

// The fixed selectors of the checks, compiled once.
struct Selectors {
  html::Selector title = compile("title");
  html::Selector canonical = compile("link[rel='canonical']");
  html::Selector meta_charset = compile("meta[charset]");
  html::Selector meta_content_type = compile("meta[http-equiv='content-type']");
  html::Selector with_id = compile("[id]");
  html::Selector runtime = compile("script[src='" + std::string(kAmpRuntimeUrl) + "']");
  html::Selector boilerplate = compile("style[amp-boilerplate]");
  html::Selector img = compile("img");
  html::Selector scripts = compile("script:not([type='application/ld+json'])");

  // Calls value() on the compile result, so each fixed selector text is expected to compile.
  static html::Selector compile(const std::string& text) { return html::compile(text).value(); }
};

const Selectors& selectors() {
  static const Selectors instance;
  return instance;
}

std::size_t count(const html::Document& document, const html::Selector& selector) {
  return html::select(document, selector).size();
}

bool has_html5_doctype(std::string_view html_text) {
  // Only the first 32 bytes after leading whitespace are searched, unless byte 32 is a UTF-8
  // continuation byte; then the whole remaining text is searched.
  std::string_view head = trim_whitespace_start(html_text);
  // Cut after 32 bytes only where that does not split a character.
  if (head.size() > 32 && (static_cast<unsigned char>(head[32]) & 0xC0) != 0x80) {
    head = head.substr(0, 32);
  }
  // Lowering first makes the match case-insensitive, so "<!DOCTYPE HTML>" matches.
  return ascii_lower(head).find("<!doctype html") != std::string::npos;
}

// The text between the ">" before the first "<html" (in any letter case) and the ">" after
// it; empty when the text has no "<html".
std::string html_tag_text(std::string_view html_text) {
  constexpr std::string_view kOpen = "<html";
  for (std::size_t i = 0; i + kOpen.size() <= html_text.size(); ++i) {
    std::size_t k = 0;
    while (k < kOpen.size() && ascii_lower(html_text[i + k]) == kOpen[k]) ++k;
    if (k < kOpen.size()) continue;
    // For "<p><html amp>", begin is 3 and end is 12, giving "<html amp".
    const std::size_t before = html_text.rfind('>', i);
    const std::size_t begin = before == std::string_view::npos ? 0 : before + 1;
    const std::size_t after = html_text.find('>', i);
    const std::size_t end = after == std::string_view::npos ? html_text.size() : after;
    return ascii_lower(html_text.substr(begin, end - begin));
  }
  return {};
}

bool is_amp_page(std::string_view html_text) {
  const std::string tag = html_tag_text(html_text);
  // The tag counts as AMP with an attribute starting " amp" (so " amp" and " amp-x" match, while
  // "data-amp" does not) or containing the lightning-bolt character.
  return tag.find(" amp") != std::string::npos || tag.find("\u26a1") != std::string::npos;
}

std::string duplicate_ids(const html::Document& document) {
  // The views point into the document's attributes, so they are valid only while the document
  // lives. Each repeated id is reported once however often it recurs: ids a, b, a, a give "a".
  std::unordered_set<std::string_view> seen;
  std::set<std::string_view> duplicated;  // sorted, so the message is stable
  for (const html::Node element : html::select(document, selectors().with_id)) {
    const std::string_view id = element.attr("id");
    if (id.empty()) continue;
    if (!seen.insert(id).second) duplicated.insert(id);
  }
  std::string joined;
  for (const std::string_view id : duplicated) {
    if (!joined.empty()) joined += ", ";
    joined += id;
  }
  return joined;
}

std::size_t custom_scripts(const html::Document& document) {
  std::size_t n = 0;
  for (const html::Node script : html::select(document, selectors().scripts)) {
    const html::Attribute* src = script.find_attribute("src");
    // A script with no src is inline and counts; an external script counts unless it is served
    // from the AMP cache host. The selector already excludes JSON-LD blocks.
    if (src == nullptr || !src->value.starts_with(kAmpCachePrefix)) ++n;
  }
  return n;
}

}  // namespace

void validate_html_and_amp(std::string_view html_text, const html::Document& document,
                           std::vector<std::string>& html_issues,
                           std::vector<std::string>& amp_issues) {
  const Selectors& s = selectors();
  if (!has_html5_doctype(html_text)) html_issues.emplace_back("Missing HTML5 doctype");
  // One title count drives both the missing and the multiple message, so a page gets at most one
  // of them.
  const std::size_t titles = count(document, s.title);
  if (titles == 0) html_issues.emplace_back("Missing title element");
  if (titles > 1) {
    html_issues.push_back("Multiple title elements (" + std::to_string(titles) + ")");
  }
  const std::size_t canonicals = count(document, s.canonical);
  if (canonicals > 1) {
    html_issues.push_back("Multiple canonical links (" + std::to_string(canonicals) + ")");
  }
  if (!html::select_first(document, s.meta_charset) &&
      !html::select_first(document, s.meta_content_type)) {
    html_issues.emplace_back("Missing character encoding declaration");
  }
  if (const std::string ids = duplicate_ids(document); !ids.empty()) {
    html_issues.push_back("Duplicate element IDs: " + ids);
  }

  // The canonical count taken for the HTML checks is reused for the AMP canonical check.
  if (!is_amp_page(html_text)) return;
  if (canonicals == 0) amp_issues.emplace_back("AMP document is missing a canonical link");
  if (!html::select_first(document, s.runtime)) {
    amp_issues.emplace_back("AMP runtime script is missing");
  }
  if (!html::select_first(document, s.boilerplate)) {
    amp_issues.emplace_back("AMP boilerplate style is missing");
  }
  // All img elements produce one message carrying the count, e.g. "3 img elements should use
  // amp-img".
  if (const std::size_t images = count(document, s.img); images > 0) {
    amp_issues.push_back(std::to_string(images) + " img elements should use amp-img");
  }
  if (const std::size_t scripts = custom_scripts(document); scripts > 0) {
    amp_issues.push_back(std::to_string(scripts) + " custom scripts are not allowed in AMP");
  }
}

}  // namespace quillon::analysis
