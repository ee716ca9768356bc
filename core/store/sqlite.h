// A small RAII layer over SQLite: a Connection, its prepared Statements and scoped Transactions.
//
// Every failure carries SQLite's own error text ("no such table: crawls", "database is locked",
// "UNIQUE constraint failed: app_state.key"), which callers pass on unchanged.
// SQL takes numbered parameters only (?1, ?2 ...); parameter indexes start at 1, column indexes
// at 0, as in SQLite.
//
// Thread rules: a Connection is opened without SQLite's own mutex (kNoMutex), so it and its
// Statements are used by one thread at a time; the shared connection is guarded by LocalDb's
// lock, and background work opens connections of its own. A Statement and a Transaction must not
// outlive the Connection they were made from.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/base/result.h"

namespace quillon::store {

class Statement;

// The database layer's text for a single-row query that found no row.
inline constexpr const char* kNoRowsText = "Query returned no rows";

// Open flags; combine with |.
enum OpenFlags : int {
  kOpenReadOnly = 1 << 0,
  kOpenReadWrite = 1 << 1,
  kOpenCreate = 1 << 2,
  kOpenUri = 1 << 3,
  kOpenNoMutex = 1 << 4,
};
inline constexpr int kOpenDefault = kOpenReadWrite | kOpenCreate | kOpenUri | kOpenNoMutex;

class Connection {
 public:
  // Opens (and with kOpenCreate creates) the database at path. Fails with SQLite's error text;
  // no connection is left open then.
  static Result<Connection> open(const std::string& path, int flags = kOpenDefault);

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();  // closes the connection; unfinished statements must be gone by then

  // A statement that meets a lock held by another connection waits up to timeout.
  Result<void> set_busy_timeout(std::chrono::milliseconds timeout);

  // Runs every statement of a semicolon-separated batch in order. Stops at the first failing
  // statement with its error text; the statements before it stay applied.
  Result<void> exec(std::string_view sql);

  // Prepares one statement. Text after the first statement is refused, so that a batch is never
  // run half by accident.
  Result<Statement> prepare(std::string_view sql);

  // Row id of the latest successful INSERT on this connection.
  std::int64_t last_insert_rowid() const;
  // Rows changed by the latest INSERT, UPDATE or DELETE.
  std::int64_t changes() const;
  // Rows changed by every INSERT, UPDATE or DELETE since the connection opened.
  std::int64_t total_changes() const;
  // A number no other connection of this process has had; tells connections apart where an
  // address could be reused.
  std::uint64_t serial() const;

  // The file name the connection was opened with.
  const std::string& path() const { return path_; }

 private:
  friend class Statement;
  struct Impl;
  Connection(std::unique_ptr<Impl> impl, std::string path);
  std::unique_ptr<Impl> impl_;
  std::string path_;
};

// One prepared statement. Bound values are copied into SQLite, so the arguments of bind_* need not
// outlive the call.
class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  Result<void> bind_null(int index);
  Result<void> bind_int(int index, std::int64_t value);
  Result<void> bind_double(int index, double value);
  Result<void> bind_text(int index, std::string_view value);
  Result<void> bind_blob(int index, const void* data, std::size_t size);
  // Binds the value, or NULL when absent.
  Result<void> bind_optional_int(int index, const std::optional<std::int64_t>& value);
  Result<void> bind_optional_text(int index, const std::optional<std::string>& value);

  // Advances to the next row: true while a row is available, false once the statement is done.
  Result<bool> step();
  // Steps until done, for statements that return no rows of interest.
  Result<void> run();
  // Steps through the rows, calling on_row() on each while its columns are readable. on_row
  // returns void (go on), bool (false stops, successfully), Result<void> (a failure stops and is
  // returned) or Result<bool> (both). A failing step is returned with SQLite's text; rows
  // handled before it stay handled.
  template <class OnRow>
  Result<void> each_row(OnRow&& on_row);
  // Makes the statement ready to run again; bound values stay.
  void reset();
  void clear_bindings();

  // Columns of the current row (valid after step() returned true, until the next step or reset).
  int column_count() const;
  std::string column_name(int column) const;
  bool column_is_null(int column) const;
  std::int64_t column_int(int column) const;
  double column_double(int column) const;
  std::string column_text(int column) const;  // NULL reads as ""
  std::optional<std::string> column_optional_text(int column) const;
  std::optional<std::int64_t> column_optional_int(int column) const;
  std::vector<unsigned char> column_blob(int column) const;

 private:
  friend class Connection;
  struct Impl;
  explicit Statement(std::unique_ptr<Impl> impl);
  Result<void> check_bind(int code);
  std::unique_ptr<Impl> impl_;
};

template <class OnRow>
Result<void> Statement::each_row(OnRow&& on_row) {
  using Returned = std::invoke_result_t<OnRow&>;
  for (;;) {
    Result<bool> more = step();
    if (!more.ok()) return fail(more.error());
    if (!more.value()) return ok_result();
    if constexpr (std::is_void_v<Returned>) {
      on_row();
    } else if constexpr (std::is_same_v<Returned, bool>) {
      if (!on_row()) return ok_result();
    } else if constexpr (std::is_same_v<Returned, Result<bool>>) {
      Result<bool> go_on = on_row();
      if (!go_on.ok()) return fail(go_on.error());
      if (!go_on.value()) return ok_result();
    } else {
      if (Result<void> handled = on_row(); !handled.ok()) return handled;
    }
  }
}

// A transaction that rolls back when it goes out of scope before commit() succeeded.
class Transaction {
 public:
  // Starts a transaction with begin_sql ("BEGIN DEFERRED", "BEGIN IMMEDIATE").
  static Result<Transaction> begin(Connection& connection,
                                   std::string_view begin_sql = "BEGIN DEFERRED");

  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();  // rolls back unless committed; the rollback's own error is ignored

  // Commits. On failure the transaction is rolled back at once and the error returned.
  Result<void> commit();

 private:
  explicit Transaction(Connection* connection) : connection_(connection) {}
  Connection* connection_;  // null once committed or rolled back
};

}  // namespace quillon::store
