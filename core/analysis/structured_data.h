// Rich-result checks of JSON-LD structured data.
//
// The walk takes one parsed JSON-LD block and appends one message per problem to an issue list
// (the audit's `structuredDataIssues`), in the order it meets them: context, then per type name
// the required properties, the at-least-one-of tests, the child rules, the URL and date forms,
// and the nested typed nodes. Type and property names are compared exactly.
//
// The walk is bounded: it descends at most kMaxJsonLdDepth levels and does at most
// kMaxJsonLdSteps units of work per block, so a block built to multiply its own work (a long
// "@type" list repeated at every level) ends quickly. A walk cut short appends
// kJsonLdTooLargeText once and reports nothing further for that block.
//
// Thread rules: none; every function is pure apart from the list it appends to.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/html/document.h"
#include "platform/json/json.h"

namespace quillon::analysis {

using Json = json::Json;

// The structured-data vocabulary, in the form a JSON-LD "@context" should name it.
inline constexpr std::string_view kSchemaVocabularyHttps = "https://schema.org";
inline constexpr std::string_view kSchemaVocabularyHttp = "http://schema.org";

inline constexpr int kMaxJsonLdDepth = json::kMaxDepth;
inline constexpr std::size_t kMaxJsonLdSteps = 10000;
inline constexpr std::string_view kInvalidJsonLdText = "Invalid JSON-LD syntax";
inline constexpr std::string_view kJsonLdTooLargeText =
    "JSON-LD block is too large to validate completely";

// Validates every "script[type='application/ld+json']" element of document, in document order,
// each through validate_json_ld_block() with its text nodes joined as they stand.
void validate_structured_data(const html::Document& document, std::vector<std::string>& issues);

// Parses the text of one JSON-LD script element and validates it as a root node. Text that is
// not one JSON value, or that nests arrays and objects deeper than kMaxJsonLdDepth, appends
// kInvalidJsonLdText instead.
void validate_json_ld_block(std::string_view text, std::vector<std::string>& issues);

// validate_rich_result_node_inner(node, issues, true).
void validate_rich_result_node(const Json& node, std::vector<std::string>& issues);

// Appends the findings of node. root is true for a block as parsed and for the elements of a
// top-level array; false for nodes reached through "@graph" or a nested property (those get
// no "@context" test).
void validate_rich_result_node_inner(const Json& node, std::vector<std::string>& issues, bool root);

// A property is present when the key exists and its value is not null, not an empty array and
// not a string that is empty after trimming white space. A non-object has no properties.
bool schema_property_present(const Json& node, std::string_view property);

// Appends "<label> missing required property: <p>" for each property p not present, in order.
void require_schema_properties(const Json& node, std::string_view label,
                               std::span<const std::string_view> properties,
                               std::vector<std::string>& issues);

// Appends "<label> requires at least one of: <p1>, <p2>..." when none of properties is present.
void require_any_schema_property(const Json& node, std::string_view label,
                                 std::span<const std::string_view> properties,
                                 std::vector<std::string>& issues);

}  // namespace quillon::analysis
