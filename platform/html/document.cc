/*
 * Bounds the page text with bound_input, lets gumbo build its tree in a per-thread arena with
 * error recording off, then copies that tree into one DocumentData owned by the returned Document.
 * TreeBuilder walks gumbo's nodes depth-first and appends one NodeRecord per node in pre-order.
 * Links between records are indices, and every tag name, text and attribute lives in the single
 * `strings` buffer. Attribute views are made only after that buffer has stopped growing. Node is a
 * (DocumentData pointer, index) handle whose accessors read the record at its index; the arena is
 * emptied when parse() returns, after the copy is complete.
 */
#include "platform/html/document.h"

#include <gumbo.h>

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/ascii.h"
#include "platform/html/input_bounds.h"

namespace quillon::html {
namespace internal {

// Marks an absent link; Node::at turns it into the null node.
inline constexpr std::uint32_t kNoNode = std::numeric_limits<std::uint32_t>::max();

// All links index `nodes`; string_offset and string_size index `strings`; attr_begin and attr_end
// are a range of `attributes`.
struct NodeRecord {
  std::uint32_t parent = kNoNode;
  std::uint32_t first_child = kNoNode;
  std::uint32_t last_child = kNoNode;
  std::uint32_t next_sibling = kNoNode;
  std::uint32_t previous_sibling = kNoNode;
  std::uint32_t subtree_end = 0;  // one past the last descendant
  std::uint32_t attr_begin = 0;
  std::uint32_t attr_end = 0;
  std::uint32_t line = 0;
  std::size_t string_offset = 0;  // tag name, or character data
  std::size_t string_size = 0;
  NodeKind kind = NodeKind::kDocument;
  Namespace ns = Namespace::kHtml;
};

// Invariant: records are in pre-order, so a node's descendants are the records between its index
// and its subtree_end, and index order is document order.
struct DocumentData {
  std::vector<NodeRecord> nodes;
  std::string strings;  // never grows once the attributes below point into it
  std::vector<Attribute> attributes;
  // The first element child of the document node, set by TreeBuilder::add.
  std::uint32_t document_element = kNoNode;
  ParseBounds bounds;
};

}  // namespace internal

namespace {

using internal::DocumentData;
using internal::kNoNode;
using internal::NodeRecord;

void append_lower(std::string& out, std::string_view text) {
  for (char c : text) out.push_back(ascii_lower(c));
}

// Attribute text is collected as offsets while `strings` grows, and turned into views at the end.
struct PendingAttribute {
  // Offsets, not views: appending to `strings` may reallocate it and would leave earlier views
  // dangling.
  std::size_t name_offset, name_size, value_offset, value_size;
};

class TreeBuilder {
 public:
  explicit TreeBuilder(DocumentData& data) : data_(data) {}

  // Each frame remembers which child comes next; a frame is popped once its children are done, and
  // its subtree_end becomes the node count at that moment. For a document holding html(head, body)
  // the indices are 0 to 3, head ends at 3, and body, html and the document all end at 4.
  void build(const GumboNode* document) {
    // Explicit stack instead of recursion: crawled pages may nest elements arbitrarily deep.
    struct Frame {
      const GumboNode* node;
      std::uint32_t index;
      unsigned next_child;
    };
    std::vector<Frame> stack;
    stack.push_back({document, add(document, kNoNode), 0});
    while (!stack.empty()) {
      // `top` is read only before the push_back below, which may reallocate `stack` and invalidate
      // it.
      Frame& top = stack.back();
      const GumboVector* children = child_vector(top.node);
      if (children == nullptr || top.next_child >= children->length) {
        data_.nodes[top.index].subtree_end = static_cast<std::uint32_t>(data_.nodes.size());
        stack.pop_back();
        continue;
      }
      auto* child = static_cast<const GumboNode*>(children->data[top.next_child++]);
      std::uint32_t parent = top.index;
      std::uint32_t index = add(child, parent);
      // Nodes that cannot have children are never pushed, so their subtree ends right after them.
      if (child_vector(child) != nullptr)
        stack.push_back({child, index, 0});
      else
        data_.nodes[index].subtree_end = index + 1;
    }
    // The tree is complete and `strings` no longer grows, so these views stay valid for the
    // Document's life.
    data_.attributes.reserve(pending_.size());
    for (const PendingAttribute& a : pending_) {
      data_.attributes.push_back(
          {std::string_view(data_.strings).substr(a.name_offset, a.name_size),
           std::string_view(data_.strings).substr(a.value_offset, a.value_size)});
    }
  }

 private:
  static const GumboVector* child_vector(const GumboNode* node) {
    switch (node->type) {
      case GUMBO_NODE_DOCUMENT: return &node->v.document.children;
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE: return &node->v.element.children;
      default: return nullptr;
    }
  }

  // The node takes the next index; the parent's reference `p` is used before this record's
  // push_back, which may move `nodes`.
  std::uint32_t add(const GumboNode* node, std::uint32_t parent) {
    auto index = static_cast<std::uint32_t>(data_.nodes.size());
    NodeRecord record;
    record.parent = parent;
    switch (node->type) {
      case GUMBO_NODE_DOCUMENT: record.kind = NodeKind::kDocument; break;
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE: fill_element(node->v.element, record); break;
      case GUMBO_NODE_COMMENT:
        record.kind = NodeKind::kComment;
        fill_text(node->v.text, record);
        break;
      default:  // text, whitespace and CDATA are all character data
        record.kind = NodeKind::kText;
        fill_text(node->v.text, record);
        break;
    }
    if (parent != kNoNode) {
      NodeRecord& p = data_.nodes[parent];
      if (p.last_child == kNoNode) {
        p.first_child = index;
      } else {
        data_.nodes[p.last_child].next_sibling = index;
        record.previous_sibling = p.last_child;
      }
      p.last_child = index;
    }
    // Index 0 is the document node, so this picks its first element child.
    if (record.kind == NodeKind::kElement && data_.document_element == kNoNode && parent == 0) {
      data_.document_element = index;
    }
    data_.nodes.push_back(record);
    return index;
  }

  void fill_text(const GumboText& text, NodeRecord& record) {
    record.string_offset = data_.strings.size();
    data_.strings.append(text.text);
    record.string_size = data_.strings.size() - record.string_offset;
    record.line = text.start_pos.line;
  }

  void fill_element(const GumboElement& element, NodeRecord& record) {
    record.kind = NodeKind::kElement;
    record.ns = element.tag_namespace == GUMBO_NAMESPACE_SVG      ? Namespace::kSvg
                : element.tag_namespace == GUMBO_NAMESPACE_MATHML ? Namespace::kMathMl
                                                                  : Namespace::kHtml;
    record.line = element.original_tag.length > 0 ? element.start_pos.line : 0;
    record.string_offset = data_.strings.size();
    // Known tags take gumbo's normalized name; unknown ones take the source tag text narrowed to
    // its name, then lower-cased.
    if (element.tag != GUMBO_TAG_UNKNOWN) {
      append_lower(data_.strings, gumbo_normalized_tagname(element.tag));
    } else {
      GumboStringPiece name = element.original_tag;
      gumbo_tag_from_original_text(&name);
      append_lower(data_.strings, std::string_view(name.data, name.length));
    }
    record.string_size = data_.strings.size() - record.string_offset;
    // pending_ and data_.attributes hold the same entries in the same order, so this range indexes
    // both.
    record.attr_begin = static_cast<std::uint32_t>(pending_.size());
    for (unsigned i = 0; i < element.attributes.length; ++i) {
      auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[i]);
      PendingAttribute a;
      a.name_offset = data_.strings.size();
      data_.strings.append(attribute->name);
      a.name_size = data_.strings.size() - a.name_offset;
      a.value_offset = data_.strings.size();
      data_.strings.append(attribute->value);
      a.value_size = data_.strings.size() - a.value_offset;
      pending_.push_back(a);
    }
    record.attr_end = static_cast<std::uint32_t>(pending_.size());
  }

  DocumentData& data_;
  std::vector<PendingAttribute> pending_;
};

// The memory of gumbo's own tree while one page is parsed: taken from large blocks and given
// back all at once when the page's tree has been copied, instead of one malloc per node and
// string. Each thread keeps its blocks for the next page; an unusually large page's are freed.
class ParseArena {
 public:
  // Gumbo passes options.userdata back as `self`.
  static void* allocate(void* self, std::size_t size) {
    return static_cast<ParseArena*>(self)->take(size);
  }
  static void release(void*, void*) {}  // everything goes at once, in reset()

  // Keeps the leading blocks whose sizes add up to at most kKeep and frees the rest: sixteen 256
  // KiB blocks are all kept, while a single 5 MiB first block is freed along with everything after
  // it. The next page fills again from the first block.
  void reset() {
    std::size_t kept = 0;
    std::size_t i = 0;
    for (; i < blocks_.size() && kept + blocks_[i].size <= kKeep; ++i) kept += blocks_[i].size;
    blocks_.resize(i);
    current_ = 0;
    used_ = 0;
  }

 private:
  static constexpr std::size_t kBlock = 256 * 1024;
  static constexpr std::size_t kKeep = 4 * 1024 * 1024;
  static constexpr std::size_t kAlign = alignof(std::max_align_t);

  struct Block {
    std::unique_ptr<unsigned char[]> bytes;
    std::size_t size = 0;
  };

  // Sizes are rounded up to kAlign so each returned address stays aligned; with an alignment of
  // 16, a request for 20 bytes takes 32. A block without room is left behind, and its unused tail
  // stays idle until reset().
  void* take(std::size_t size) {
    size = (size + kAlign - 1) / kAlign * kAlign;
    while (current_ < blocks_.size()) {
      Block& block = blocks_[current_];
      if (block.size - used_ >= size) {
        void* out = block.bytes.get() + used_;
        used_ += size;
        return out;
      }
      ++current_;
      used_ = 0;
    }
    // A request larger than kBlock gets a block of exactly its own size.
    const std::size_t block_size = std::max(kBlock, size);
    blocks_.push_back(
        Block{std::make_unique_for_overwrite<unsigned char[]>(block_size), block_size});
    current_ = blocks_.size() - 1;
    used_ = size;
    return blocks_.back().bytes.get();
  }

  std::vector<Block> blocks_;
  std::size_t current_ = 0;  // the block being filled
  std::size_t used_ = 0;     // bytes of it given out
};

}  // namespace

// The steps must run in this order: bound the text, parse it into the arena, copy the tree, and
// only then release the arena.
Document parse(std::string_view page) {
  const internal::BoundedInput input = internal::bound_input(page);
  const std::string_view html = input.text();
  // Parse errors are never read, and recording them copies the stack of open elements for each
  // one: on deeply nested pages that alone made parsing take seconds.
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;
  // thread_local, so concurrent parses on different threads never share blocks.
  thread_local ParseArena arena;
  // Resets the arena however parse() leaves, including by an exception; this runs after Document
  // has been built, and since TreeBuilder copied every string, no view points into the freed
  // memory.
  struct ResetAtEnd {
    ParseArena& arena;
    ~ResetAtEnd() { arena.reset(); }  // gumbo's whole tree, its output included
  } reset_at_end{arena};
  options.allocator = &ParseArena::allocate;
  options.deallocator = &ParseArena::release;
  options.userdata = &arena;
  GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
  auto data = std::make_unique<DocumentData>();
  // Capacity guesses only: one node per 16 bytes of text plus 8, so a 1600-byte page reserves 108
  // records; both vectors still grow past these if needed.
  data->nodes.reserve(html.size() / 16 + 8);
  data->strings.reserve(html.size() + 64);
  data->bounds = input.bounds;
  TreeBuilder(*data).build(output->document);
  return Document(std::move(data));
}

Document::Document(std::unique_ptr<internal::DocumentData> data) : data_(std::move(data)) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

// The document node is always added first, so it is index 0.
Node Document::root() const { return Node(data_.get(), 0); }
Node Document::document_element() const {
  return data_->document_element == kNoNode ? Node() : Node(data_.get(), data_->document_element);
}
std::uint32_t Document::node_count() const {
  return static_cast<std::uint32_t>(data_->nodes.size());
}
const ParseBounds& Document::bounds() const { return data_->bounds; }

Node Document::node(std::uint32_t index) const {
  assert(index < data_->nodes.size());
  return Node(data_.get(), index);
}

const NodeRecord& Node::record() const {
  assert(doc_ != nullptr);
  return doc_->nodes[index_];
}

Node Node::at(std::uint32_t index) const { return index == kNoNode ? Node() : Node(doc_, index); }

NodeKind Node::kind() const { return record().kind; }
Namespace Node::name_space() const { return record().ns; }

std::string_view Node::tag() const {
  const NodeRecord& r = record();
  if (r.kind != NodeKind::kElement) return {};
  return std::string_view(doc_->strings).substr(r.string_offset, r.string_size);
}

std::string_view Node::data() const {
  const NodeRecord& r = record();
  if (r.kind != NodeKind::kText && r.kind != NodeKind::kComment) return {};
  return std::string_view(doc_->strings).substr(r.string_offset, r.string_size);
}

// Elements without attributes have an empty range; other kinds keep the default 0 to 0.
std::span<const Attribute> Node::attributes() const {
  const NodeRecord& r = record();
  return std::span<const Attribute>(doc_->attributes)
      .subspan(r.attr_begin, r.attr_end - r.attr_begin);
}

// Linear scan in source order; the first name that matches wins.
const Attribute* Node::find_attribute(std::string_view name) const {
  for (const Attribute& a : attributes()) {
    if (ascii_iequals(a.name, name)) return &a;
  }
  return nullptr;
}

std::string_view Node::attr(std::string_view name) const {
  const Attribute* a = find_attribute(name);
  return a == nullptr ? std::string_view() : a->value;
}

Node Node::parent() const { return at(record().parent); }
Node Node::first_child() const { return at(record().first_child); }
Node Node::last_child() const { return at(record().last_child); }
Node Node::next_sibling() const { return at(record().next_sibling); }
Node Node::previous_sibling() const { return at(record().previous_sibling); }

// In pre-order the next index is the next node in document order, whether that is a child, a
// sibling or an ancestor's sibling.
Node Node::following() const {
  assert(doc_ != nullptr);
  std::uint32_t next = index_ + 1;
  return next < doc_->nodes.size() ? Node(doc_, next) : Node();
}

// subtree_end equals the node count when the subtree runs to the end of the document, which gives
// the null node.
Node Node::after_subtree() const {
  std::uint32_t end = record().subtree_end;
  return end < doc_->nodes.size() ? Node(doc_, end) : Node();
}

// Pre-order makes descendants exactly the indices after this one and below subtree_end; the strict
// `>` excludes the node itself.
bool Node::contains(Node other) const {
  return other.doc_ == doc_ && other.index_ > index_ && other.index_ < record().subtree_end;
}

std::uint32_t Node::line() const { return record().line; }

}  // namespace quillon::html
