/*
 * Checks that saved crawl segments are validated, stored, listed and deleted per project. The
 * fixture's save() and list() helpers record a failed expectation and return -1 or an empty list,
 * so a test keeps running after a broken step. Names and values are trimmed, a name saved again
 * replaces its rule in place, positions grow with each new name and are not renumbered after a
 * delete, and one project never sees another project's segments.
 */
#include "core/store/crawl_segments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/store/storage_fixture.h"

namespace quillon::store {
namespace {

using testing::StorageTest;

class CrawlSegments : public StorageTest {
 protected:
  std::int64_t save(const std::string& project, const std::string& name, const std::string& value,
                    const std::string& field = "url", const std::string& op = "contains") {
    // Passes the field and operator before the value, which is a different order from this
    // helper's own parameters.
    Result<std::int64_t> id = save_crawl_segment(db(), project, name, field, op, value);
    EXPECT_TRUE(id.ok()) << id.error();
    return id.ok() ? id.value() : -1;
  }
  std::vector<CrawlSegment> list(const std::string& project) {
    Result<std::vector<CrawlSegment>> segments = list_crawl_segments(db(), project);
    EXPECT_TRUE(segments.ok()) << segments.error();
    return segments.ok() ? segments.value() : std::vector<CrawlSegment>{};
  }
};

TEST_F(CrawlSegments, RefusesInvalidSegmentsAndWritesNothing) {
  struct Case {
    std::string project, name, field, op, value, error;
  };
  // The empty regex case gets the "required" error, not a regex error, so emptiness is checked
  // before the pattern is compiled. Field and operator names must match exactly, so "URL" and
  // "Contains" are refused. A regex that does not compile fails with the compiler's message
  // followed by the pattern.
  const Case kCases[] = {
      {"", "Blog", "url", "contains", "/blog/", "Project, segment name and value are required"},
      {"p", "   ", "url", "contains", "/blog/", "Project, segment name and value are required"},
      {"p", "Blog", "url", "regex", "", "Project, segment name and value are required"},
      {"p", "Blog", "url", "range", "\xC2\xA0 ", "Project, segment name and value are required"},
      {"p", "Blog", "URL", "contains", "/blog/", "Unsupported segment field"},
      {"p", "Blog", "content_type", "contains", "x", "Unsupported segment field"},
      {"p", "Blog", "url", "Contains", "/blog/", "Unsupported segment operator"},
      {"p", "Blog", "url", "matches", "/blog/", "Unsupported segment operator"},
      {"p", "Blog", "url", "regex", "(blog", "Invalid segment regex: missing ): (blog"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.field + " " + c.op + " " + c.value);
    Result<std::int64_t> id = save_crawl_segment(db(), c.project, c.name, c.field, c.op, c.value);
    ASSERT_FALSE(id.ok());
    EXPECT_EQ(id.error(), c.error);
  }
  // No refused call leaves a row behind.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM crawl_segments"), 0);
}

TEST_F(CrawlSegments, SavingANameAgainKeepsItsIdAndPosition) {
  // Leading and trailing spaces are trimmed from both name and value, so this saves the name
  // "Blog" with the value "/blog/".
  const std::int64_t blog = save("p", "  Blog ", " /blog/ ");
  const std::int64_t shop = save("p", "Shop", "^/shop/", "url", "regex");
  // Reusing the name "Blog" replaces field, operator and value but returns the same id.
  const std::int64_t again = save("p", "Blog", "200-299", "status", "range");
  EXPECT_EQ(again, blog);
  const std::vector<CrawlSegment> segments = list("p");
  ASSERT_EQ(segments.size(), 2u);
  // Blog keeps position 0 although it was saved again after Shop, so replacing a segment does not
  // move it to the end.
  EXPECT_EQ(segments[0], (CrawlSegment{blog, "p", "Blog", "status", "range", "200-299", 0}));
  EXPECT_EQ(segments[1], (CrawlSegment{shop, "p", "Shop", "url", "regex", "^/shop/", 1}));
  // Keys are camelCase ("projectId") and the operator is written as "operator". The id and
  // position are JSON numbers, and the other fields are strings.
  EXPECT_EQ(write_crawl_segment(segments[0]).dump(),
            "{\"id\":" + std::to_string(blog) +
                ",\"projectId\":\"p\",\"name\":\"Blog\",\"field\":\"status\",\"operator\":"
                "\"range\",\"value\":\"200-299\",\"position\":0}");
}

TEST_F(CrawlSegments, PositionsLeaveGapsAndProjectsAreSeparate) {
  const std::int64_t first = save("p", "A", "a");
  save("p", "B", "b");
  // The same name "A" in project q is a separate segment and does not replace p's "A".
  save("q", "A", "other project");
  ASSERT_TRUE(delete_crawl_segment(db(), "p", first).ok());
  // Another project's id and an unknown id delete nothing, and succeed.
  ASSERT_TRUE(delete_crawl_segment(db(), "q", list("p")[0].id).ok());
  // An id that does not exist also deletes nothing and returns ok.
  ASSERT_TRUE(delete_crawl_segment(db(), "p", 999).ok());
  // C takes position 2 although position 0 is now free, and B keeps position 1, so deletes leave
  // gaps.
  save("p", "C", "c");
  std::vector<std::string> names;
  std::vector<std::int64_t> positions;
  for (const CrawlSegment& s : list("p")) {
    names.push_back(s.name);
    positions.push_back(s.position);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"B", "C"}));
  EXPECT_EQ(positions, (std::vector<std::int64_t>{1, 2}));
  ASSERT_EQ(list("q").size(), 1u);
  EXPECT_EQ(list("q")[0].value, "other project");
}

TEST_F(CrawlSegments, PoisonedLockFailsEveryCommand) {
  // Poisoning the shared connection's lock makes save, list and delete each return the lock error
  // unchanged.
  db().poison_for_test();
  const std::string kPoisoned = "poisoned lock: another task failed inside";
  EXPECT_EQ(save_crawl_segment(db(), "p", "A", "url", "contains", "a").error(), kPoisoned);
  EXPECT_EQ(list_crawl_segments(db(), "p").error(), kPoisoned);
  EXPECT_EQ(delete_crawl_segment(db(), "p", 1).error(), kPoisoned);
}

}  // namespace
}  // namespace quillon::store
