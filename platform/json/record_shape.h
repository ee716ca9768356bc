// The shape of a record as its JSON readers see it: field keys in declaration order, which of
// them are required, and how short its array form may be. Shared by the text reader and the
// value reader so that both read the same record the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quillon::json {

// The fields of one record met so far (at most 64 fields).
class RecordFieldSet {
 public:
  bool has(int index) const { return (bits_ >> index) & 1U; }
  void add(int index) { bits_ |= std::uint64_t{1} << index; }

 private:
  std::uint64_t bits_ = 0;
};

struct RecordShape {
  std::string_view expected;        // "struct CrawlRow": what a value of the wrong kind lacked
  std::string_view array_expected;  // "struct CrawlRow with 35 elements"
  const std::string_view* keys;     // field keys in declaration order
  std::size_t field_count;
  std::uint64_t required;        // bit i set: keys[i] must be present
  std::size_t min_array_length;  // the array form holds at least this many values

  // The index of `key`, or -1. Keys usually come in declaration order, so the search starts at
  // `hint` (the field after the last one found).
  int find(std::string_view key, std::size_t hint) const {
    for (std::size_t n = 0; n < field_count; ++n) {
      const std::size_t i = (hint + n) % field_count;
      if (keys[i] == key) return static_cast<int>(i);
    }
    return -1;
  }

  // The first required field (in declaration order) not in `seen`, or -1.
  int first_missing(const RecordFieldSet& seen) const {
    for (std::size_t i = 0; i < field_count; ++i) {
      const int index = static_cast<int>(i);
      if (((required >> i) & 1U) && !seen.has(index)) return index;
    }
    return -1;
  }
};

}  // namespace quillon::json
