/*
 * Exercises the extraction-schema store's save, list and delete commands against the fixture
 * database, plus their failure on a poisoned lock. A save runs its input checks in a fixed order
 * (required fields, then mode, then byte sizes) before it touches the lock or the table, and a
 * rejected save writes no row. Saving under a project and trimmed name that already exist updates
 * that row and keeps its id. Listing is per project, and delete removes only a row owned by the
 * given project.
 */
#include "core/store/extraction_schemas.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/store/storage_fixture.h"

namespace quillon::store {
namespace {

using testing::StorageTest;

class ExtractionSchemas : public StorageTest {
 protected:
  std::int64_t save(const std::string& project, const std::string& name, const std::string& mode,
                    const std::string& expression) {
    Result<std::int64_t> id = save_extraction_schema(db(), project, name, mode, expression);
    EXPECT_TRUE(id.ok()) << id.error();
    // Records the failure and returns -1, so value() is read only on success and later id
    // comparisons fail visibly.
    return id.ok() ? id.value() : -1;
  }
  std::vector<ExtractionSchema> list(const std::string& project) {
    Result<std::vector<ExtractionSchema>> schemas = list_extraction_schemas(db(), project);
    EXPECT_TRUE(schemas.ok()) << schemas.error();
    return schemas.ok() ? schemas.value() : std::vector<ExtractionSchema>{};
  }
  std::vector<std::string> names(const std::string& project) {
    std::vector<std::string> out;
    for (const ExtractionSchema& schema : list(project)) out.push_back(schema.name);
    return out;
  }
};

// 41 three-byte characters: 123 bytes.
std::string wide_name(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += "\xE2\x82\xAC";  // the euro sign
  return out;
}

// Each case is tried in table order, and after every case the row count must equal the number
// accepted so far, which shows a rejected save left nothing behind. Adjacent cases fix the check
// order: a blank expression with the wrong mode "CSS" reports the required-field error, and a
// wrong mode with an oversized expression reports the mode error. Sizes count bytes: 41 euro signs
// are 123 bytes and fail, while 40 are 120 and pass.
TEST_F(ExtractionSchemas, ChecksRunInOrderAndAFailedSaveWritesNothing) {
  struct Case {
    // An empty error means the case must be accepted.
    std::string label, project, name, mode, expression, error;  // empty error: accepted
  };
  // 3 leading bytes, 20,000 'x' and 4 trailing bytes make 20,007 bytes, so it passes only if the
  // blanks are trimmed before the size check.
  const std::string blank_around = "  \t" + std::string(20000, 'x') + "\xE3\x80\x80\n";
  const Case kCases[] = {
      {"blank project", " \xC2\xA0", "Title", "css", "h1", kExtractionSchemaRequiredText},
      {"blank name", "p", "\t \n", "css", "h1", kExtractionSchemaRequiredText},
      {"blank expression before a wrong mode", "p", "Title", "CSS", "  ",
       kExtractionSchemaRequiredText},
      {"mode in capitals", "p", "Title", "CSS", "h1", kExtractionModeText},
      {"mode with a trailing blank", "p", "Title", "css ", "h1", kExtractionModeText},
      {"unknown mode", "p", "Title", "json", "h1", kExtractionModeText},
      {"wrong mode before an oversized expression", "p", "Title", "Regex", std::string(20001, 'x'),
       kExtractionModeText},
      {"121-byte name", "p", std::string(121, 'n'), "css", "h1", kExtractionSchemaSizeText},
      {"41 three-byte characters", "p", wide_name(41), "css", "h1", kExtractionSchemaSizeText},
      {"20,001-byte expression", "p", "Title", "xpath", std::string(20001, 'x'),
       kExtractionSchemaSizeText},
      {"120-byte name", "p", std::string(120, 'n'), "css", "h1", ""},
      {"40 three-byte characters", "p", wide_name(40), "javascript", "return 1", ""},
      {"20,000 bytes with blanks around", "p", "Long", "regex", blank_around, ""},
  };
  int accepted = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    Result<std::int64_t> id = save_extraction_schema(db(), c.project, c.name, c.mode, c.expression);
    if (c.error.empty()) {
      EXPECT_TRUE(id.ok()) << id.error();
      ++accepted;
    } else {
      ASSERT_FALSE(id.ok());
      EXPECT_EQ(id.error(), c.error);
    }
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM extraction_schemas"), accepted);
  }
  // SQLite's length() on text counts characters, and 20,000 shows the trimmed expression was
  // stored, not the padded one.
  EXPECT_EQ(scalar("SELECT length(expression) FROM extraction_schemas WHERE name='Long'"), 20000);
}

// The padded name and "Title" resolve to the same row, so the name is trimmed before lookup and
// the second save overwrites mode and expression but keeps the id. "title" gets a new id, so name
// matching is case-sensitive.
TEST_F(ExtractionSchemas, ATrimmedNameAddressesOneSchemaAndKeepsItsId) {
  const std::int64_t first = save("p", " \xC2\xA0Title\t", "css", "  h1.title \n");
  const std::int64_t again = save("p", "Title", "xpath", "//h1");
  EXPECT_EQ(again, first);
  const std::int64_t other_case = save("p", "title", "css", "h1");
  EXPECT_NE(other_case, first);
  const std::vector<ExtractionSchema> schemas = list("p");
  ASSERT_EQ(schemas.size(), 2u);
  // The two names differ only in case, so their list order is not pinned down; the row is picked
  // by id instead.
  const ExtractionSchema& title = schemas[0].id == first ? schemas[0] : schemas[1];
  EXPECT_EQ(title.name, "Title");
  EXPECT_EQ(title.mode, "xpath");
  EXPECT_EQ(title.expression, "//h1");
  EXPECT_EQ(title.updated_at.size(), 19u) << title.updated_at;  // "YYYY-MM-DD HH:MM:SS"
  // The JSON form uses camelCase keys in a fixed order, with the id as a number and every other
  // field as a string.
  EXPECT_EQ(
      write_extraction_schema(title).dump(),
      "{\"id\":" + std::to_string(first) +
          R"(,"projectId":"p","name":"Title","mode":"xpath","expression":"//h1","updatedAt":")" +
          title.updated_at + "\"}");
}

TEST_F(ExtractionSchemas, ListsByNameWithoutRegardToCaseAndPerProject) {
  // Saved out of order so the list has to sort them.
  save("p", "b", "css", "b");
  save("p", "A", "css", "a");
  save("p", "c", "css", "c");
  // Another project's schema, which must not appear in the list for "p".
  save("q", "other", "css", "x");
  EXPECT_EQ(names("p"), (std::vector<std::string>{"A", "b", "c"}));
  EXPECT_TRUE(list("nobody").empty());
  // The project id is used as sent: a padded id is another project.
  EXPECT_TRUE(list(" p").empty());
}

// Deleting another project's id, or an id that does not exist, still succeeds but removes nothing.
TEST_F(ExtractionSchemas, DeletesOnlyTheProjectsOwnSchema) {
  const std::int64_t mine = save("p", "Price", "regex", "\\d+");
  const std::int64_t theirs = save("q", "Price", "regex", "\\d+");
  ASSERT_TRUE(delete_extraction_schema(db(), theirs, "p").ok());
  ASSERT_TRUE(delete_extraction_schema(db(), 9999, "p").ok());
  // Both rows remain, so neither of the earlier deletes touched anything.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM extraction_schemas"), 2);
  ASSERT_TRUE(delete_extraction_schema(db(), mine, "p").ok());
  EXPECT_TRUE(list("p").empty());
  EXPECT_EQ(list("q").size(), 1u);
  // A deleted id is never given again.
  EXPECT_GT(save("p", "Price", "regex", "\\d+"), theirs);
}

// Once the lock is poisoned, every command returns kPoisonedLockText instead of reaching the
// database.
TEST_F(ExtractionSchemas, APoisonedLockFailsEveryCommand) {
  db().poison_for_test();
  EXPECT_EQ(save_extraction_schema(db(), "p", "n", "css", "h1").error(), kPoisonedLockText);
  EXPECT_EQ(list_extraction_schemas(db(), "p").error(), kPoisonedLockText);
  EXPECT_EQ(delete_extraction_schema(db(), 1, "p").error(), kPoisonedLockText);
  // The checks come first.
  EXPECT_EQ(save_extraction_schema(db(), "p", "n", "CSS", "h1").error(), kExtractionModeText);
}

}  // namespace
}  // namespace quillon::store
