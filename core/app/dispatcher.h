// The command dispatcher: every request of the front end is a command name with a JSON object of
// camelCase arguments. The dispatcher finds the command by its exact name, decodes the arguments
// in the handler's parameter order, injects the shared values the handler declares, runs it on the
// event-loop thread (sync) or as a runtime task (async), and replies with the JSON result or the
// error message unchanged.
//
// A command is declared in the command table with one line:
//   command("list_crawls", &store::list_crawls, db(), arg<std::string>("projectId"))
//   async_command("crawl_site", &crawl::crawl_site, arg<std::string>("startUrl"),
//                 arg<std::uint64_t>("limit"),
//                 arg<std::optional<CrawlOptions>>("options", &read_crawl_options_argument))
// Decoders: db() injects store::LocalDb&, app() injects const runtime::AppHandle&, arg<T>(key)
// reads a keyed value with JsonReader<T> (or the reader given). arg<std::optional<T>> is absent
// when the key is missing or null. Handlers return Result<T>; JsonWriter<T> encodes the value.
// A record gets its reader and writer by specialising JsonReader / JsonWriter once, or by passing
// its reader to arg().
//
// Thread rules: dispatch() runs on the event-loop thread. A sync handler runs there before
// dispatch() returns; an async one runs on the runtime's pool and replies from there (the shell
// marshals the reply). A Reply is called exactly once.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/store/database.h"
#include "platform/base/result.h"
#include "platform/json/json.h"
#include "platform/runtime/app_handle.h"
#include "platform/runtime/runtime.h"

namespace quillon::app {

using json::Json;

// The one reply of a request: ok with the JSON result text, or !ok with the JSON string of the
// error message. Same shape as the shell's reply.
using Reply = std::function<void(bool ok, std::string json_text)>;

// What the application hands to the handlers that declare it.
struct Services {
  std::unique_ptr<store::LocalDb> db;  // null until the setup hook registered it
  runtime::AppHandle app;
  runtime::Runtime* runtime = nullptr;  // runs async commands; null: runtime::runtime()
};

// "Command {name} not found": the shell's reply when dispatch() declines a name.
std::string command_not_found_text(std::string_view name);
// "invalid args `{key}` for command `{command}`: {message}".
std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view message);
// The full text for a missing required key.
std::string missing_key_text(std::string_view key, std::string_view command);

// ---- Value readers and writers ----

// Reads one already parsed JSON value into T; specialise for records.
template <class T, class = void>
struct JsonReader;

template <>
struct JsonReader<std::string> {
  static Result<std::string> read(const Json& v) { return json::read_string(v); }
};
template <>
struct JsonReader<std::int64_t> {
  static Result<std::int64_t> read(const Json& v) { return json::read_i64(v); }
};
template <>
struct JsonReader<std::uint64_t> {
  static Result<std::uint64_t> read(const Json& v) { return json::read_u64(v); }
};
template <>
struct JsonReader<bool> {
  static Result<bool> read(const Json& v) { return json::read_bool(v); }
};
template <>
struct JsonReader<Json> {
  static Result<Json> read(const Json& v) { return v; }
};
template <class T>
struct JsonReader<std::vector<T>> {
  static Result<std::vector<T>> read(const Json& v) {
    if (!v.is_array()) return fail(json::invalid_type(v, "a sequence"));
    std::vector<T> out;
    out.reserve(v.size());
    for (const Json& item : v) {
      Result<T> one = JsonReader<T>::read(item);
      if (!one.ok()) return fail(one.error());
      out.push_back(std::move(one).value());
    }
    return out;
  }
};

// Encodes a handler's result value; specialise for records. The default covers what nlohmann
// converts itself (text, numbers, flags, Json).
template <class T, class = void>
struct JsonWriter {
  static Json write(const T& v) { return Json(v); }
};
template <class T>
struct JsonWriter<std::optional<T>> {
  static Json write(const std::optional<T>& v) {
    return v ? JsonWriter<T>::write(*v) : Json(nullptr);
  }
};
template <class T>
struct JsonWriter<std::vector<T>> {
  static Json write(const std::vector<T>& v) {
    Json out = Json::array();
    for (const T& item : v) out.push_back(JsonWriter<T>::write(item));
    return out;
  }
};

// ---- Commands ----

enum class Mode { kSync, kAsync };

// What a decoder sees of one request.
struct Invocation {
  std::string_view command;
  const Json& args;  // the argument object
  const Services& services;
};

// One registered command: decodes, runs and encodes, returning the JSON result text.
struct CommandSpec {
  std::string name;
  Mode mode = Mode::kSync;
  std::function<Result<std::string>(const Invocation&)> run;
};

// Decoder of the injected LocalDb.
struct DbArg {
  using Value = std::reference_wrapper<store::LocalDb>;
  Result<Value> decode(const Invocation& call) const;
};
// Decoder of the injected application handle.
struct AppArg {
  using Value = std::reference_wrapper<const runtime::AppHandle>;
  Result<Value> decode(const Invocation& call) const;
};

template <class T>
struct Unoptional {
  using type = T;
  static constexpr bool optional = false;
};
template <class T>
struct Unoptional<std::optional<T>> {
  using type = T;
  static constexpr bool optional = true;
};

// Decoder of one keyed argument.
template <class T>
struct KeyArg {
  using Value = T;
  using Inner = typename Unoptional<T>::type;
  std::string key;
  std::function<Result<Inner>(const Json&)> reader;

  Result<Value> decode(const Invocation& call) const {
    const Json* found = nullptr;
    if (call.args.is_object()) {
      auto it = call.args.find(key);
      if (it != call.args.end()) found = &*it;
    }
    if constexpr (Unoptional<T>::optional) {
      if (found == nullptr || found->is_null()) return Value(std::nullopt);
    } else {
      if (found == nullptr) return fail(missing_key_text(key, call.command));
    }
    Result<Inner> read = reader(*found);
    if (!read.ok()) return fail(invalid_args_text(key, call.command, read.error()));
    return Value(std::move(read).value());
  }
};

inline DbArg db() { return {}; }
inline AppArg app() { return {}; }

// A keyed argument read with JsonReader (of the inner type for std::optional<T>).
template <class T>
KeyArg<T> arg(std::string key) {
  using Inner = typename Unoptional<T>::type;
  return KeyArg<T>{std::move(key), &JsonReader<Inner>::read};
}
// A keyed argument read with the given value reader, e.g. &read_crawl_options_argument.
template <class T, class Reader>
KeyArg<T> arg(std::string key, Reader reader) {
  return KeyArg<T>{std::move(key), std::move(reader)};
}

namespace internal {

// Compact JSON text; text that is not valid UTF-8 comes out with replacement characters.
std::string dump_json(const Json& value);

template <class R>
Result<std::string> encode(R result) {
  if (!result.ok()) return fail(result.error());
  using Value = std::decay_t<decltype(result.value())>;
  return dump_json(JsonWriter<Value>::write(result.value()));
}
inline Result<std::string> encode(Result<void> result) {
  if (!result.ok()) return fail(result.error());
  return std::string("null");
}

// Decodes every argument in order, stopping at the first failure, then calls the handler.
template <class Handler, class... Decoders, std::size_t... I>
Result<std::string> invoke(const Handler& handler, const std::tuple<Decoders...>& decoders,
                           const Invocation& call, std::index_sequence<I...>) {
  std::tuple<std::optional<typename Decoders::Value>...> values;
  std::optional<std::string> error;
  auto decode_one = [&](const auto& decoder, auto& slot) {
    auto decoded = decoder.decode(call);
    if (!decoded.ok()) {
      error = decoded.error();
      return false;
    }
    slot.emplace(std::move(decoded).value());
    return true;
  };
  (void)decode_one;  // unused by commands without arguments
  (void)(decode_one(std::get<I>(decoders), std::get<I>(values)) && ...);
  if (error) return fail(*error);
  return encode(std::invoke(handler, std::move(*std::get<I>(values))...));
}

template <class Handler, class... Decoders>
CommandSpec make_command(std::string name, Mode mode, Handler handler, Decoders... decoders) {
  auto run = [handler, decoders = std::make_tuple(std::move(decoders)...)](
                 const Invocation& call) -> Result<std::string> {
    return invoke(handler, decoders, call, std::index_sequence_for<Decoders...>{});
  };
  return CommandSpec{std::move(name), mode, std::move(run)};
}

}  // namespace internal

// A command that runs on the event-loop thread.
template <class Handler, class... Decoders>
CommandSpec command(std::string name, Handler handler, Decoders... decoders) {
  return internal::make_command(std::move(name), Mode::kSync, handler, std::move(decoders)...);
}
// A command whose decoding and handler run as one task on the runtime's pool.
template <class Handler, class... Decoders>
CommandSpec async_command(std::string name, Handler handler, Decoders... decoders) {
  return internal::make_command(std::move(name), Mode::kAsync, handler, std::move(decoders)...);
}

// ---- The dispatcher ----

class Dispatcher {
 public:
  // Requires: names in table are unique.
  Dispatcher(std::vector<CommandSpec> table, std::shared_ptr<Services> services);

  // Returns false, without calling reply, when name is no command (case-sensitive match).
  // Otherwise reply is called exactly once: at once for sync commands, from a pool thread later
  // for async ones.
  bool dispatch(const std::string& name, const std::string& payload, Reply reply) const;

  // The registered names, in registration order.
  std::vector<std::string> names() const;

 private:
  std::vector<CommandSpec> table_;
  std::unordered_map<std::string, std::size_t> by_name_;
  std::shared_ptr<Services> services_;
};

}  // namespace quillon::app
