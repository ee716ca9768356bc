/*
 * Validates a crawl's custom extraction rules and turns them into one browser script. The script
 * is a declaration of the rules as a JSON array, followed by a fixed program that evaluates each
 * rule in the page and returns an object of rule name to joined text. Every rule is checked before
 * anything is built, so one bad rule yields no script at all.
 */
#include "core/crawl/extraction_script.h"

#include <string_view>

#include "core/analysis/content_fingerprint.h"

namespace quillon::crawl {
namespace {

// Runs after "const rules = [...];". Collects up to 100 values per rule (javascript: no cap),
// drops empty ones, joins with " | " and cuts to 100,000 UTF-16 code units.
constexpr std::string_view kProgram = R"JS(
const limit = 100;
const textOf = (value) => (typeof value === "string" ? value : String(value));
const output = {};
for (const rule of rules) {
  let values = [];
  if (rule.mode === "css") {
    const nodes = Array.from(document.querySelectorAll(rule.expression)).slice(0, limit);
    values = nodes.map((node) => {
      const content = node.getAttribute("content");
      if (content) return content;
      const href = node.getAttribute("href");
      if (href) return href;
      return (node.textContent || "").trim();
    });
  } else if (rule.mode === "xpath") {
    const snapshot = document.evaluate(rule.expression, document, null,
      XPathResult.ORDERED_NODE_SNAPSHOT_TYPE, null);
    const count = Math.min(snapshot.snapshotLength, limit);
    for (let i = 0; i < count; i += 1) {
      const node = snapshot.snapshotItem(i);
      const own = (node.nodeValue || "").trim();
      values.push(own || (node.textContent || "").trim());
    }
  } else if (rule.mode === "regex") {
    const pattern = new RegExp(rule.expression, "gims");
    const source = document.documentElement.outerHTML;
    for (const match of source.matchAll(pattern)) {
      const picked = match[1] !== undefined ? match[1] : match[0];
      values.push(textOf(picked).trim());
      if (values.length >= limit) break;
    }
  } else if (rule.mode === "javascript") {
    const run = new Function("return (async () => {" + rule.expression + "\n})();");
    const result = await run();
    values = Array.isArray(result) ? result : [result];
  }
  const kept = values
    .filter((value) => value !== null && value !== undefined && textOf(value).trim() !== "")
    .map(textOf);
  // Defined, not assigned, so that a rule named like an Object.prototype member ("__proto__")
  // is a member of its own.
  Object.defineProperty(output, rule.name, {
    value: kept.join(" | ").slice(0, 100000), enumerable: true, writable: true, configurable: true,
  });
}
return output;
)JS";

// These are exactly the modes the program has a branch for. Any other mode would leave its values
// empty there and produce an empty text with no error.
bool valid_mode(std::string_view mode) {
  return mode == "css" || mode == "xpath" || mode == "regex" || mode == "javascript";
}

}  // namespace

Result<std::string> extraction_script(const std::vector<records::CrawlExtractionRule>& rules) {
  for (const records::CrawlExtractionRule& rule : rules) {
    // The checks run in rule order, so the error names the first bad rule. A name or expression of
    // white space only counts as empty.
    if (analysis::is_blank(rule.name) || analysis::is_blank(rule.expression)) {
      return fail("Custom extraction names and expressions cannot be empty");
    }
    if (!valid_mode(rule.mode)) return fail("Unsupported extraction mode: " + rule.mode);
  }
  // The rules must be declared before the program, which reads them as `rules`. The program text
  // itself begins with a newline after this semicolon.
  std::string script = "\nconst rules = ";
  script += records::write_crawl_extraction_rules(rules);
  script += ";";
  script += kProgram;
  return script;
}

}  // namespace quillon::crawl
