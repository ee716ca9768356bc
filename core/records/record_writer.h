// Writers for records whose fields are listed once: a record's field list is a template over the
// writer, run once with RecordText for the compact text form and once with RecordValue for the
// Json value, so that both forms hold the same keys in the same (declaration) order.
//
//   template <class Writer>
//   void put_rule_fields(const CrawlExtractionRule& rule, Writer& w) {
//     w.field("name", rule.name);
//     w.field("mode", rule.mode);
//   }
//
// Field values are strings, booleans, unsigned integers (64 and 128 bits), doubles (not finite:
// null), string lists, maps of strings or of string lists, and std::optional of these (absent:
// null). RecordValue also takes a ready Json value. Thread rules: none.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/json/json.h"
#include "platform/json/writer.h"

namespace quillon::records {

namespace record_writer_detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
inline constexpr bool kUnsupported = false;

}  // namespace record_writer_detail

// Appends one JSON object to a string, member by member. close() ends it.
class RecordText {
 public:
  explicit RecordText(std::string& out) : out_(out) {}

  template <class T>
  void field(std::string_view key, const T& value) {
    append_value(this->key(key), value);
  }

  // A member whose value is a record: put(inner) writes its fields.
  template <class Put>
  void record(std::string_view key, Put&& put) {
    RecordText inner(this->key(key));
    put(inner);
    inner.close();
  }

  // Starts a member and answers the text, for a value the caller appends itself.
  std::string& key(std::string_view key) {
    // One growth of the text per member: rows are written on the crawl's hot path.
    const std::size_t start = out_.size();
    out_.resize(start + key.size() + 4);
    char* at = out_.data() + start;
    *at++ = first_ ? '{' : ',';
    *at++ = '"';
    at = std::copy(key.begin(), key.end(), at);
    *at++ = '"';
    *at = ':';
    first_ = false;
    return out_;
  }

  void close() {
    if (first_) out_.push_back('{');
    out_.push_back('}');
  }

  template <class T>
  static void append_value(std::string& out, const T& value) {
    using record_writer_detail::IsOptional;
    if constexpr (IsOptional<T>::value) {
      if (value) {
        append_value(out, *value);
      } else {
        out.append("null");
      }
    } else if constexpr (std::is_same_v<T, bool>) {
      json::append_bool(out, value);
    } else if constexpr (std::is_same_v<T, json::Uint128>) {
      json::append_u128(out, value);
    } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
      json::append_u64(out, value);
    } else if constexpr (std::is_floating_point_v<T>) {
      json::append_f64(out, value);
    } else if constexpr (std::is_same_v<T, std::string>) {
      json::append_string(out, value);
    } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
      json::append_string_list(out, value);
    } else if constexpr (std::is_same_v<T, std::unordered_map<std::string, std::string>>) {
      json::append_string_map(out, value);
    } else if constexpr (std::is_same_v<
                             T, std::unordered_map<std::string, std::vector<std::string>>>) {
      json::append_list_map(out, value);
    } else {
      static_assert(record_writer_detail::kUnsupported<T>, "no text form for this field type");
    }
  }

 private:
  std::string& out_;
  bool first_ = true;
};

// Builds one Json object, member by member; take() hands it over.
class RecordValue {
 public:
  template <class T>
  void field(std::string_view key, const T& value) {
    out_[std::string(key)] = to_value(value);
  }

  template <class Put>
  void record(std::string_view key, Put&& put) {
    RecordValue inner;
    put(inner);
    out_[std::string(key)] = std::move(inner).take();
  }

  json::Json take() && { return std::move(out_); }

  // The same value the text form reads back as: a 128-bit count beyond 64 bits becomes a
  // double, as a JSON reader would read its digits.
  template <class T>
  static json::Json to_value(const T& value) {
    using record_writer_detail::IsOptional;
    if constexpr (IsOptional<T>::value) {
      return value ? to_value(*value) : json::Json(nullptr);
    } else if constexpr (std::is_same_v<T, json::Uint128>) {
      if (value <= std::numeric_limits<std::uint64_t>::max()) {
        return json::Json(static_cast<std::uint64_t>(value));
      }
      return json::Json(static_cast<double>(value));
    } else if constexpr (std::is_floating_point_v<T>) {
      return std::isfinite(value) ? json::Json(value) : json::Json(nullptr);
    } else {
      return json::Json(value);
    }
  }

 private:
  json::Json out_ = json::Json::object();
};

}  // namespace quillon::records
