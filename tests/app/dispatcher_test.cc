/*
 * Tests the command dispatcher with the real command table plus a few test handlers, each covering
 * one way an argument is decoded (typed keys, an optional JSON value, a custom reader, a vector,
 * the app handle, the database) or one way a handler ends (a refusal, a throw, a run on the pool).
 * Each test opens a fresh SQLite file in its own temp folder, applies the schema, and places it in
 * a shared Services object together with an app identifier and a runtime. The dispatcher is built
 * over both. `call` checks that a sync command replies exactly once before `dispatch` returns,
 * while `call_async` waits up to five seconds on a promise. Expected replies are the exact JSON
 * texts the caller receives.
 */
#include "core/app/dispatcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "core/app/command_table.h"
#include "core/store/schema.h"

namespace quillon::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Handlers of a small table that exercises every decoder kind.
Result<std::string> page(store::LocalDb& db, std::int64_t crawl_id, std::uint64_t offset,
                         std::uint64_t limit) {
  // Taking the lock makes this handler fail with the lock's own error when the lock is poisoned,
  // and makes `async_page` wait while another thread holds it.
  auto held = db.lock();
  if (!held.ok()) return fail(held.error());
  return std::to_string(crawl_id) + "/" + std::to_string(offset) + "/" + std::to_string(limit);
}
Result<std::string> describe_options(const std::optional<Json>& options) {
  // Both an absent key and an explicit `null` decode to an empty optional, so both cases reply
  // "absent".
  return options ? options->dump() : std::string("absent");
}
// Both keys are required, so an empty payload shows which missing key is reported: `schemaId`, the
// one declared first.
Result<void> ordered(std::int64_t, const std::string&) { return ok_result(); }
Result<std::string> whoami(const runtime::AppHandle& app) { return app.identifier; }
// The vector is taken by value and doubled in place, so `[1,-2]` comes back as the JSON array
// `[2,-4]`.
Result<std::vector<std::int64_t>> doubled(std::vector<std::int64_t> values) {
  for (auto& v : values) v *= 2;
  return values;
}
// A handler's own error text reaches the caller unchanged, without the "invalid args" prefix that
// decoding failures get.
Result<void> refuse() { return fail("Enter a valid HTTP(S) URL"); }
// The throw happens while the guard is held, so the dispatcher must both turn the exception into
// one error reply and leave the lock poisoned for later database commands.
Result<void> explode(store::LocalDb& db) {
  auto held = db.lock();
  throw std::runtime_error("handler bug");
}
// The reply is the id of the thread that ran the handler, so the async test can compare it with
// the test thread's id.
Result<std::string> thread_name() {
  std::ostringstream out;
  out << std::this_thread::get_id();
  return out.str();
}

// A record decoded by a reader passed to arg().
struct Pair {
  std::string a;
  std::int64_t b = 0;
};
// A custom reader: its failure text becomes the part after "invalid args `pair` for command
// `pair`: ". When `b` is missing it defaults to 0.
Result<Pair> read_pair(const Json& value) {
  if (!value.is_object()) return fail(json::invalid_type(value, "struct Pair"));
  if (!value.contains("a")) return fail("missing field `a`");
  return Pair{value["a"].get<std::string>(), value.value("b", std::int64_t{0})};
}
Result<std::string> join_pair(const Pair& pair) { return pair.a + std::to_string(pair.b); }

// The test commands are appended to the real table, so one dispatcher serves both the real
// commands (`load_selected_project`, `save_selected_project`) and the probes. `db()` and `app()`
// are filled from Services, not from JSON keys.
std::vector<CommandSpec> test_table() {
  std::vector<CommandSpec> table = command_table();
  table.push_back(command("page", &page, db(), arg<std::int64_t>("crawlId"),
                          arg<std::uint64_t>("offset"), arg<std::uint64_t>("limit")));
  table.push_back(
      command("describe_options", &describe_options, arg<std::optional<Json>>("options")));
  table.push_back(
      command("ordered", &ordered, arg<std::int64_t>("schemaId"), arg<std::string>("projectId")));
  table.push_back(command("whoami", &whoami, app()));
  table.push_back(command("doubled", &doubled, arg<std::vector<std::int64_t>>("values")));
  table.push_back(command("pair", &join_pair, arg<Pair>("pair", &read_pair)));
  table.push_back(command("refuse", &refuse));
  table.push_back(command("explode", &explode, db()));
  table.push_back(async_command("async_thread", &thread_name));
  table.push_back(async_command("async_page", &page, db(), arg<std::int64_t>("crawlId"),
                                arg<std::uint64_t>("offset"), arg<std::uint64_t>("limit")));
  return table;
}

// `called` tells "no reply arrived" apart from a reply with `ok` false and empty text.
struct Answer {
  bool called = false;
  bool ok = false;
  std::string text;
};

class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name joins the process id and the test name, so separate tests and parallel runs
    // never share a database file. `remove_all` clears anything left by an earlier run.
    dir_ = fs::temp_directory_path() /
           ("quillon-dispatch-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    auto conn = store::Connection::open((dir_ / "quillon.sqlite3").string());
    ASSERT_TRUE(conn.ok()) << conn.error();
    ASSERT_TRUE(store::apply_schema(conn.value()).ok());
    services_ = std::make_shared<Services>();
    services_->db = std::make_unique<store::LocalDb>(std::move(conn).value());
    // This is the value `whoami` must return.
    services_->app.identifier = "com.example.test";
    services_->runtime = &runtime_;
    dispatcher_ = std::make_unique<Dispatcher>(test_table(), services_);
  }
  void TearDown() override {
    runtime_.shutdown();
    fs::remove_all(dir_);
  }

  // Dispatches a sync command and returns its reply.
  Answer call(const std::string& name, const std::string& payload) {
    Answer answer;
    bool found = dispatcher_->dispatch(name, payload, [&](bool ok, std::string text) {
      EXPECT_FALSE(answer.called) << "replied twice";
      answer = Answer{true, ok, std::move(text)};
    });
    EXPECT_TRUE(found) << name;
    EXPECT_TRUE(answer.called) << "sync command did not reply before returning";
    return answer;
  }

  // Dispatches an async command and waits (bounded) for its reply.
  Answer call_async(const std::string& name, const std::string& payload) {
    // The callback shares ownership of the promise, so a late reply from a pool thread still has a
    // live promise even after this function has given up and returned.
    auto promise = std::make_shared<std::promise<Answer>>();
    bool found = dispatcher_->dispatch(name, payload, [promise](bool ok, std::string text) {
      promise->set_value(Answer{true, ok, std::move(text)});
    });
    EXPECT_TRUE(found);
    auto future = promise->get_future();
    // On timeout a default Answer with `called` false is returned instead of blocking, and the
    // tests assert on that flag.
    if (future.wait_for(5s) != std::future_status::ready) return Answer{};
    return future.get();
  }

  fs::path dir_;
  // Declared before `services_` and `dispatcher_`, so it is destroyed after them.
  // `services_->runtime` only holds a raw pointer to it.
  runtime::Runtime runtime_{runtime::RuntimeOptions{2, 1}};
  std::shared_ptr<Services> services_;
  std::unique_ptr<Dispatcher> dispatcher_;
};

TEST_F(DispatcherTest, DecodesArgumentsOrRefusesThemWithTheirKeyAndCommand) {
  struct Case {
    const char* name;
    const char* payload;
    bool ok;
    const char* reply;  // JSON text of the result, or of the error string
  };
  // An error reply is a JSON string of the form "invalid args `key` for command `name`: " followed
  // by the decoder's reason. A string "1" is not coerced to i64, -1 is rejected as u64, and
  // unknown keys such as `unknown` are ignored.
  const Case kCases[] = {
      {"load_export_directory", "{}", false,
       R"("invalid args `projectId` for command `load_export_directory`: command load_export_directory missing required key projectId")"},
      {"save_project_export_settings",
       R"({"projectId":"p","saveToDirectory":"yes","directory":"/x"})", false,
       R"("invalid args `saveToDirectory` for command `save_project_export_settings`: invalid type: string \"yes\", expected a boolean")"},
      {"page", R"({"crawlId":1,"offset":0,"limit":-1})", false,
       R"("invalid args `limit` for command `page`: invalid value: integer `-1`, expected u64")"},
      {"page", R"({"crawlId":"1","offset":0,"limit":5})", false,
       R"("invalid args `crawlId` for command `page`: invalid type: string \"1\", expected i64")"},
      {"page", R"({"crawlId":-7,"offset":2,"limit":5,"unknown":[1,2]})", true, R"("-7/2/5")"},
      // Decoding follows the parameter order: the first missing key is reported.
      {"ordered", "{}", false,
       R"("invalid args `schemaId` for command `ordered`: command ordered missing required key schemaId")"},
      {"describe_options", "{}", true, R"("absent")"},
      {"describe_options", R"({"options":null})", true, R"("absent")"},
      {"describe_options", R"({"options":{"maxDepth":2}})", true, R"("{\"maxDepth\":2}")"},
      {"pair", R"({"pair":{"a":"x","b":4}})", true, R"("x4")"},
      {"pair", R"({"pair":"x"})", false,
       R"("invalid args `pair` for command `pair`: invalid type: string \"x\", expected struct Pair")"},
      {"pair", R"({"pair":{"b":4}})", false,
       R"("invalid args `pair` for command `pair`: missing field `a`")"},
      {"doubled", R"({"values":[1,-2]})", true, "[2,-4]"},
      {"doubled", R"({"values":{}})", false,
       R"("invalid args `values` for command `doubled`: invalid type: map, expected a sequence")"},
      {"whoami", "{}", true, R"("com.example.test")"},
      {"refuse", "{}", false, R"("Enter a valid HTTP(S) URL")"},
      // A command without keys takes any argument object, also none at all.
      {"load_selected_project", "", true, R"("")"},
      {"load_selected_project", R"({"whatever":true})", true, R"("")"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.payload);
    Answer answer = call(c.name, c.payload);
    EXPECT_EQ(answer.ok, c.ok);
    EXPECT_EQ(answer.text, c.reply);
  }
}

TEST_F(DispatcherTest, NamesMatchExactly) {
  // Lookup is exact: case differs, trailing blanks are not trimmed, and the empty name is not
  // special. For an unknown name `dispatch` returns false and never calls back, so the not-found
  // text is built separately by `command_not_found_text`.
  for (const char* name : {"Load_selected_project", "load_selected_project ", "", "LOAD"}) {
    SCOPED_TRACE(name);
    bool replied = false;
    EXPECT_FALSE(dispatcher_->dispatch(name, "{}", [&](bool, std::string) { replied = true; }));
    EXPECT_FALSE(replied);
  }
  EXPECT_EQ(command_not_found_text("Load_selected_project"),
            "Command Load_selected_project not found");
}

TEST_F(DispatcherTest, ARepeatedKeyKeepsItsLastValue) {
  // With a repeated key the parsed payload keeps the last value, so "b" is stored and loaded back.
  ASSERT_TRUE(call("save_selected_project", R"({"projectId":"a","projectId":"b"})").ok);
  EXPECT_EQ(call("load_selected_project", "{}").text, R"("b")");
}

TEST_F(DispatcherTest, APoisonedDatabaseLockFailsEveryDatabaseCommand) {
  // After poisoning, every command that takes `db()` fails at the lock with the poisoned text.
  // `whoami` takes no database, so it still succeeds.
  services_->db->poison_for_test();
  for (const char* name : {"load_selected_project", "load_project_google_properties"}) {
    SCOPED_TRACE(name);
    Answer answer = call(name, R"({"projectId":"p"})");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text, R"("poisoned lock: another task failed inside")");
  }
  // Commands without the database still work.
  EXPECT_TRUE(call("whoami", "{}").ok);
}

TEST_F(DispatcherTest, AHandlerThatThrowsRepliesOnceAndLeavesTheLockPoisoned) {
  // `call` flags a second reply, so this checks that the exception becomes exactly one error
  // reply. The follow-up shows the lock was left poisoned.
  Answer answer = call("explode", "{}");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.text, R"("command explode failed: handler bug")");
  EXPECT_EQ(call("save_selected_project", R"({"projectId":"p"})").text,
            R"("poisoned lock: another task failed inside")");
}

TEST_F(DispatcherTest, WithoutARegisteredDatabaseTheCommandIsRefused) {
  // With no database in Services, the `db()` slot cannot be filled, and the command is refused
  // with the "state not managed" text before its handler runs.
  services_->db.reset();
  EXPECT_EQ(
      call("load_selected_project", "{}").text,
      R"("state not managed for field `db` on command `load_selected_project`. You must call `.manage()` before using this command")");
}

TEST_F(DispatcherTest, AsyncCommandsRunAndReplyOnThePool) {
  std::ostringstream here;
  here << std::this_thread::get_id();
  Answer answer = call_async("async_thread", "{}");
  ASSERT_TRUE(answer.called);
  EXPECT_TRUE(answer.ok);
  // `answer.text` is JSON, so the local thread id is dumped as a JSON string before comparing. A
  // difference means the handler ran on another thread.
  EXPECT_NE(answer.text, Json(here.str()).dump());
  // Decoding happens in the task too, with the same texts.
  struct Case {
    const char* payload;
    bool ok;
    const char* reply;
  };
  // Decoding errors from async commands use the same text format as the sync ones, for example a
  // missing `limit`.
  const Case kCases[] = {
      {R"({"crawlId":3,"offset":1,"limit":2})", true, R"("3/1/2")"},
      {R"({"crawlId":3,"offset":1})", false,
       R"("invalid args `limit` for command `async_page`: command async_page missing required key limit")"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.payload);
    Answer reply = call_async("async_page", c.payload);
    ASSERT_TRUE(reply.called);
    EXPECT_EQ(reply.ok, c.ok);
    EXPECT_EQ(reply.text, c.reply);
  }
}

TEST_F(DispatcherTest, AnAsyncCommandDoesNotWaitForTheDatabaseLockToDispatch) {
  // The event-loop thread holds the lock; the async command queues behind it and replies later.
  auto held = services_->db->lock();
  ASSERT_TRUE(held.ok());
  auto promise = std::make_shared<std::promise<Answer>>();
  ASSERT_TRUE(dispatcher_->dispatch("async_page", R"({"crawlId":1,"offset":0,"limit":1})",
                                    [promise](bool ok, std::string text) {
                                      promise->set_value(Answer{true, ok, std::move(text)});
                                    }));
  auto future = promise->get_future();
  EXPECT_EQ(future.wait_for(50ms), std::future_status::timeout);
  { auto release = std::move(held).value(); }
  ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(future.get().text, R"("1/0/1")");
}

}  // namespace
}  // namespace quillon::app
