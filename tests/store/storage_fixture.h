// What the storage tests share: a fresh database file opened by the start-up code (so the schema
// is the real one), small SQL helpers, and a generated crawl whose tabs, issues, duplicates and
// quick-filter labels follow from the row number, so that every expected count can be derived
// from the generator alone.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/records/crawl_row.h"
#include "core/store/database.h"
#include "core/store/sqlite.h"

namespace quillon::store::testing {

namespace fs = std::filesystem;

// A database file in a folder of its own, removed afterwards.
class StorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("quillon-storage-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    StartupSteps steps;
    steps.data_dir = [dir = dir_]() -> Result<std::string> { return dir.string(); };
    Result<std::unique_ptr<LocalDb>> db = setup_local_db(steps);
    ASSERT_TRUE(db.ok()) << db.error();
    db_ = std::move(db).value();
  }
  void TearDown() override {
    db_.reset();
    fs::remove_all(dir_);
  }

  LocalDb& db() { return *db_; }

  // Runs f(Connection&) under the shared connection's lock.
  template <class F>
  auto with_db(F&& f) {
    auto held = db_->lock();
    EXPECT_TRUE(held.ok());
    return f(**held);
  }

  void exec(const std::string& sql) {
    with_db([&](Connection& c) {
      Result<void> r = c.exec(sql);
      EXPECT_TRUE(r.ok()) << sql << ": " << r.error();
    });
  }

  // The first column of every result row, as text.
  std::vector<std::string> texts(const std::string& sql) {
    return with_db([&](Connection& c) {
      std::vector<std::string> out;
      Result<Statement> stmt = c.prepare(sql);
      EXPECT_TRUE(stmt.ok()) << sql << ": " << (stmt.ok() ? "" : stmt.error());
      if (!stmt.ok()) return out;
      for (;;) {
        Result<bool> row = stmt->step();
        EXPECT_TRUE(row.ok()) << sql;
        if (!row.ok() || !row.value()) return out;
        out.push_back(stmt->column_text(0));
      }
    });
  }

  std::int64_t scalar(const std::string& sql) {
    std::vector<std::string> values = texts(sql);
    EXPECT_EQ(values.size(), 1u) << sql;
    return values.empty() ? -1 : std::stoll(values[0]);
  }

  fs::path dir_;
  std::unique_ptr<LocalDb> db_;
};

// One classified row with the given address, status, tabs and issues; everything else plain.
inline records::CrawlRow make_row(
    std::string url, std::uint16_t status, std::vector<std::string> tabs,
    std::unordered_map<std::string, std::vector<std::string>> issues = {}) {
  records::CrawlRow row;
  row.url = std::move(url);
  row.status = status;
  row.content_type = "text/html; charset=utf-8";
  row.indexability = "Indexable";
  row.tabs = std::move(tabs);
  row.issues = std::move(issues);
  return row;
}

// The generated crawl. Row i:
//   url       https://example.com/page-NNNN (four digits), title "Page i" or empty when i%4==0
//   status    404 when i%10==0, else 301 when i%7==0, else 200
//   type      application/pdf when i%5==0, else text/html
//   index     "Non-indexable: noindex" when i%3==0, else "Indexable"
//   words     (i*37)%1000, depth i%6, inlinks i%11
//   tabs      Internal, Response Codes, + Page Titles when the title is empty, + Issue Pages
//             when the row has an issue
//   issues    Page Titles: Missing when the title is empty; Response Codes: 4xx client error
//             when 404; each also under Issue Pages
//   hash      "shared" when i%50==0 (exact duplicates once marked), else unique
struct Generated {
  static bool no_title(std::size_t i) { return i % 4 == 0; }
  static std::uint16_t status(std::size_t i) { return i % 10 == 0 ? 404 : i % 7 == 0 ? 301 : 200; }
  static bool html(std::size_t i) { return i % 5 != 0; }
  static bool indexable(std::size_t i) { return i % 3 != 0; }
  static bool duplicate(std::size_t i) { return i % 50 == 0; }
  static bool has_issue(std::size_t i) { return no_title(i) || status(i) == 404 || duplicate(i); }
  static std::string url(std::size_t i) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "https://example.com/page-%04zu", i);
    return buffer;
  }

  static records::CrawlRow row(std::size_t i) {
    records::CrawlRow row = make_row(url(i), status(i), {"Internal", "Response Codes"});
    row.title = no_title(i) ? "" : "Page " + std::to_string(i);
    row.content_type = html(i) ? "text/html; charset=utf-8" : "application/pdf";
    row.indexability = indexable(i) ? "Indexable" : "Non-indexable: noindex";
    row.word_count = (i * 37) % 1000;
    row.depth = i % 6;
    row.inlinks = i % 11;
    row.content_hash = duplicate(i) ? "shared" : "hash-" + std::to_string(i);
    if (no_title(i)) {
      row.tabs.push_back("Page Titles");
      row.issues["Page Titles"] = {"Missing"};
      row.issues["Issue Pages"].push_back("Page Titles: Missing");
    }
    if (status(i) == 404) {
      row.issues["Response Codes"] = {"4xx client error"};
      row.issues["Issue Pages"].push_back("Response Codes: 4xx client error");
    }
    if (!row.issues.empty()) row.tabs.push_back("Issue Pages");
    return row;
  }

  static std::vector<records::CrawlRow> rows(std::size_t count) {
    std::vector<records::CrawlRow> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) out.push_back(row(i));
    return out;
  }
};

}  // namespace quillon::store::testing
