// The texts a crawl row reads from a parsed page: first-match text and attributes, and the
// page's content text.
//
// Text of an element means its descendant text nodes in document order (script and style
// contents included, comments not), joined with a separator. Selectors given as text are
// compiled on each call and a selector that does not compile reads as the empty text; pass a
// compiled html::Selector on hot paths.
//
// Thread rules: none; every function only reads the document it is given.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/html/document.h"
#include "platform/html/selector.h"

namespace quillon::analysis {

// The whitespace-collapsed text of the first element matching selector: its text joined with
// single spaces, then its words joined with single spaces. Empty when nothing matches.
std::string text(const html::Document& document, const html::Selector& selector);
std::string text(const html::Document& document, std::string_view selector);

// The value of attribute on the first element matching selector, exactly as parsed (no
// trimming, no case change). Empty when nothing matches or the element lacks the attribute.
std::string attr(const html::Document& document, const html::Selector& selector,
                 std::string_view attribute);
std::string attr(const html::Document& document, std::string_view selector,
                 std::string_view attribute);

// The page's content text (see content_fingerprint.h): with a content area, the text of every
// element matching it, in document order (a matching element nested in another counts twice);
// without one, the text of the first body element. Text inside an element matching any of
// exclusions is left out of the walk, so excluded words never affect words elsewhere on the
// page. A content area that matches nothing gives the empty text. Its count_words() fills
// `wordCount`, its content_hash() `contentHash` and its simhash() `contentFingerprint`.
std::string page_content_text(const html::Document& document,
                              const std::optional<html::Selector>& content_area,
                              std::span<const html::Selector> exclusions);

}  // namespace quillon::analysis
