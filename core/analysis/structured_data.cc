/*
 * Validates JSON-LD structured data and appends one message per problem found.
 * validate_structured_data passes each JSON-LD script's text to validate_json_ld_block. That
 * function rejects text nested too deeply before parsing it, then hands the parsed value to a
 * fresh Walker. Walker::node expands arrays and "@graph", collects the "@type" names, and calls
 * typed once per name. typed applies the required and any-of tables, the child rules and the URL
 * and date forms, then recurses into nested typed properties. steps_ and stopped_ are shared by
 * the whole walk: once spend fails, every later spend fails too, which ends every loop.
 */
#include "core/analysis/structured_data.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "core/analysis/content_fingerprint.h"
#include "platform/html/selector.h"
#include "platform/html/text.h"
#include "platform/url/url.h"

namespace quillon::analysis {
namespace {

using Names = std::vector<std::string_view>;

// Required properties by type name, in message order.
const std::unordered_map<std::string_view, Names>& required_table() {
  // This is a function-local static, built once on first use. The keys view string literals, so a
  // lookup by any string_view compares by content.
  static const std::unordered_map<std::string_view, Names> table = {
      {"Article", {"headline", "image", "datePublished", "author"}},
      {"NewsArticle", {"headline", "image", "datePublished", "author"}},
      {"BlogPosting", {"headline", "image", "datePublished", "author"}},
      {"Product", {"name"}},
      {"FAQPage", {"mainEntity"}},
      {"QAPage", {"mainEntity"}},
      {"ProfilePage", {"mainEntity"}},
      {"BreadcrumbList", {"itemListElement"}},
      {"ItemList", {"itemListElement"}},
      {"LocalBusiness", {"name", "address"}},
      {"Event", {"name", "startDate", "location"}},
      {"Recipe", {"name", "image", "recipeIngredient"}},
      {"VideoObject", {"name", "description", "thumbnailUrl", "uploadDate"}},
      {"SoftwareApplication", {"name", "offers"}},
      {"Course", {"name", "description"}},
      {"Dataset", {"name", "description"}},
      {"DiscussionForumPosting", {"headline", "datePublished", "author"}},
      {"SocialMediaPosting", {"headline", "datePublished", "author"}},
      {"Movie", {"name", "image"}},
      {"Review", {"itemReviewed", "reviewRating", "author"}},
      {"AggregateRating", {"ratingValue"}},
      {"Offer", {"price", "priceCurrency"}},
      {"AggregateOffer", {"lowPrice", "priceCurrency"}},
      {"EmployerAggregateRating", {"itemReviewed", "ratingValue", "ratingCount"}},
      {"JobPosting", {"title", "description", "datePosted", "hiringOrganization", "jobLocation"}},
      {"HowTo", {"name", "step"}},
      {"Organization", {"name", "url"}},
      {"WebSite", {"name", "url"}},
  };
  return table;
}

// At-least-one-of tests by type name, one list per test, in test order.
const std::unordered_map<std::string_view, std::vector<Names>>& any_of_table() {
  // Each inner list is a separate test with its own message. An ImageObject can therefore get two
  // messages, one per list.
  static const std::unordered_map<std::string_view, std::vector<Names>> table = {
      {"Product", {{"review", "aggregateRating", "offers"}}},
      {"ImageObject",
       {{"contentUrl", "url"}, {"creator", "creditText", "copyrightNotice", "license"}}},
      {"AggregateRating", {{"ratingCount", "reviewCount"}}},
      {"SocialMediaPosting", {{"text", "image", "video"}}},
      {"DiscussionForumPosting", {{"text", "image", "video"}}},
      {"SoftwareApplication", {{"aggregateRating", "review"}}},
  };
  return table;
}

constexpr std::array<std::string_view, 3> kUrlProperties = {"url", "contentUrl", "thumbnailUrl"};
constexpr std::array<std::string_view, 5> kDateProperties = {
    "datePublished", "dateModified", "uploadDate", "startDate", "datePosted"};
constexpr std::array<std::string_view, 5> kNestedProperties = {
    "offers", "review", "aggregateRating", "author", "mainEntity"};
// One-element arrays exist so that a single property can be passed as the std::span that
// require_schema_properties and require_any_schema_property take.
constexpr std::array<std::string_view, 1> kName = {"name"};
constexpr std::array<std::string_view, 1> kPosition = {"position"};
constexpr std::array<std::string_view, 2> kAnswers = {"acceptedAnswer", "suggestedAnswer"};
constexpr std::array<std::string_view, 2> kStepText = {"text", "name"};
constexpr std::array<std::string_view, 2> kItemTarget = {"item", "url"};

// Returns null for a non-object or a missing key. The pointer points into node and is only valid
// while node is.
const Json* property(const Json& node, std::string_view key) {
  if (!node.is_object()) return nullptr;
  const auto it = node.find(key);
  return it == node.end() ? nullptr : &*it;
}

// Calls visit(child) for each child of a property: the object itself, or the elements of a
// non-empty array, in order; stops early when visit returns false.
template <class Visit>
void for_each_child(const Json& node, std::string_view key, Visit&& visit) {
  const Json* value = property(node, key);
  if (value == nullptr) return;
  // A single object counts as one child. A string, number or empty array yields no children.
  if (value->is_object()) {
    visit(*value);
  } else if (value->is_array()) {
    for (const Json& element : *value) {
      if (!visit(element)) return;
    }
  }
}

bool is_ascii_digits(std::string_view text, std::size_t from, std::size_t count) {
  // The size test comes first, so a short text returns false without indexing past its end.
  if (text.size() < from + count) return false;
  for (std::size_t i = from; i < from + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// The expression ^\d{4}-\d{2}-\d{2}(?:T.*)?$ with ASCII digits, where "." is any character
// but a line feed.
bool is_iso_date(std::string_view text) {
  // Only the shape is checked, never the values. "1234-56-78" passes, while "1234-56-78 10:00"
  // fails because index 10 holds a space rather than 'T'.
  if (!is_ascii_digits(text, 0, 4) || text.size() < 10 || text[4] != '-' ||
      !is_ascii_digits(text, 5, 2) || text[7] != '-' || !is_ascii_digits(text, 8, 2)) {
    return false;
  }
  if (text.size() == 10) return true;
  // Anything after the 'T' is accepted, except a line feed.
  return text[10] == 'T' && text.find('\n', 11) == std::string_view::npos;
}

bool is_absolute_http_url(std::string_view text) {
  // A text that Url::parse rejects fails, and so does any other scheme, such as ftp.
  const auto parsed = url::Url::parse(text);
  if (!parsed.ok()) return false;
  const std::string_view scheme = parsed->scheme();
  return scheme == "http" || scheme == "https";
}

// The deepest nesting of arrays and objects in text, read without parsing it. Only meaningful
// for text that is valid JSON; anything else is refused by the parser afterwards.
int nesting_depth(std::string_view text) {
  // Brackets inside strings are skipped. For {"a":[1,{"b":"]"}]}, the result is 3, and the "]"
  // inside the string is not counted.
  int depth = 0;
  int deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        // A backslash skips the next character, so an escaped quote does not end the string.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      // Extra closers can push depth below zero. Only deepest is returned, and the parser refuses
      // such text later.
      --depth;
    }
  }
  return deepest;
}

// One walk over one block, with its work budget.
class Walker {
 public:
  // The Walker holds a reference, so it must not outlive the issue list it appends to.
  explicit Walker(std::vector<std::string>& issues) : issues_(issues) {}

  void node(const Json& n, bool root, int depth);

 private:
  // Spends one unit of work; false once the budget or the depth is exhausted.
  bool spend(int depth = 0) {
    if (stopped_) return false;
    // steps_ is compared after it is increased, so the 10001st spend is the first to fail. The
    // too-large message is appended only on the call that sets stopped_.
    if (++steps_ > kMaxJsonLdSteps || depth > kMaxJsonLdDepth) {
      stopped_ = true;
      issues_.emplace_back(kJsonLdTooLargeText);
      return false;
    }
    return true;
  }
  void context(const Json& n);
  void typed(const Json& n, std::string_view type, int depth);
  void child_rules(const Json& n, std::string_view type);
  void forms(const Json& n, std::string_view type);

  std::vector<std::string>& issues_;
  std::size_t steps_ = 0;
  bool stopped_ = false;
};

void Walker::node(const Json& n, bool root, int depth) {
  // Only this call passes a depth, so nesting is checked once per node. The other spend calls
  // count steps only.
  if (!spend(depth)) return;
  if (n.is_array()) {
    // Array elements keep the caller's root flag, so each element of a top-level array gets the
    // "@context" test.
    if (n.empty()) issues_.emplace_back("JSON-LD top-level array is empty");
    for (const Json& element : n) node(element, root, depth + 1);
    return;
  }
  // The "@context" test runs before the "@graph" check, so a root object holding "@graph" is still
  // tested. The graph's elements are not.
  if (root) context(n);
  // When "@graph" is an array, the node's own "@type" is never read.
  if (const Json* graph = property(n, "@graph"); graph != nullptr && graph->is_array()) {
    for (const Json& element : *graph) node(element, false, depth + 1);
    return;
  }
  std::vector<std::string_view> types;
  if (const Json* type = property(n, "@type"); type != nullptr) {
    if (type->is_string()) {
      types.push_back(type->get_ref<const std::string&>());
    } else if (type->is_array()) {
      for (const Json& t : *type) {
        if (t.is_string()) types.push_back(t.get_ref<const std::string&>());
      }
    }
  }
  // Non-string entries of a "@type" array are skipped. If none remain, the node is reported as
  // missing its type.
  if (types.empty()) {
    issues_.emplace_back("JSON-LD missing @type or @graph");
    return;
  }
  for (const std::string_view type : types) {
    // Each type name costs a step, so a long "@type" list cannot multiply the work without limit.
    if (!spend()) return;
    // The same node is checked once per type name, so a node with two types can repeat the shared
    // messages.
    typed(n, type, depth);
  }
}

void Walker::context(const Json& n) {
  const Json* value = property(n, "@context");
  if (value == nullptr || !value->is_string()) {
    issues_.emplace_back("JSON-LD missing @context");
    return;
  }
  const std::string& text = value->get_ref<const std::string&>();
  // The comparison is exact. A trailing slash, or any other variant of the two forms, gets the
  // message.
  if (text != kSchemaVocabularyHttps && text != kSchemaVocabularyHttp) {
    issues_.push_back("JSON-LD @context should be " + std::string(kSchemaVocabularyHttps));
  }
}

void Walker::typed(const Json& n, std::string_view type, int depth) {
  // Types that are in neither table still get the child rules, the URL and date forms, and the
  // nested walk.
  if (const auto it = required_table().find(type); it != required_table().end()) {
    require_schema_properties(n, type, it->second, issues_);
  }
  if (const auto it = any_of_table().find(type); it != any_of_table().end()) {
    for (const Names& names : it->second) require_any_schema_property(n, type, names, issues_);
  }
  child_rules(n, type);
  forms(n, type);
  for (const std::string_view key : kNestedProperties) {
    // Every child costs work, typed or not, so that long lists under many type names stay
    // within the budget.
    for_each_child(n, key, [&](const Json& child) {
      if (!spend()) return false;
      // Children without "@type" cost a step but are not walked. Typed children go one level
      // deeper.
      if (child.is_object() && child.contains("@type")) node(child, false, depth + 1);
      return !stopped_;
    });
    // This stops the remaining nested keys once the budget is spent inside for_each_child.
    if (stopped_) return;
  }
}

void Walker::child_rules(const Json& n, std::string_view type) {
  const std::string t(type);
  // i numbers children from 1 within this node's one rule, giving the position shown in each
  // message.
  std::size_t i = 0;
  if (type == "FAQPage") {
    for_each_child(n, "mainEntity", [&](const Json& q) {
      if (!spend()) return false;
      ++i;
      if (!schema_property_present(q, "name")) {
        issues_.push_back("FAQ question " + std::to_string(i) + " missing name");
      }
      const Json* answer = property(q, "acceptedAnswer");
      // The answer's "text" only has to exist. Unlike the name test, an empty or null text passes
      // here.
      if (answer == nullptr || property(*answer, "text") == nullptr) {
        issues_.push_back("FAQ question " + std::to_string(i) + " missing acceptedAnswer.text");
      }
      return true;
    });
  } else if (type == "QAPage") {
    for_each_child(n, "mainEntity", [&](const Json& q) {
      if (!spend()) return false;
      require_schema_properties(q, "QAPage Question", kName, issues_);
      require_any_schema_property(q, "QAPage Question", kAnswers, issues_);
      return true;
    });
  } else if (type == "HowTo") {
    for_each_child(n, "step", [&](const Json& step) {
      if (!spend()) return false;
      // Labels read, for example, "HowTo step 2 requires at least one of: text, name".
      require_any_schema_property(step, "HowTo step " + std::to_string(++i), kStepText, issues_);
      return true;
    });
  } else if (type == "ItemList" || type == "BreadcrumbList") {
    for_each_child(n, "itemListElement", [&](const Json& item) {
      if (!spend()) return false;
      // The label carries the type name, for example "BreadcrumbList item 3".
      const std::string label = t + " item " + std::to_string(++i);
      require_schema_properties(item, label, kPosition, issues_);
      require_any_schema_property(item, label, kItemTarget, issues_);
      return true;
    });
  }
}

void Walker::forms(const Json& n, std::string_view type) {
  const std::string t(type);
  for (const std::string_view key : kUrlProperties) {
    const Json* value = property(n, key);
    // Only string values are checked. A URL property holding an object or array is left alone.
    if (value != nullptr && value->is_string() &&
        !is_absolute_http_url(value->get_ref<const std::string&>())) {
      issues_.push_back(t + "." + std::string(key) + " must be an absolute HTTP(S) URL");
    }
  }
  for (const std::string_view key : kDateProperties) {
    const Json* value = property(n, key);
    if (value != nullptr && value->is_string() &&
        !is_iso_date(value->get_ref<const std::string&>())) {
      issues_.push_back(t + "." + std::string(key) + " must use ISO 8601 format");
    }
  }
}

}  // namespace

// A non-object gets null from property and so has no properties. Numbers, booleans and objects
// count as present.
bool schema_property_present(const Json& node, std::string_view key) {
  const Json* value = property(node, key);
  if (value == nullptr || value->is_null()) return false;
  if (value->is_array()) return !value->empty();
  if (value->is_string()) return !is_blank(value->get_ref<const std::string&>());
  return true;
}

void require_schema_properties(const Json& node, std::string_view label,
                               std::span<const std::string_view> properties,
                               std::vector<std::string>& issues) {
  for (const std::string_view p : properties) {
    if (!schema_property_present(node, p)) {
      std::string message(label);
      message += " missing required property: ";
      message += p;
      issues.push_back(std::move(message));
    }
  }
}

void require_any_schema_property(const Json& node, std::string_view label,
                                 std::span<const std::string_view> properties,
                                 std::vector<std::string>& issues) {
  for (const std::string_view p : properties) {
    // Stops at the first present property, so the message is appended only when all are absent.
    if (schema_property_present(node, p)) return;
  }
  std::string message(label);
  message += " requires at least one of: ";
  for (std::size_t i = 0; i < properties.size(); ++i) {
    if (i > 0) message += ", ";
    message += properties[i];
  }
  issues.push_back(std::move(message));
}

void validate_rich_result_node_inner(const Json& node, std::vector<std::string>& issues,
                                     bool root) {
  // A fresh Walker per call gives each call its own step budget and its own stopped flag.
  Walker(issues).node(node, root, 0);
}

void validate_rich_result_node(const Json& node, std::vector<std::string>& issues) {
  validate_rich_result_node_inner(node, issues, true);
}

void validate_json_ld_block(std::string_view text, std::vector<std::string>& issues) {
  // The depth test runs before parsing, so over-deep text never reaches the parser. It is reported
  // as invalid syntax, not as too large.
  if (nesting_depth(text) > kMaxJsonLdDepth) {
    issues.emplace_back(kInvalidJsonLdText);
    return;
  }
  // With exceptions off, a failed parse returns a discarded value instead of throwing.
  Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) {
    issues.emplace_back(kInvalidJsonLdText);
    return;
  }
  validate_rich_result_node(value, issues);
}

void validate_structured_data(const html::Document& document, std::vector<std::string>& issues) {
  // The selector is compiled once, on the first call, and reused for every document.
  static const html::Selector scripts = html::compile("script[type='application/ld+json']").value();
  for (const html::Node script : html::select(document, scripts)) {
    validate_json_ld_block(html::text_content(script), issues);
  }
}

}  // namespace quillon::analysis
