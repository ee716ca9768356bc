// Field readers shared by every record: each reads one field's value from a TextReader or a
// ValueReader (the `In` parameter), with the messages of the JSON layer.
//
//   text    "a string"            list of text     "a sequence" of "a string"
//   u16     "u16" (0 to 65535)    map of text      "a map" of "a string" (a repeated key keeps
//   u64     "u64"                 map of lists     "a map" of sequences      its last value)
//   u128    "u128"                on/off           "a boolean"
//   f64     "f64" (any number)    optional<T>      null or absent: absent; else as T
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/base/result.h"
#include "platform/json/text_reader.h"
#include "platform/json/value_reader.h"
#include "platform/json/writer.h"

namespace quillon::json {

template <class In>
Result<void> read_field(In& in, std::string& out) {
  auto value = in.read_string();
  if (!value.ok()) return fail(value.error());
  out = std::move(value).value();
  return ok_result();
}

template <class In>
Result<void> read_field(In& in, std::uint16_t& out) {
  auto value = in.read_unsigned(std::numeric_limits<std::uint16_t>::max(), "u16");
  if (!value.ok()) return fail(value.error());
  out = static_cast<std::uint16_t>(*value);
  return ok_result();
}

template <class In>
Result<void> read_field(In& in, std::uint64_t& out) {
  auto value = in.read_unsigned(std::numeric_limits<std::uint64_t>::max(), "u64");
  if (!value.ok()) return fail(value.error());
  out = *value;
  return ok_result();
}

template <class In>
Result<void> read_field(In& in, Uint128& out) {
  auto value = in.read_u128();
  if (!value.ok()) return fail(value.error());
  out = *value;
  return ok_result();
}

template <class In>
Result<void> read_field(In& in, double& out) {
  auto value = in.read_f64();
  if (!value.ok()) return fail(value.error());
  out = *value;
  return ok_result();
}

template <class In>
Result<void> read_field(In& in, bool& out) {
  auto value = in.read_bool();
  if (!value.ok()) return fail(value.error());
  out = *value;
  return ok_result();
}

template <class In>
Result<void> read_field(In& in, std::vector<std::string>& out) {
  out.clear();
  return in.read_seq("a sequence", [&](auto& element) -> Result<void> {
    auto value = element.read_string();
    if (!value.ok()) return fail(value.error());
    out.push_back(std::move(value).value());
    return ok_result();
  });
}

template <class In>
Result<void> read_field(In& in, std::unordered_map<std::string, std::string>& out) {
  out.clear();
  return in.read_map("a map", [&](std::string key, auto& entry) -> Result<void> {
    auto value = entry.read_string();
    if (!value.ok()) return fail(value.error());
    out.insert_or_assign(std::move(key), std::move(value).value());
    return ok_result();
  });
}

template <class In>
Result<void> read_field(In& in, std::unordered_map<std::string, std::vector<std::string>>& out) {
  out.clear();
  return in.read_map("a map", [&](std::string key, auto& entry) -> Result<void> {
    std::vector<std::string> list;
    if (auto read = read_field(entry, list); !read.ok()) return read;
    out.insert_or_assign(std::move(key), std::move(list));
    return ok_result();
  });
}

// Optional fields: null (or a missing key, which never reaches here) leaves the field absent.
template <class In, class T>
Result<void> read_field(In& in, std::optional<T>& out) {
  auto null = in.read_null();
  if (!null.ok()) return fail(null.error());
  if (*null) {
    out.reset();
    return ok_result();
  }
  T value{};
  if (auto read = read_field(in, value); !read.ok()) return read;
  out = std::move(value);
  return ok_result();
}

// Reads a whole stored text with `read(reader)`, which must read exactly one value; nothing but
// white space may follow. Failures carry the position suffix.
template <class T, class Read>
Result<T> read_text(std::string_view text, Read&& read) {
  TextReader reader(text);
  Result<T> value = read(reader);
  if (!value.ok()) return fail(reader.positioned(value.error()));
  if (auto end = reader.end(); !end.ok()) return fail(reader.positioned(end.error()));
  return value;
}

}  // namespace quillon::json
