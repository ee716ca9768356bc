// The value-side twin of TextReader: the same reading interface over an already parsed Json
// (command arguments), so that one record reader serves both.
//
// It differs from the text reader only where the parsed value has already decided: an object
// holds each key once, so nothing is a duplicate; keys are read in ascending byte order of their
// text; an array form longer than the record fails with the invalid-length message ("fewer
// elements in array"); messages carry no position. Integers beyond 64 bits were parsed as
// floats, so a 128-bit reader takes 64 bits at most.
// A ValueReader views the caller's value, which must outlive it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/result.h"
#include "platform/json/json.h"
#include "platform/json/record_shape.h"
#include "platform/json/writer.h"

namespace quillon::json {

class ValueReader {
 public:
  explicit ValueReader(const Json& value) : value_(&value) {}

  Result<std::string> read_string() { return json::read_string(*value_); }
  Result<std::uint64_t> read_unsigned(std::uint64_t max, std::string_view expected) {
    return json::read_unsigned(*value_, max, expected);
  }
  Result<double> read_f64() { return json::read_f64(*value_); }
  Result<bool> read_bool() { return json::read_bool(*value_); }
  Result<Uint128> read_u128() {
    auto value = json::read_unsigned(*value_, std::numeric_limits<std::uint64_t>::max(), "u128");
    if (!value.ok()) return fail(value.error());
    return Uint128{*value};
  }
  Result<bool> read_null() { return value_->is_null(); }
  Result<void> skip() { return ok_result(); }

  template <class Element>
  Result<void> read_seq(std::string_view expected, Element&& element) {
    if (!value_->is_array()) return fail(invalid_type(*value_, expected));
    for (const Json& item : *value_) {
      ValueReader in(item);
      if (auto read = element(in); !read.ok()) return read;
    }
    return ok_result();
  }

  template <class Entry>
  Result<void> read_map(std::string_view expected, Entry&& entry) {
    if (!value_->is_object()) return fail(invalid_type(*value_, expected));
    for (const auto* member : sorted_members()) {
      ValueReader in(member->second);
      if (auto read = entry(std::string(member->first), in); !read.ok()) return read;
    }
    return ok_result();
  }

  template <class Field>
  Result<void> read_struct(const RecordShape& shape, Field&& field) {
    if (value_->is_array()) {
      const std::size_t length = value_->size();
      for (std::size_t i = 0; i < length && i < shape.field_count; ++i) {
        ValueReader in((*value_)[i]);
        if (auto read = field(i, in); !read.ok()) return read;
      }
      if (length < shape.min_array_length) {
        return fail(invalid_length(length, shape.array_expected));
      }
      if (length > shape.field_count)
        return fail(invalid_length(length, "fewer elements in array"));
      return ok_result();
    }
    if (!value_->is_object()) return fail(invalid_type(*value_, shape.expected));
    RecordFieldSet seen;
    for (const auto* member : sorted_members()) {
      const int index = shape.find(member->first, 0);
      if (index < 0) continue;
      seen.add(index);
      ValueReader in(member->second);
      if (auto read = field(static_cast<std::size_t>(index), in); !read.ok()) return read;
    }
    if (const int missing = shape.first_missing(seen); missing >= 0) {
      return fail(missing_field(shape.keys[missing]));
    }
    return ok_result();
  }

  Failure custom(std::string message) { return fail(std::move(message)); }

 private:
  using Member = Json::object_t::value_type;

  // The object's members in ascending byte order of their keys.
  std::vector<const Member*> sorted_members() const {
    std::vector<const Member*> members;
    const auto& object = value_->get_ref<const Json::object_t&>();
    members.reserve(object.size());
    for (const auto& member : object) members.push_back(&member);
    std::sort(members.begin(), members.end(),
              [](const Member* a, const Member* b) { return a->first < b->first; });
    return members;
  }

  const Json* value_;
};

}  // namespace quillon::json
