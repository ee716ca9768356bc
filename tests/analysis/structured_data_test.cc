/*
 * Tests JSON-LD structured-data validation, from the syntax and nesting limits on one block,
 * through @context, @type and @graph handling and per-type rules, to validating every block of a
 * parsed HTML page. Each validator appends human-readable messages to a caller-owned list, and the
 * tests compare the whole list, so both message order and duplicate messages are part of the
 * checked behavior. The last tests feed deep or wide input and expect a single too-large notice
 * once a step budget runs out, in place of an unbounded walk.
 */
#include "core/analysis/structured_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "fixture_files.h"

namespace quillon::analysis {
namespace {

using Issues = std::vector<std::string>;

// The list starts empty, so the result holds only this block's messages.
Issues validate_block(std::string_view text) {
  Issues issues;
  validate_json_ld_block(text, issues);
  return issues;
}

// json is the raw block text, and issues holds the expected messages in their exact order.
struct Case {
  std::string_view name;
  std::string_view json;
  Issues issues;
};

// The whole vector is compared, so an extra, missing, reordered or repeated message fails the
// case. The block text is printed on failure.
void run_cases(std::span<const Case> cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(validate_block(c.json), c.issues) << c.json;
  }
}

TEST(StructuredData, ContextGraphAndTypeOfRootNodes) {
  const Case kCases[] = {
      {"https vocabulary", R"({"@context":"https://schema.org","@type":"Person"})", {}},
      {"http vocabulary", R"({"@context":"http://schema.org","@type":"Person"})", {}},
      {"trailing slash",
       R"({"@context":"https://schema.org/","@type":"Person"})",
       {"JSON-LD @context should be https://schema.org"}},
      {"other case",
       R"({"@context":"https://Schema.org","@type":"Person"})",
       {"JSON-LD @context should be https://schema.org"}},
      {"object context",
       R"({"@context":{"@vocab":"https://schema.org"},"@type":"Person"})",
       {"JSON-LD missing @context"}},
      {"array context holding the vocabulary",
       R"({"@context":["https://schema.org"],"@type":"Person"})",
       {"JSON-LD missing @context"}},
      {"empty object", "{}", {"JSON-LD missing @context", "JSON-LD missing @type or @graph"}},
      {"number type",
       R"({"@context":"https://schema.org","@type":5})",
       {"JSON-LD missing @type or @graph"}},
      {"empty type list",
       R"({"@context":"https://schema.org","@type":[]})",
       {"JSON-LD missing @type or @graph"}},
      {"non-string type names are skipped",
       R"({"@context":"https://schema.org","@type":[5,"Movie",null]})",
       {"Movie missing required property: name", "Movie missing required property: image"}},
      {"type names are exact", R"({"@context":"https://schema.org","@type":"article"})", {}},
      {"top-level array checks each context",
       R"([{"@type":"Thing"},{"@context":"https://schema.org","@type":"Thing"},{"@type":"Thing"}])",
       {"JSON-LD missing @context", "JSON-LD missing @context"}},
      {"empty top-level array", "[]", {"JSON-LD top-level array is empty"}},
      {"empty array inside an array", "[[]]", {"JSON-LD top-level array is empty"}},
      {"scalar block", "5", {"JSON-LD missing @context", "JSON-LD missing @type or @graph"}},
      {"graph without context",
       R"({"@graph":[{"@type":"Product"},{"@type":"Organization","name":"N"}]})",
       {"JSON-LD missing @context", "Product missing required property: name",
        "Product requires at least one of: review, aggregateRating, offers",
        "Organization missing required property: url"}},
      {"graph nodes get no context message",
       R"({"@context":"https://schema.org","@graph":[{"@context":"x","@type":"Thing"}]})",
       {}},
      {"empty graph", R"({"@context":"https://schema.org","@graph":[]})", {}},
      {"graph hides the node's own type",
       R"({"@context":"https://schema.org","@type":"Product","@graph":[{"@type":"Thing"}]})",
       {}},
      {"graph that is not an array is ignored",
       R"({"@context":"https://schema.org","@graph":{"@type":"Product"},"@type":"Thing"})",
       {}},
      {"empty array in a graph",
       R"({"@context":"https://schema.org","@graph":[[]]})",
       {"JSON-LD top-level array is empty"}},
  };
  run_cases(kCases);
}

// Within one type name, missing required properties are reported first, in rule order, then unmet
// "at least one of" groups, then URL and date forms. An empty string counts as missing, as the
// Article image shows, while an empty object does not, as the Movie image shows. A type with no
// required properties, such as Person, still gets form checks. Each type name in an @type list
// runs its own rules, so two names give two sets of messages.
TEST(StructuredData, RequiredAndAtLeastOneOfRulesPerType) {
  const Case kCases[] = {
      {"article with empty image, bad date and no author",
       R"({"@context":"https://schema.org","@type":"Article","headline":"H","image":"",
           "datePublished":"2024-5-1"})",
       {"Article missing required property: image", "Article missing required property: author",
        "Article.datePublished must use ISO 8601 format"}},
      {"blog posting complete",
       R"({"@context":"https://schema.org","@type":"BlogPosting","headline":"H","image":["i"],
           "datePublished":"2024-05-01","author":"A"})",
       {}},
      {"untyped rules for Person still test forms",
       R"({"@context":"https://schema.org","@type":"Person","url":"/me"})",
       {"Person.url must be an absolute HTTP(S) URL"}},
      {"product with offers needs nothing else",
       R"({"@context":"https://schema.org","@type":"Product","name":"P","offers":"5"})",
       {}},
      {"local business",
       R"({"@context":"https://schema.org","@type":"LocalBusiness"})",
       {"LocalBusiness missing required property: name",
        "LocalBusiness missing required property: address"}},
      {"event",
       R"({"@context":"https://schema.org","@type":"Event","name":"E"})",
       {"Event missing required property: startDate", "Event missing required property: location"}},
      {"recipe",
       R"({"@context":"https://schema.org","@type":"Recipe","recipeIngredient":[]})",
       {"Recipe missing required property: name", "Recipe missing required property: image",
        "Recipe missing required property: recipeIngredient"}},
      {"video object: required, then URL, then date",
       R"({"@context":"https://schema.org","@type":"VideoObject","thumbnailUrl":"/t.jpg",
           "uploadDate":"May 1, 2024"})",
       {"VideoObject missing required property: name",
        "VideoObject missing required property: description",
        "VideoObject.thumbnailUrl must be an absolute HTTP(S) URL",
        "VideoObject.uploadDate must use ISO 8601 format"}},
      {"software application",
       R"({"@context":"https://schema.org","@type":"SoftwareApplication","name":"S"})",
       {"SoftwareApplication missing required property: offers",
        "SoftwareApplication requires at least one of: aggregateRating, review"}},
      {"two type names check twice",
       R"({"@context":"https://schema.org","@type":["Course","Dataset"]})",
       {"Course missing required property: name", "Course missing required property: description",
        "Dataset missing required property: name",
        "Dataset missing required property: description"}},
      {"social media posting",
       R"({"@context":"https://schema.org","@type":"SocialMediaPosting","headline":"H",
           "datePublished":"2024-01-01","author":{"name":"A"}})",
       {"SocialMediaPosting requires at least one of: text, image, video"}},
      {"discussion forum posting with text",
       R"({"@context":"https://schema.org","@type":"DiscussionForumPosting","headline":"H",
           "datePublished":"2024-01-01","author":"A","text":"t"})",
       {}},
      {"review",
       R"({"@context":"https://schema.org","@type":"Review","author":"A"})",
       {"Review missing required property: itemReviewed",
        "Review missing required property: reviewRating"}},
      {"aggregate rating",
       R"({"@context":"https://schema.org","@type":"AggregateRating","ratingValue":4.5})",
       {"AggregateRating requires at least one of: ratingCount, reviewCount"}},
      {"aggregate offer",
       R"({"@context":"https://schema.org","@type":"AggregateOffer"})",
       {"AggregateOffer missing required property: lowPrice",
        "AggregateOffer missing required property: priceCurrency"}},
      {"employer aggregate rating",
       R"({"@context":"https://schema.org","@type":"EmployerAggregateRating","ratingValue":1})",
       {"EmployerAggregateRating missing required property: itemReviewed",
        "EmployerAggregateRating missing required property: ratingCount"}},
      {"job posting",
       R"({"@context":"https://schema.org","@type":"JobPosting","title":"T","datePosted":"x"})",
       {"JobPosting missing required property: description",
        "JobPosting missing required property: hiringOrganization",
        "JobPosting missing required property: jobLocation",
        "JobPosting.datePosted must use ISO 8601 format"}},
      {"image object",
       R"({"@context":"https://schema.org","@type":"ImageObject"})",
       {"ImageObject requires at least one of: contentUrl, url",
        "ImageObject requires at least one of: creator, creditText, copyrightNotice, license"}},
      {"website",
       R"({"@context":"https://schema.org","@type":"WebSite","url":"https://e.com"})",
       {"WebSite missing required property: name"}},
      {"profile page",
       R"({"@context":"https://schema.org","@type":"ProfilePage"})",
       {"ProfilePage missing required property: mainEntity"}},
      {"movie", R"({"@context":"https://schema.org","@type":"Movie","name":"M","image":{}})", {}},
      {"news article in a list of types with a number",
       R"({"@context":"https://schema.org","@type":["NewsArticle",1]})",
       {"NewsArticle missing required property: headline",
        "NewsArticle missing required property: image",
        "NewsArticle missing required property: datePublished",
        "NewsArticle missing required property: author"}},
  };
  run_cases(kCases);
}

TEST(StructuredData, PresenceOfAPropertyValue) {
  struct PresenceCase {
    std::string_view value;
    bool present;
  };
  const PresenceCase kCases[] = {
      {"null", false},        {"[]", false},    {R"("")", false}, {R"("  \t\n")", false},
      {R"("\u00a0")", false}, {R"("x")", true}, {"0", true},      {"false", true},
      {"{}", true},           {"[null]", true},
  };
  for (const PresenceCase& c : kCases) {
    SCOPED_TRACE(c.value);
    // The value is placed under "name" in an otherwise empty object, so only that one key is
    // tested.
    const Json node = Json::parse(R"({"name":)" + std::string(c.value) + "}");
    EXPECT_EQ(schema_property_present(node, "name"), c.present);
  }
  // A missing key and a node that is not an object both report absent, even when an array holds
  // the key as a string.
  EXPECT_FALSE(schema_property_present(Json::parse(R"({"other":1})"), "name"));
  EXPECT_FALSE(schema_property_present(Json::parse(R"(["name"])"), "name"));
}

// A date string passes when it begins with a four-digit ASCII year, month and day, either alone or
// followed by T. A space separator, a five-digit year, non-ASCII digits, or a trailing newline
// after the time fail. A URL string must be absolute http or https in any case, may have
// surrounding white space, and needs a host with no inner space. Non-string values such as objects
// and numbers are not form-checked, so they pass.
TEST(StructuredData, DateAndUrlForms) {
  struct FormCase {
    std::string_view property;
    std::string_view value;  // JSON text
    bool passes;
  };
  const FormCase kCases[] = {
      {"datePublished", R"("2024-05-01")", true},
      {"datePublished", R"("2024-05-01T10:00:00+02:00")", true},
      {"dateModified", R"("2024-05-01T")", true},
      {"dateModified", R"("2024-05-01 10:00")", false},
      {"uploadDate", R"("May 1, 2024")", false},
      {"startDate", R"("2024-5-1")", false},
      {"startDate", R"("20240-05-01")", false},
      {"datePosted", R"("2024-05-01T10\n")", false},
      {"datePosted", R"("٢٠٢٤-05-01")", false},
      {"datePublished", R"({"@value":"May"})", true},
      {"datePublished", "20240501", true},
      {"url", R"("https://example.com/a")", true},
      {"url", R"("HTTP://EXAMPLE.COM")", true},
      {"url", R"("  https://example.com  ")", true},
      {"contentUrl", R"("/images/a.png")", false},
      {"contentUrl", R"("ftp://example.com/a")", false},
      {"thumbnailUrl", R"("https://")", false},
      {"thumbnailUrl", R"("https://exa mple.com")", false},
      {"thumbnailUrl", R"("example.com/a.png")", false},
      {"url", R"({"@id":"/x"})", true},
  };
  for (const FormCase& c : kCases) {
    SCOPED_TRACE(std::string(c.property) + " = " + std::string(c.value));
    // Thing has no required properties, so the only message the block can produce is the form
    // message for this one property.
    const std::string block = R"({"@context":"https://schema.org","@type":"Thing",")" +
                              std::string(c.property) + R"(":)" + std::string(c.value) + "}";
    // The expected message follows the property name. For example, contentUrl does not start with
    // "date", so it expects "Thing.contentUrl must be an absolute HTTP(S) URL".
    const std::string message =
        c.property.starts_with("date") || c.property == "uploadDate" || c.property == "startDate"
            ? "Thing." + std::string(c.property) + " must use ISO 8601 format"
            : "Thing." + std::string(c.property) + " must be an absolute HTTP(S) URL";
    // A passing value must produce no message at all.
    EXPECT_EQ(validate_block(block), c.passes ? Issues{} : Issues{message});
  }
}

// Child messages number the children from 1 in list order, and a single object counts as a
// one-child list. An empty mainEntity list fails the page's own required property and produces no
// child messages. A child that is a bare string, or whose name is only white space, is reported as
// missing both the name and the answer text. Breadcrumb and item-list children are checked for
// presence only, so a relative url in an item list passes.
TEST(StructuredData, ChildRulesNumberTheChildren) {
  const Case kCases[] = {
      {"faq page with one object question",
       R"({"@context":"https://schema.org","@type":"FAQPage","mainEntity":{"@type":"Question"}})",
       {"FAQ question 1 missing name", "FAQ question 1 missing acceptedAnswer.text"}},
      {"faq page with empty question list",
       R"({"@context":"https://schema.org","@type":"FAQPage","mainEntity":[]})",
       {"FAQPage missing required property: mainEntity"}},
      {"faq answers: array, null text, missing text",
       R"({"@context":"https://schema.org","@type":"FAQPage","mainEntity":[
           {"name":"a","acceptedAnswer":[{"text":"t"}]},
           {"name":"b","acceptedAnswer":{"text":null}},
           {"name":" ","acceptedAnswer":{"answer":"t"}},
           "just text"]})",
       {"FAQ question 1 missing acceptedAnswer.text", "FAQ question 3 missing name",
        "FAQ question 3 missing acceptedAnswer.text", "FAQ question 4 missing name",
        "FAQ question 4 missing acceptedAnswer.text"}},
      {"qa page question",
       R"({"@context":"https://schema.org","@type":"QAPage","mainEntity":{"@type":"Question"}})",
       {"QAPage Question missing required property: name",
        "QAPage Question requires at least one of: acceptedAnswer, suggestedAnswer"}},
      {"qa page with suggested answer",
       R"({"@context":"https://schema.org","@type":"QAPage",
           "mainEntity":[{"name":"q","suggestedAnswer":[{"text":"a"}]}]})",
       {}},
      {"how-to steps",
       R"({"@context":"https://schema.org","@type":"HowTo","name":"H",
           "step":[{"text":"a"},{"name":""},{"name":"c"}]})",
       {"HowTo step 2 requires at least one of: text, name"}},
      {"breadcrumb second element",
       R"({"@context":"https://schema.org","@type":"BreadcrumbList","itemListElement":[
           {"position":1,"item":"https://e.com/"},{"name":"B"}]})",
       {"BreadcrumbList item 2 missing required property: position",
        "BreadcrumbList item 2 requires at least one of: item, url"}},
      {"item list by url",
       R"({"@context":"https://schema.org","@type":"ItemList","itemListElement":
           {"position":1,"url":"/relative"}})",
       {}},
  };
  run_cases(kCases);
}

// Typed nodes nested under offers, review, aggregateRating, author and mainEntity are checked
// against their own type's rules. Their messages follow that fixed property order, whatever order
// the keys have in the text. Nested nodes never get an @context message. When the parent has two
// type names, its nested nodes are walked once per name, which repeats their messages.
TEST(StructuredData, NestedTypedNodesGetTheirOwnRules) {
  const Case kCases[] = {
      {"offer without price",
       R"({"@context":"https://schema.org","@type":"Product","name":"P",
           "offers":{"@type":"Offer","priceCurrency":"EUR"}})",
       {"Offer missing required property: price"}},
      // Only children that carry an "@type" key are walked, whatever its value.
      {"untyped nested nodes are skipped",
       R"({"@context":"https://schema.org","@type":"Product","name":"P",
           "offers":[{"priceCurrency":"EUR"},{"@type":null,"url":"/x"}]})",
       {"JSON-LD missing @type or @graph"}},
      {"two type names validate nested nodes twice",
       R"({"@context":"https://schema.org","@type":["Product","Thing"],"name":"P",
           "offers":{"@type":"Offer","price":1}})",
       {"Offer missing required property: priceCurrency",
        "Offer missing required property: priceCurrency"}},
      {"author organization without url",
       R"({"@context":"https://schema.org","@type":"Article","headline":"H","image":"i",
           "datePublished":"2024-01-01","author":{"@type":"Organization","name":"O"}})",
       {"Organization missing required property: url"}},
      {"nested properties in order: offers, review, aggregateRating, author, mainEntity",
       R"({"@context":"https://schema.org","@type":"Thing",
           "mainEntity":{"@type":"Movie","name":"M","image":"i","url":"x"},
           "author":{"@type":"Person","url":"y"},
           "aggregateRating":{"@type":"AggregateRating","ratingValue":1,"ratingCount":1},
           "review":[{"@type":"Review"}],
           "offers":{"@type":"Offer","price":1,"priceCurrency":"EUR","url":"z"}})",
       {"Offer.url must be an absolute HTTP(S) URL",
        "Review missing required property: itemReviewed",
        "Review missing required property: reviewRating",
        "Review missing required property: author", "Person.url must be an absolute HTTP(S) URL",
        "Movie.url must be an absolute HTTP(S) URL"}},
      {"nested nodes get no context message",
       R"({"@context":"https://schema.org","@type":"Thing","author":{"@type":"Person",
           "@context":"bad"}})",
       {}},
  };
  run_cases(kCases);
}

// Any text that is not exactly one strict JSON value yields only kInvalidJsonLdText and no other
// message. This covers empty or blank text, truncated input, two values, single quotes, trailing
// commas, comments and bad literals.
TEST(StructuredData, TextThatIsNotOneJsonValueIsInvalidSyntax) {
  for (std::string_view text : {"", "   ", "{", "{} {}", "{'a':1}", "[1,]", "{\"a\":1,}",
                                "// c\n{}", "\"unterminated", "{\"a\":tru}"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(validate_block(text), Issues{std::string(kInvalidJsonLdText)});
  }
  // Surrounding white space and brackets inside strings are fine.
  EXPECT_EQ(validate_block(" \n{\"@context\":\"https://schema.org\",\"@type\":\"Thing\","
                           "\"name\":\"[[[[\\\"{{{{\"}\n "),
            Issues{});
}

// The object sits at level depth, inside depth - 1 arrays. For example, depth 3 gives "[[{}]]".
std::string nested_arrays(int depth) {
  return std::string(static_cast<std::size_t>(depth - 1), '[') + "{}" +
         std::string(static_cast<std::size_t>(depth - 1), ']');
}

// At 128 levels the innermost object is still walked and reported as missing both @context and
// @type, while 129 levels is rejected as invalid syntax.
TEST(StructuredData, NestingIsLimitedTo128Levels) {
  EXPECT_EQ(validate_block(nested_arrays(128)),
            (Issues{"JSON-LD missing @context", "JSON-LD missing @type or @graph"}));
  EXPECT_EQ(validate_block(nested_arrays(129)), Issues{std::string(kInvalidJsonLdText)});
  // A value built in code deeper than the reader allows is cut short, not walked.
  Json deep = Json::object({{"@type", "Thing"}});
  // The result is 301 levels of Thing nodes chained through author, built without the text reader,
  // so only the validator's own limit applies. Only the too-large notice is expected.
  for (int i = 0; i < 300; ++i) deep = Json::object({{"@type", "Thing"}, {"author", deep}});
  Issues issues;
  validate_rich_result_node_inner(deep, issues, false);
  EXPECT_EQ(issues, Issues{std::string(kJsonLdTooLargeText)});
}

// Parses a fixture HTML file and collects the messages of all its JSON-LD blocks into one list.
Issues validate_page(const std::string& file) {
  Issues issues;
  validate_structured_data(html::parse(testing::read_fixture(file)), issues);
  return issues;
}

// Messages from each block follow document order. A block with invalid syntax contributes only its
// syntax message, and later blocks are still validated.
TEST(StructuredData, PageBlocksAreValidatedInDocumentOrder) {
  EXPECT_EQ(validate_page("structured_data_blocks.html"),
            (Issues{"Invalid JSON-LD syntax", "Article missing required property: image",
                    "Article missing required property: author",
                    "Article.datePublished must use ISO 8601 format",
                    "JSON-LD @context should be https://schema.org",
                    "BreadcrumbList item 2 missing required property: position",
                    "BreadcrumbList item 2 requires at least one of: item, url"}));
  EXPECT_EQ(validate_page("content_abc.html"), Issues{});
}

TEST(StructuredData, HostilePageEndsQuicklyWithOneNoticePerBlock) {
  // The first block repeats a long "@type" list at each of 12 levels nested under "offers", so
  // an unbounded walk would visit 14^12 nodes; the second nests 140 arrays.
  const std::string page = testing::read_fixture("hostile_json_ld.html");
  // These size bounds confirm the fixture still has the expected shape before anything is
  // measured.
  ASSERT_GT(page.size(), 1500u);
  ASSERT_LT(page.size(), 3000u);
  const auto start = std::chrono::steady_clock::now();
  Issues issues;
  validate_structured_data(html::parse(page), issues);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // The elapsed time is only printed, so the test never fails on timing.
  std::printf("hostile JSON-LD page (%zu bytes): %zu messages in %.3f ms\n", page.size(),
              issues.size(), std::chrono::duration<double, std::milli>(elapsed).count());
  // The first block starts with its Product message and then stops with exactly one too-large
  // notice. The second block exceeds 128 levels, so its syntax message comes last.
  ASSERT_GE(issues.size(), 3u);
  EXPECT_EQ(issues.front(), "Product missing required property: name");
  EXPECT_EQ(issues[issues.size() - 2], kJsonLdTooLargeText);
  EXPECT_EQ(issues.back(), kInvalidJsonLdText);
  EXPECT_EQ(std::count(issues.begin(), issues.end(), std::string(kJsonLdTooLargeText)), 1);
  EXPECT_LE(issues.size(), kMaxJsonLdSteps * 4);
}

TEST(StructuredData, WideChildListsAreBoundedToo) {
  // Many type names times many questions: each pair is work, so the budget covers it.
  std::string types;
  // This builds 200 FAQPage names against 200 empty questions, which is 40,000 name and question
  // pairs.
  for (int i = 0; i < 200; ++i) types += std::string(i ? "," : "") + "\"FAQPage\"";
  std::string questions;
  for (int i = 0; i < 200; ++i) questions += std::string(i ? "," : "") + "{}";
  const Issues issues = validate_block(R"({"@context":"https://schema.org","@type":[)" + types +
                                       R"(],"mainEntity":[)" + questions + "]}");
  ASSERT_FALSE(issues.empty());
  EXPECT_EQ(issues.front(), "FAQ question 1 missing name");
  EXPECT_EQ(issues.back(), kJsonLdTooLargeText);
  // Each question can add two messages, plus one for the final notice, which is what the
  // kMaxJsonLdSteps * 2 + 1 bound allows.
  EXPECT_LE(issues.size(), kMaxJsonLdSteps * 2 + 1);
  // Untyped children are never walked, but visiting them is still work.
  std::string things;
  for (int i = 0; i < 200; ++i) things += std::string(i ? "," : "") + "\"Thing\"";
  std::string zeros;
  for (int i = 0; i < 200; ++i) zeros += std::string(i ? "," : "") + "0";
  // This is 200 Thing names times 200 untyped zeros under offers, which produces no rule messages.
  // Even so, the step budget runs out, so the notice is the only message.
  EXPECT_EQ(validate_block(R"({"@context":"https://schema.org","@type":[)" + things +
                           R"(],"offers":[)" + zeros + "]}"),
            Issues{std::string(kJsonLdTooLargeText)});
}

}  // namespace
}  // namespace quillon::analysis
