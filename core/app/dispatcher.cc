/*
 * Routes each front-end request by its exact name to a registered CommandSpec, runs it and answers
 * through the Reply. The constructor indexes the table by name once. For sync entries, dispatch()
 * then runs the command inline. For async ones it copies the name, runner, payload, Services
 * pointer and reply into a task on a runtime pool. Both paths go through run_and_reply, which
 * turns a parse failure, a handler error or an escaped exception into the error reply.
 */
#include "core/app/dispatcher.h"

#include <cassert>

namespace quillon::app {

std::string command_not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view message) {
  std::string out = "invalid args `";
  out.append(key).append("` for command `").append(command).append("`: ").append(message);
  return out;
}

std::string missing_key_text(std::string_view key, std::string_view command) {
  std::string detail = "command ";
  detail.append(command).append(" missing required key ").append(key);
  return invalid_args_text(key, command, detail);
}

Result<DbArg::Value> DbArg::decode(const Invocation& call) const {
  // Fails with a message instead of dereferencing null when no LocalDb has been stored in Services
  // yet.
  if (call.services.db == nullptr) {
    return fail("state not managed for field `db` on command `" + std::string(call.command) +
                "`. You must call `.manage()` before using this command");
  }
  return Value(*call.services.db);
}

Result<AppArg::Value> AppArg::decode(const Invocation& call) const {
  return Value(call.services.app);
}

namespace internal {

std::string dump_json(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace internal

namespace {

using RunFn = std::function<Result<std::string>(const Invocation&)>;

// Parses the payload (an empty one is an empty object), runs the command and sends its reply.
// An exception escaping a handler is a fault of the handler; it becomes the reply's error so that
// the request still gets its one answer (and a lock held by the handler stays poisoned).
void run_and_reply(const std::string& name, const RunFn& run, const std::string& payload,
                   const Services& services, const Reply& reply) {
  // Every path below assigns outcome; the failed start only gives Result an initial value.
  Result<std::string> outcome = fail("");
  try {
    Result<Json> args =
        payload.empty() ? Result<Json>(Json::object()) : json::parse_arguments(payload);
    if (!args.ok()) {
      outcome = fail(args.error());
    } else {
      outcome = run(Invocation{name, args.value(), services});
    }
  } catch (const std::exception& e) {
    outcome = fail("command " + name + " failed: " + e.what());
  } catch (...) {
    outcome = fail("command " + name + " failed");
  }
  if (outcome.ok()) {
    reply(true, std::move(outcome).value());
  } else {
    // The error is sent as a JSON string, e.g. the text bad id goes out as "bad id" with quotes,
    // so both kinds of reply are JSON text.
    reply(false, internal::dump_json(Json(outcome.error())));
  }
}

}  // namespace

Dispatcher::Dispatcher(std::vector<CommandSpec> table, std::shared_ptr<Services> services)
    : table_(std::move(table)), services_(std::move(services)) {
  for (std::size_t i = 0; i < table_.size(); ++i) {
    // emplace keeps the first index for a repeated name, so a duplicate entry is never reachable;
    // only builds with asserts enabled stop here.
    bool inserted = by_name_.emplace(table_[i].name, i).second;
    assert(inserted && "command registered twice");
    (void)inserted;
  }
}

bool Dispatcher::dispatch(const std::string& name, const std::string& payload, Reply reply) const {
  auto found = by_name_.find(name);
  if (found == by_name_.end()) return false;
  const CommandSpec& spec = table_[found->second];
  if (spec.mode == Mode::kSync) {
    run_and_reply(name, spec.run, payload, *services_, reply);
    return true;
  }
  // A Runtime set in Services is used instead of the global runtime::runtime().
  runtime::Runtime& pool = services_->runtime != nullptr ? *services_->runtime : runtime::runtime();
  // dispatch() returns before the task runs, so the task holds its own copies of name, payload and
  // runner and shares ownership of Services; reply is moved in, so the task owns it.
  pool.spawn([name, run = spec.run, payload, services = services_, reply = std::move(reply)] {
    run_and_reply(name, run, payload, *services, reply);
  });
  return true;
}

std::vector<std::string> Dispatcher::names() const {
  std::vector<std::string> out;
  out.reserve(table_.size());
  for (const CommandSpec& spec : table_) out.push_back(spec.name);
  return out;
}

}  // namespace quillon::app
