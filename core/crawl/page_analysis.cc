/*
 * Turns one fetched page into a crawl row plus the links and images to queue next.
 * analyze_page_document() fills the row's response fields, size, carbon estimate, security and
 * indexability; for HTML content it also runs analyze_html(), which parses the body once and reads
 * titles, text measures, markup, accessibility and hreflang findings, links and images. The
 * grammar check is split off: analyze_html() only keeps the text, and check_page_grammar() sends
 * it to LanguageTool, so a caller can run that step on its own. append_page_row() then queues the
 * URLs found, under the frontier cap, and appends the row, publishing it when the context has a
 * publisher.
 */
#include "core/crawl/page_analysis.h"

#include <cctype>
#include <limits>
#include <string>
#include <utility>

#include "core/analysis/content_fingerprint.h"
#include "core/analysis/crawl_row_classification.h"
#include "core/analysis/html_validation.h"
#include "core/analysis/page_text.h"
#include "core/analysis/structured_data.h"
#include "core/crawl/grammar.h"
#include "core/crawl/url_rules.h"
#include "platform/base/ascii.h"
#include "platform/html/document.h"
#include "platform/html/selector.h"
#include "platform/html/text.h"

namespace quillon::crawl {
namespace {

// The fixed selectors of the analysis, compiled once per process.
struct Selectors {
  html::Selector title = must("title");
  html::Selector description = must("meta[name='description']");
  html::Selector h1 = must("h1");
  html::Selector h2 = must("h2");
  html::Selector canonical = must("link[rel='canonical']");
  html::Selector robots = must("meta[name='robots']");
  html::Selector lang = must("html[lang]");
  html::Selector hreflang = must("link[rel='alternate'][hreflang]");
  html::Selector structured = must("script[type='application/ld+json'], [itemscope], [typeof]");
  html::Selector missing_alt = must("img:not([alt]), img[alt='']");
  html::Selector viewport = must("meta[name='viewport']");
  html::Selector anchors = must("a[href]");
  html::Selector images = must("img[src], source[src]");

  // Each fixed selector text is compiled with value(), so the selectors are ready before any
  // document is read.
  static html::Selector must(std::string_view text) { return html::compile(text).value(); }
};

// A function-local static, built on the first call (thread-safe by the language's rules) and
// shared by every later analysis.
const Selectors& selectors() {
  static const Selectors compiled;
  return compiled;
}

// A relative href resolves against base; one that cannot be parsed yields nullopt, and callers
// skip it.
std::optional<url::Url> resolve(std::string_view href, const url::Url& base) {
  Result<url::Url> resolved = url::Url::parse(href, &base);
  if (!resolved.ok()) return std::nullopt;
  return std::move(resolved).value();
}

bool web_scheme(const url::Url& url) { return url.scheme() == "http" || url.scheme() == "https"; }

std::string canonical_of(const html::Document& doc, const url::Url& base) {
  const std::string href = analysis::attr(doc, selectors().canonical, "href");
  if (analysis::is_blank(href)) return {};
  std::optional<url::Url> resolved = resolve(href, base);
  // An href that cannot be resolved is kept as written rather than dropped.
  return resolved ? resolved->href() : href;
}

void hreflang_issues(const html::Document& doc, const url::Url& page,
                     std::vector<std::string>& issues) {
  // Targets are compared by url_key(), so a different form of the page's own URL still counts as
  // self-reference.
  const std::string page_key = url_key(page);
  bool self = false;
  bool x_default = false;
  for (html::Node link : html::select(doc, selectors().hreflang)) {
    const std::string_view code = link.attr("hreflang");
    if (ascii_iequals(code, "x-default")) x_default = true;
    std::optional<url::Url> target = resolve(link.attr("href"), page);
    if (target && url_key(*target) == page_key) self = true;
    // A code shorter than two characters, or one with an underscore, is reported: "en_US" is
    // flagged, "en-US" is not.
    if (code != "x-default" && (code.size() < 2 || code.find('_') != std::string_view::npos)) {
      issues.push_back("Invalid hreflang code: " + std::string(code));
    }
  }
  // Both findings are added after the loop, so each is reported at most once per page.
  if (!self) issues.emplace_back("Missing self-referencing hreflang");
  if (!x_default) issues.emplace_back("Missing x-default");
}

void accessibility_issues(const html::Document& doc, const std::vector<html::Node>& anchors,
                          const FetchedPage& page, const records::CrawlRow& row,
                          std::vector<std::string>& issues) {
  // The assignment replaces whatever the list held with the renderer's findings; the checks below
  // append to them.
  issues = page.renderer_accessibility_issues;
  if (row.language.empty()) issues.emplace_back("Missing html lang attribute");
  if (analysis::attr(doc, selectors().viewport, "content").empty()) {
    issues.emplace_back("Missing viewport meta tag");
  }
  if (row.missing_alt_count > 0) {
    issues.push_back(std::to_string(row.missing_alt_count) + " images missing alt text");
  }
  std::uint64_t unnamed = 0;
  for (html::Node anchor : anchors) {
    // An aria-label counts as a name even when it is empty; otherwise a link is unnamed when its
    // text content is blank.
    if (anchor.has_attr("aria-label")) continue;
    if (analysis::is_blank(html::text_content(anchor))) ++unnamed;
  }
  if (unnamed > 0) issues.push_back(std::to_string(unnamed) + " links have no accessible name");
}

void collect_links(const CrawlSettings& settings, const std::vector<html::Node>& anchors,
                   const FetchedPage& page, PageAnalysis& out) {
  records::CrawlRow& row = out.row;
  // A robots meta with nofollow still records the links on the row but queues none of them.
  const bool follow = row.robots.find("nofollow") == std::string::npos;
  const std::uint64_t max =
      settings.max_links_per_page.value_or(std::numeric_limits<std::uint64_t>::max());
  std::uint64_t number = 0;
  for (html::Node anchor : anchors) {
    // number counts every anchor, including those that do not resolve, so the cap applies to the
    // anchors looked at, not to the links kept.
    if (++number > max) break;
    std::optional<url::Url> resolved = resolve(anchor.attr("href"), page.url);
    if (!resolved) continue;
    std::optional<url::Url> link = normalize_crawl_url(std::move(*resolved), settings.url_rules);
    if (!link || !web_scheme(*link)) continue;
    // Any host other than the start host, subdomains included, counts as external and is never
    // queued.
    if (link->hostname() != settings.start_host) {
      row.external_outgoing_urls.push_back(link->href());
      ++row.external_links;
      continue;
    }
    row.outgoing_urls.push_back(link->href());
    ++row.internal_links;
    if (follow) out.links.push_back(FrontierEntry{std::move(*link), page.depth + 1, 0});
  }
  // The row is kept for the whole crawl: no spare capacity.
  row.outgoing_urls.shrink_to_fit();
  row.external_outgoing_urls.shrink_to_fit();
  // With max 100 and 250 anchors, this records "Processed first 100 of 250 links".
  if (anchors.size() > max) {
    row.audit.crawl_limit_issues.push_back("Processed first " + std::to_string(max) + " of " +
                                           std::to_string(anchors.size()) + " links");
  }
}

void collect_images(const CrawlSettings& settings, const html::Document& doc,
                    const FetchedPage& page, PageAnalysis& out) {
  // Only same-host http or https sources are queued; images are not recorded on the row.
  for (html::Node image : html::select(doc, selectors().images)) {
    std::optional<url::Url> src = resolve(image.attr("src"), page.url);
    if (!src || !web_scheme(*src) || src->hostname() != settings.start_host) continue;
    out.images.push_back(FrontierEntry{std::move(*src), page.depth + 1, 0});
  }
}

// What the parser's bounds left out of a hostile or oversized page.
void parse_bound_issues(const html::ParseBounds& bounds, std::vector<std::string>& issues) {
  if (bounds.bytes_cut) {
    issues.push_back("HTML past the first " + std::to_string(html::kMaxParseBytes) +
                     " bytes was not analysed");
  }
  if (bounds.attributes_cut) {
    issues.push_back("Attributes past the first " + std::to_string(html::kMaxAttributesPerElement) +
                     " of an element were not analysed");
  }
  if (bounds.nesting_cut) {
    issues.push_back("Elements nested deeper than " + std::to_string(html::kMaxNestingDepth) +
                     " levels were analysed as siblings");
  }
}

// noindex in either the lowercased robots meta or the X-Robots-Tag header wins over the status;
// otherwise any status below 300 is indexable.
std::string indexability(const records::CrawlRow& row, const FetchedPage& page) {
  if (row.robots.find("noindex") != std::string::npos) return "Non-indexable: noindex";
  if (page.x_robots_tag.find("noindex") != std::string::npos) return "Non-indexable: noindex";
  if (page.status < 300) return "Indexable";
  return "Non-indexable: response";
}

// The first max_chars code points of text.
std::string_view first_chars(std::string_view text, std::uint64_t max_chars) {
  std::uint64_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Continuation bytes (10xxxxxx) are skipped, so the cut falls only at the start of a code
    // point: with max_chars 2, "héllo" gives "hé".
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (count == max_chars) return text.substr(0, i);
    ++count;
  }
  return text;
}

// Everything read from the page as an HTML document: fields, text measures, markup and
// accessibility findings, links and images.
void analyze_html(const CrawlSettings& settings, const FetchedPage& page, PageAnalysis& out) {
  records::CrawlRow& row = out.row;
  const Selectors& sel = selectors();
  // The body is parsed once, and every selector below runs on this document.
  const html::Document doc = html::parse(page.body);

  row.title = analysis::text(doc, sel.title);
  row.description = analysis::attr(doc, sel.description, "content");
  row.h1 = analysis::text(doc, sel.h1);
  row.h2 = analysis::text(doc, sel.h2);
  row.canonical = canonical_of(doc, page.url);
  // Lowercased so that the nofollow and noindex checks can search for lowercase words.
  row.robots = ascii_lower(analysis::attr(doc, sel.robots, "content"));

  const std::string content = analysis::page_content_text(doc, settings.content_area_selector,
                                                          settings.exclude_content_selectors);
  row.word_count = analysis::count_words(content);
  row.content_hash = analysis::content_hash(content);
  row.content_fingerprint = analysis::simhash(content);

  row.language = analysis::attr(doc, sel.lang, "lang");
  row.hreflang_count = html::select(doc, sel.hreflang).size();
  row.structured_data_count = html::select(doc, sel.structured).size();
  row.missing_alt_count = html::select(doc, sel.missing_alt).size();

  records::TechnicalAudit& audit = row.audit;
  analysis::validate_html_and_amp(page.body, doc, audit.html_issues, audit.amp_issues);
  parse_bound_issues(doc.bounds(), audit.crawl_limit_issues);
  const std::vector<html::Node> anchors = html::select(doc, sel.anchors);
  // Runs after language and missing_alt_count are set, since accessibility_issues() reads both
  // from the row.
  accessibility_issues(doc, anchors, page, row, audit.accessibility_issues);
  analysis::validate_structured_data(doc, audit.structured_data_issues);
  if (row.hreflang_count > 0) hreflang_issues(doc, page.url, audit.hreflang_issues);
  // collect_links() reads row.robots, set above, to decide on nofollow.
  collect_links(settings, anchors, page, out);
  collect_images(settings, doc, page, out);
  // Only the text is kept here; check_page_grammar() sends the request.
  if (settings.language_tool) {
    out.grammar_text = std::string(first_chars(content, settings.language_tool->max_chars));
  }
}

}  // namespace

// Three times the limit, saturating: a limit above max/3 gives the maximum instead of wrapping
// around.
std::uint64_t frontier_cap(std::uint64_t limit) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  return limit > kMax / 3 ? kMax : limit * 3;
}

PageAnalysis analyze_page_document(const CrawlSettings& settings, const FetchedPage& page) {
  PageAnalysis out;
  records::CrawlRow& row = out.row;
  row.url = page.url.href();
  row.status = page.status;
  row.content_type = page.content_type;

  // An image, a PDF or any other file is not read as a page: no fields, words, links, markup or
  // accessibility findings, and no content-security-policy finding (a policy only documents use).
  const bool html_page = analysis::is_html_content_type(page.content_type);
  if (html_page) analyze_html(settings, page, out);

  records::TechnicalAudit& audit = row.audit;
  // The size comes from the body for every content type, not only HTML.
  row.size_bytes = page.body.size();
  // Bytes are turned into gigabytes, then multiplied by 0.81 and 442: 2,000,000 bytes give 0.002 ×
  // 0.81 × 442 ≈ 0.716 grams.
  row.carbon_estimate_grams = static_cast<double>(row.size_bytes) / 1000000000.0 * 0.81 * 442.0;
  // Inserted at the front, so the size finding comes before the parse-bound findings. A capped
  // body reports the cap; only an uncapped body over max_page_size_bytes reports its size.
  if (page.body_capped) {
    audit.crawl_limit_issues.insert(audit.crawl_limit_issues.begin(),
                                    "Download stopped at the page size limit of " +
                                        std::to_string(page_body_cap(settings)) + " bytes");
  } else if (settings.max_page_size_bytes && row.size_bytes > *settings.max_page_size_bytes) {
    audit.crawl_limit_issues.insert(audit.crawl_limit_issues.begin(),
                                    "Page size " + std::to_string(row.size_bytes) +
                                        " bytes exceeds configured limit " +
                                        std::to_string(*settings.max_page_size_bytes) + " bytes");
  }
  // Non-HTML content is passed as having a CSP, so it gets no CSP finding.
  row.security_issues = security_issues(page.url, page.has_hsts, page.has_csp || !html_page);
  row.indexability = indexability(row, page);

  row.depth = page.depth;
  row.x_robots_tag = page.x_robots_tag;
  row.response_time_ms = page.response_time_ms;
  row.cdn_provider = page.cdn_provider;
  row.final_url = page.final_url;
  row.javascript_errors = page.javascript_errors;
  row.custom_extractions = page.custom_extractions;
  return out;
}

PageAnalysis analyze_fetched_page(const CrawlSettings& settings, const FetchedPage& page) {
  PageAnalysis out = analyze_page_document(settings, page);
  check_page_grammar(settings, out);
  return out;
}

void check_page_grammar(const CrawlSettings& settings, PageAnalysis& analysis) {
  // The text is moved out and cleared before the blank check, so a second call returns here and
  // sends nothing.
  if (!analysis.grammar_text || !settings.language_tool) return;
  const std::string sent = std::move(*analysis.grammar_text);
  analysis.grammar_text.reset();
  if (analysis::is_blank(sent)) return;
  const LanguageToolSettings& lt = *settings.language_tool;
  records::TechnicalAudit& audit = analysis.row.audit;
  Result<std::vector<std::string>> issues = check_language_tool(lt.url, lt.language, sent);
  // A failed request records its error on the audit instead of failing the page.
  if (issues.ok()) {
    audit.grammar_issues = std::move(issues).value();
  } else {
    audit.grammar_error = issues.error();
  }
}

void append_page_row(CrawlContext& ctx, PageAnalysis analysis, bool classified) {
  const std::uint64_t cap = frontier_cap(ctx.settings.limit);
  // The cap counts queued entries, entries taken ahead and rows already made: a limit of 100 gives
  // a cap of 300, and queuing stops once those three add up to 300.
  auto queue = [&](std::vector<FrontierEntry>& found) {
    for (FrontierEntry& entry : found) {
      if (ctx.frontier.size() + ctx.frontier_taken_ahead + ctx.rows.size() >= cap) return;
      ctx.frontier.push_back(std::move(entry));
    }
  };
  // Links are queued before images, so links take precedence when the cap is near.
  queue(analysis.links);
  queue(analysis.images);
  // A row already shared is appended as it is; otherwise the plain row is classified, unless the
  // caller says it already was.
  if (analysis.shared) {
    ctx.rows.push_back(std::move(analysis.shared));
  } else {
    ctx.rows.emplace_back(classified ? std::move(analysis.row)
                                     : analysis::classify_crawl_row(std::move(analysis.row)));
  }
  // Published after the append, with the row as stored in ctx.rows.
  if (ctx.publish) ctx.publish(ctx.rows.back());
}

}  // namespace quillon::crawl
