/*
 * Wraps the SQLite C API in Connection, Statement and Transaction, and turns each failing result
 * code into a failed Result that carries SQLite's message. Connection::open creates the handle and
 * gives it a process-wide serial. prepare hands each Statement a borrowed copy of that handle, so
 * bind and step errors can read the connection's message. Columns are readable only between a step
 * that returned true and the next step or reset. Transaction runs its BEGIN through
 * Connection::exec and keeps a raw pointer to the connection, which it clears once COMMIT has been
 * tried; the destructor rolls back only while the pointer is still set.
 */
#include "core/store/sqlite.h"

#include <sqlite3.h>

#include <atomic>
#include <cassert>
#include <climits>
#include <utility>

namespace quillon::store {

// Owns the handle; sqlite3_close_v2 defers the actual close until every statement is finalized
// instead of failing with SQLITE_BUSY.
struct Connection::Impl {
  sqlite3* db = nullptr;
  // Stays 0 only until open assigns one; the counter starts at 1, so 0 never identifies an open
  // connection.
  std::uint64_t serial = 0;
  ~Impl() {
    if (db != nullptr) sqlite3_close_v2(db);
  }
};

struct Statement::Impl {
  // Borrowed from the Connection and never closed here; it is kept only to read error text.
  sqlite3* db = nullptr;
  sqlite3_stmt* stmt = nullptr;
  ~Impl() {
    if (stmt != nullptr) sqlite3_finalize(stmt);
  }
};

namespace {

// Maps flags bit by bit; unlisted bits are dropped, so kOpenDefault becomes
// READWRITE|CREATE|URI|NOMUTEX.
int to_sqlite_flags(int flags) {
  int out = 0;
  if (flags & kOpenReadOnly) out |= SQLITE_OPEN_READONLY;
  if (flags & kOpenReadWrite) out |= SQLITE_OPEN_READWRITE;
  if (flags & kOpenCreate) out |= SQLITE_OPEN_CREATE;
  if (flags & kOpenUri) out |= SQLITE_OPEN_URI;
  if (flags & kOpenNoMutex) out |= SQLITE_OPEN_NOMUTEX;
  return out;
}

// Reports the most recent failure on that handle, so it must be read before any further call on
// the same handle.
std::string error_text(sqlite3* db) { return sqlite3_errmsg(db); }

// SQLite takes lengths as int; longer texts cannot be bound or prepared.
bool fits_int(std::size_t size) { return size <= static_cast<std::size_t>(INT_MAX); }

}  // namespace

// ---- Connection ----

Connection::Connection(std::unique_ptr<Impl> impl, std::string path)
    : impl_(std::move(impl)), path_(std::move(path)) {}
Connection::Connection(Connection&& other) noexcept = default;
Connection& Connection::operator=(Connection&& other) noexcept = default;
Connection::~Connection() = default;

Result<Connection> Connection::open(const std::string& path, int flags) {
  // Before SQLite's first use in the process: its per-allocation memory statistics take a
  // process-wide mutex on every allocation, and nothing here reads them.
  static const bool configured = [] {
    (void)sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    return true;
  }();
  (void)configured;
  // If open fails, impl is destroyed on return and its destructor closes any half-made handle, so
  // no connection stays open.
  auto impl = std::make_unique<Impl>();
  int rc = sqlite3_open_v2(path.c_str(), &impl->db, to_sqlite_flags(flags), nullptr);
  if (rc != SQLITE_OK) {
    // Without a handle SQLite could not even allocate one; the code's text is all there is.
    std::string message = impl->db != nullptr ? error_text(impl->db) : sqlite3_errstr(rc);
    return fail(std::move(message));
  }
  sqlite3_extended_result_codes(impl->db, 1);
  // Relaxed ordering is enough because only the uniqueness of each fetched value matters.
  static std::atomic<std::uint64_t> next_serial{1};
  impl->serial = next_serial.fetch_add(1, std::memory_order_relaxed);
  return Connection(std::move(impl), path);
}

Result<void> Connection::set_busy_timeout(std::chrono::milliseconds timeout) {
  auto ms = timeout.count();
  // Clamps to int, so 3,000,000,000 ms becomes INT_MAX (about 24.8 days); zero or negative values
  // turn the busy handler off.
  if (ms > INT_MAX) ms = INT_MAX;
  if (sqlite3_busy_timeout(impl_->db, static_cast<int>(ms)) != SQLITE_OK) {
    return fail(error_text(impl_->db));
  }
  return ok_result();
}

Result<void> Connection::exec(std::string_view sql) {
  // sqlite3_exec needs a terminated string; the copy is small next to running the SQL.
  std::string text(sql);
  char* message = nullptr;
  int rc = sqlite3_exec(impl_->db, text.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    // SQLite allocates the message and it must be released with sqlite3_free; freeing nullptr does
    // nothing.
    std::string out = message != nullptr ? message : error_text(impl_->db);
    sqlite3_free(message);
    return fail(std::move(out));
  }
  return ok_result();
}

Result<Statement> Connection::prepare(std::string_view sql) {
  if (!fits_int(sql.size())) return fail("string or blob too big");
  auto impl = std::make_unique<Statement::Impl>();
  // Borrowed, not owned; the Statement's destructor finalizes only stmt.
  impl->db = impl_->db;
  const char* tail = nullptr;
  int rc =
      sqlite3_prepare_v2(impl_->db, sql.data(), static_cast<int>(sql.size()), &impl->stmt, &tail);
  if (rc != SQLITE_OK) return fail(error_text(impl_->db));
  // Empty or whitespace-only SQL compiles with SQLITE_OK but yields no statement.
  if (impl->stmt == nullptr) return fail("statement is empty");
  // Only space, tab, CR, LF and ';' may follow the first statement: "SELECT 1; " passes, while
  // "SELECT 1; SELECT 2" fails at the second 'S', and so does a trailing SQL comment.
  for (const char* p = tail; p != nullptr && p < sql.data() + sql.size(); ++p) {
    if (*p != ' ' && *p != '\n' && *p != '\t' && *p != '\r' && *p != ';') {
      return fail("more than one statement given to prepare");
    }
  }
  return Statement(std::move(impl));
}

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(impl_->db); }

std::int64_t Connection::changes() const { return sqlite3_changes64(impl_->db); }

std::int64_t Connection::total_changes() const { return sqlite3_total_changes64(impl_->db); }

std::uint64_t Connection::serial() const { return impl_->serial; }

// ---- Statement ----

Statement::Statement(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Statement::Statement(Statement&& other) noexcept = default;
Statement& Statement::operator=(Statement&& other) noexcept = default;
Statement::~Statement() = default;

// SQLITE_RANGE, a parameter index below 1 or above the statement's highest, gets fixed text; other
// codes take the connection's message.
Result<void> Statement::check_bind(int code) {
  if (code == SQLITE_OK) return ok_result();
  if (code == SQLITE_RANGE) return fail("column index out of range");
  return fail(error_text(impl_->db));
}

Result<void> Statement::bind_null(int index) {
  return check_bind(sqlite3_bind_null(impl_->stmt, index));
}

Result<void> Statement::bind_int(int index, std::int64_t value) {
  return check_bind(sqlite3_bind_int64(impl_->stmt, index, value));
}

Result<void> Statement::bind_double(int index, double value) {
  return check_bind(sqlite3_bind_double(impl_->stmt, index, value));
}

Result<void> Statement::bind_text(int index, std::string_view value) {
  if (!fits_int(value.size())) return fail("string or blob too big");
  // SQLITE_TRANSIENT makes SQLite copy the bytes before returning, which is why the caller's
  // buffer may go away right after.
  return check_bind(sqlite3_bind_text(impl_->stmt, index, value.data(),
                                      static_cast<int>(value.size()), SQLITE_TRANSIENT));
}

Result<void> Statement::bind_blob(int index, const void* data, std::size_t size) {
  if (!fits_int(size)) return fail("string or blob too big");
  return check_bind(
      sqlite3_bind_blob(impl_->stmt, index, data, static_cast<int>(size), SQLITE_TRANSIENT));
}

Result<void> Statement::bind_optional_int(int index, const std::optional<std::int64_t>& value) {
  return value ? bind_int(index, *value) : bind_null(index);
}

Result<void> Statement::bind_optional_text(int index, const std::optional<std::string>& value) {
  return value ? bind_text(index, *value) : bind_null(index);
}

Result<bool> Statement::step() {
  int rc = sqlite3_step(impl_->stmt);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // The text is taken before the reset because the reset is another call on the same handle.
  std::string message = error_text(impl_->db);
  // A failed statement must be reset before it can run again.
  sqlite3_reset(impl_->stmt);
  return fail(std::move(message));
}

Result<void> Statement::run() {
  // Discards rows; a SELECT yielding 3 rows steps 4 times, and the last step returns false.
  for (;;) {
    Result<bool> more = step();
    if (!more.ok()) return fail(more.error());
    if (!more.value()) return ok_result();
  }
}

// Its return code is ignored; bound values are kept.
void Statement::reset() { sqlite3_reset(impl_->stmt); }

// Sets every parameter back to NULL.
void Statement::clear_bindings() { sqlite3_clear_bindings(impl_->stmt); }

int Statement::column_count() const { return sqlite3_column_count(impl_->stmt); }

std::string Statement::column_name(int column) const {
  const char* name = sqlite3_column_name(impl_->stmt, column);
  // A null name, for instance from an out-of-range column, reads as "".
  return name != nullptr ? name : "";
}

bool Statement::column_is_null(int column) const {
  return sqlite3_column_type(impl_->stmt, column) == SQLITE_NULL;
}

std::int64_t Statement::column_int(int column) const {
  return sqlite3_column_int64(impl_->stmt, column);
}

double Statement::column_double(int column) const {
  return sqlite3_column_double(impl_->stmt, column);
}

std::string Statement::column_text(int column) const {
  const unsigned char* text = sqlite3_column_text(impl_->stmt, column);
  if (text == nullptr) return {};
  // The length is read after sqlite3_column_text so that it measures the converted text.
  int size = sqlite3_column_bytes(impl_->stmt, column);
  return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
}

std::optional<std::string> Statement::column_optional_text(int column) const {
  // The type is checked first so that NULL is not confused with "" or 0.
  if (column_is_null(column)) return std::nullopt;
  return column_text(column);
}

std::optional<std::int64_t> Statement::column_optional_int(int column) const {
  if (column_is_null(column)) return std::nullopt;
  return column_int(column);
}

std::vector<unsigned char> Statement::column_blob(int column) const {
  const void* data = sqlite3_column_blob(impl_->stmt, column);
  int size = sqlite3_column_bytes(impl_->stmt, column);
  // A zero-length blob can come back as a null pointer; both that case and NULL give an empty
  // vector.
  if (data == nullptr || size <= 0) return {};
  const auto* bytes = static_cast<const unsigned char*>(data);
  return std::vector<unsigned char>(bytes, bytes + size);
}

// ---- Transaction ----

Result<Transaction> Transaction::begin(Connection& connection, std::string_view begin_sql) {
  // begin_sql is run as a batch through exec, so its text is not limited to a single statement.
  Result<void> begun = connection.exec(begin_sql);
  if (!begun.ok()) return fail(begun.error());
  // Keeps only the address; the connection must outlive the transaction.
  return Transaction(&connection);
}

// The moved-from transaction is left null, so only one of the two ever rolls back.
Transaction::Transaction(Transaction&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)) {}

Transaction::~Transaction() {
  if (connection_ != nullptr) (void)connection_->exec("ROLLBACK");
}

Result<void> Transaction::commit() {
  assert(connection_ != nullptr);
  // Cleared before COMMIT runs, so the destructor never issues a second rollback, whether the
  // commit succeeds or fails.
  Connection* connection = std::exchange(connection_, nullptr);
  Result<void> committed = connection->exec("COMMIT");
  if (!committed.ok()) {
    (void)connection->exec("ROLLBACK");
    return committed;
  }
  return ok_result();
}

}  // namespace quillon::store
