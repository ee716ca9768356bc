/*
 * Extracts text from a parsed document: whitespace-collapsed text of the first match, raw
 * attribute values of the first match, and the page's content text. The content text is built by
 * walking the text nodes under the content area or the body while skipping nodes inside excluded
 * elements. The exclusion mask is computed once per call and shared by every walk in that call.
 */
#include "core/analysis/page_text.h"

#include <cstdint>
#include <vector>

#include "core/analysis/content_fingerprint.h"
#include "platform/html/text.h"

namespace quillon::analysis {
namespace {

// Calls visit(data) for each text node below node, in document order, whose index is not
// excluded.
template <class Visit>
void for_each_text(html::Node node, const std::vector<bool>* excluded, Visit&& visit) {
  const html::Node end = node.after_subtree();
  // Starts at the node after node itself and stops at the first node past its subtree, or at the
  // document end when none follows, so only descendants are visited.
  for (html::Node n = node.following(); n && n != end; n = n.following()) {
    if (!n.is_text()) continue;
    if (excluded != nullptr && (*excluded)[n.index()]) continue;
    visit(n.data());
  }
}

void append_text(html::Node node, const std::vector<bool>* excluded, std::string& out) {
  for_each_text(node, excluded, [&](std::string_view data) {
    // A space goes between consecutive text nodes, also across separate content-area matches that
    // share out, so adjacent words never fuse.
    if (!out.empty()) out.push_back(' ');
    out.append(data);
  });
}

// Marks every node inside an element that matches one of exclusions. Nested matches are
// counted with a running sum, so the work stays linear in the document size.
std::vector<bool> excluded_nodes(const html::Document& document,
                                 std::span<const html::Selector> exclusions) {
  const std::uint32_t count = document.node_count();
  // Builds a difference array over node indices, assuming a subtree spans the indices from its
  // element up to its after_subtree node. It adds 1 at the start and subtracts 1 at the end, using
  // count when the subtree runs to the document end. For example, an element at 3 ending at 7 and
  // a nested one at 4 ending at 6 give depths 1, 2, 2, 1 for nodes 3 to 6, all excluded, and 0
  // from node 7 on.
  std::vector<int> edges(count + 1, 0);
  bool any = false;
  for (const html::Selector& selector : exclusions) {
    for (const html::Node element : html::select(document, selector)) {
      const html::Node end = element.after_subtree();
      ++edges[element.index()];
      --edges[end ? end.index() : count];
      any = true;
    }
  }
  std::vector<bool> excluded;
  // An empty mask means no exclusion matched; the caller then passes a null pointer and no lookup
  // happens.
  if (!any) return excluded;
  excluded.resize(count);
  int depth = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    depth += edges[i];
    excluded[i] = depth > 0;
  }
  return excluded;
}

const html::Selector& body_selector() {
  static const html::Selector selector = html::compile("body").value();
  return selector;
}

}  // namespace

std::string text(const html::Document& document, const html::Selector& selector) {
  const html::Node element = html::select_first(document, selector);
  if (!element) return {};
  return collapse_whitespace(html::text_content(element, " "));
}

std::string text(const html::Document& document, std::string_view selector) {
  const auto compiled = html::compile(selector);
  return compiled.ok() ? text(document, *compiled) : std::string();
}

std::string attr(const html::Document& document, const html::Selector& selector,
                 std::string_view attribute) {
  const html::Node element = html::select_first(document, selector);
  if (!element) return {};
  return std::string(element.attr(attribute));
}

std::string attr(const html::Document& document, std::string_view selector,
                 std::string_view attribute) {
  const auto compiled = html::compile(selector);
  return compiled.ok() ? attr(document, *compiled, attribute) : std::string();
}

std::string page_content_text(const html::Document& document,
                              const std::optional<html::Selector>& content_area,
                              std::span<const html::Selector> exclusions) {
  const std::vector<bool> excluded = excluded_nodes(document, exclusions);
  const std::vector<bool>* skip = excluded.empty() ? nullptr : &excluded;
  std::string base;
  if (content_area.has_value()) {
    for (const html::Node element : html::select(document, *content_area)) {
      append_text(element, skip, base);
    }
  } else if (const html::Node body = html::select_first(document, body_selector())) {
    append_text(body, skip, base);
  }
  return normalize_content(base);
}

}  // namespace quillon::analysis
