// What the command tests share: a real database file opened by the start-up code, handed to a
// dispatcher over the whole command table, and calls with JSON text in and the reply out.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/app/command_table.h"
#include "core/app/dispatcher.h"
#include "tests/store/storage_fixture.h"

namespace quillon::store::testing {

class CommandTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    services_ = std::make_shared<app::Services>();
    services_->db = std::move(db_);
    dispatcher_ = std::make_unique<app::Dispatcher>(app::command_table(), services_);
  }
  void TearDown() override {
    dispatcher_.reset();
    services_.reset();
    StorageTest::TearDown();
  }

  struct Answer {
    bool ok = false;
    std::string text;
  };
  Answer call(const std::string& name, const std::string& payload) {
    Answer answer;
    const bool found = dispatcher_->dispatch(name, payload, [&](bool ok, std::string text) {
      answer = Answer{ok, std::move(text)};
    });
    EXPECT_TRUE(found) << name;
    return answer;
  }
  json::Json result(const std::string& name, const std::string& payload) {
    Answer answer = call(name, payload);
    EXPECT_TRUE(answer.ok) << name << ": " << answer.text;
    return answer.ok ? json::Json::parse(answer.text) : json::Json();
  }

  std::shared_ptr<app::Services> services_;
  std::unique_ptr<app::Dispatcher> dispatcher_;
};

}  // namespace quillon::store::testing
