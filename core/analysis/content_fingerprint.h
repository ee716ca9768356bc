// Content text and the two fingerprints a crawl row carries for it.
//
// A content text is made only of lower-case alphanumeric words separated by single spaces, with
// no leading or trailing space. Its content hash (`contentHash`) is compared exactly to find
// duplicate pages; its SimHash (`contentFingerprint`) is compared bit by bit to find near
// duplicates. Both are fixed bit for bit: every build gives the same values for the same text.
//
// "White space" below is the Unicode White_Space property; a word is a maximal run of other
// characters. Input is UTF-8; a byte sequence that is not UTF-8 counts as one non-alphanumeric
// character per bad byte.
//
// Thread rules: none; every function is pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillon::analysis {

// The 64-bit text hash both fingerprints use: SipHash-1-3 with both keys zero over the UTF-8
// bytes of text followed by one byte 0xFF.
std::uint64_t text_hash(std::string_view text);

// Lower-cases text with the full Unicode mapping (a final capital sigma becomes ς), turns every
// character that is neither Alphabetic nor of category Nd, Nl or No into a separator, and joins
// the remaining words with single spaces. The result is a content text; a content text comes
// back unchanged.
std::string normalize_content(std::string_view text);

// The words of text joined with single spaces, nothing before the first or after the last.
std::string collapse_whitespace(std::string_view text);

// The number of words of text (0 for a text with none).
std::size_t count_words(std::string_view text);

// text without its leading white space.
std::string_view trim_whitespace_start(std::string_view text);

// True when text has no words: it is empty or only white space.
bool is_blank(std::string_view text);

// The content hash of a content text: text_hash() in lower-case hexadecimal without leading
// zeros (1 to 16 digits). Fills `contentHash`.
std::string content_hash(std::string_view content_text);

// The 64-bit SimHash of the words of text, as exactly 16 lower-case hexadecimal digits. Each
// word's text_hash() votes +1 or -1 on every bit; a bit is set when its vote is zero or
// positive, so a text without words gives ffffffffffffffff. Fills `contentFingerprint`.
std::string simhash(std::string_view text);

}  // namespace quillon::analysis
