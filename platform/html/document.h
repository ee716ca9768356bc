// A read-only HTML document: the tree that HTML5 tree construction builds from page text.
//
// parse() runs gumbo's error-tolerant tree construction and copies the result into a compact
// tree of our own: one array of nodes in document order (pre-order), element and attribute
// names lower-cased, attribute values with character references decoded. No gumbo type leaves
// document.cc.
//
// A Document is immutable once built and may be read from any number of threads at once.
// A Node is a small handle (document + index); it stays valid as long as its Document lives,
// moves of the Document included. Every string_view it hands out has the same lifetime.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace quillon::html {

enum class NodeKind : std::uint8_t { kDocument, kElement, kText, kComment };

// The namespace an element was created in: HTML, or foreign content inside <svg> or <math>.
enum class Namespace : std::uint8_t { kHtml, kSvg, kMathMl };

struct Attribute {
  std::string_view name;   // lower-case for HTML elements; SVG keeps its adjusted case
  std::string_view value;  // character references decoded
};

// Bounds on what parse() hands to the tree builder; see ParseBounds.
inline constexpr std::size_t kMaxParseBytes = 32u << 20;
inline constexpr std::size_t kMaxAttributesPerElement = 256;
inline constexpr std::size_t kMaxNestingDepth = 512;

// What parse() left out so that no page takes more than linear time to parse. The document is
// the tree of what remained.
struct ParseBounds {
  bool bytes_cut = false;       // the text past kMaxParseBytes was not parsed
  bool attributes_cut = false;  // a tag lost its attributes past kMaxAttributesPerElement
  bool nesting_cut = false;     // elements that would nest deeper than kMaxNestingDepth were
                                // left empty, their content going to their parent

  bool any() const { return bytes_cut || attributes_cut || nesting_cut; }
};

namespace internal {
struct DocumentData;
struct NodeRecord;
}  // namespace internal

class Node {
 public:
  Node() = default;  // the null node: false in a boolean context, every accessor requires non-null

  explicit operator bool() const { return doc_ != nullptr; }
  friend bool operator==(Node a, Node b) { return a.doc_ == b.doc_ && a.index_ == b.index_; }

  NodeKind kind() const;
  bool is_element() const { return kind() == NodeKind::kElement; }
  bool is_text() const { return kind() == NodeKind::kText; }

  // Lower-case tag name of an element ("div", "amp-img"); empty for other nodes.
  std::string_view tag() const;
  Namespace name_space() const;
  // The character data of a text or comment node; empty for other nodes.
  std::string_view data() const;

  // Attributes in source order; a name repeated in the source keeps its first value only.
  std::span<const Attribute> attributes() const;
  // The attribute whose name equals `name` ignoring ASCII case, or nullptr.
  const Attribute* find_attribute(std::string_view name) const;
  bool has_attr(std::string_view name) const { return find_attribute(name) != nullptr; }
  // The attribute's value exactly as parsed, or the empty text when the element lacks it.
  std::string_view attr(std::string_view name) const;

  // Tree links; each is the null node when there is none.
  Node parent() const;
  Node first_child() const;
  Node last_child() const;
  Node next_sibling() const;
  Node previous_sibling() const;

  // The next node in document order (the first child, else the next sibling of the node or of
  // its nearest ancestor that has one); the null node after the last node.
  Node following() const;
  // The first node in document order that is not this node or one of its descendants.
  Node after_subtree() const;
  // True when `other` is a descendant of this node (not the node itself).
  bool contains(Node other) const;

  // 1-based source line of the tag or text that made the node; 0 for nodes the parser inserted
  // itself (an implied <html>, <head> or <body>) and for the document.
  std::uint32_t line() const;

  // Position in document order; the document node is 0.
  std::uint32_t index() const { return index_; }

 private:
  friend class Document;
  Node(const internal::DocumentData* doc, std::uint32_t index) : doc_(doc), index_(index) {}
  const internal::NodeRecord& record() const;
  Node at(std::uint32_t index) const;  // the node at `index` of the same document, or null

  const internal::DocumentData* doc_ = nullptr;
  std::uint32_t index_ = 0;
};

class Document {
 public:
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();

  // The document node: parent of the <html> element, comments and nothing else.
  Node root() const;
  // The <html> element; the tree builder always creates one.
  Node document_element() const;
  // Number of nodes, the document node included; node(i) for i below it is the i-th node in
  // document order.
  std::uint32_t node_count() const;
  Node node(std::uint32_t index) const;
  // Which bounds parse() applied to the text.
  const ParseBounds& bounds() const;

 private:
  friend Document parse(std::string_view html);
  explicit Document(std::unique_ptr<internal::DocumentData> data);

  std::unique_ptr<internal::DocumentData> data_;
};

// Builds the document of `html` (UTF-8; invalid bytes become U+FFFD) as the HTML standard's tree
// construction does, within the bounds of ParseBounds. Never fails: any text, HTML or not, yields
// a document with <html>, <head> and <body>.
Document parse(std::string_view html);

}  // namespace quillon::html
