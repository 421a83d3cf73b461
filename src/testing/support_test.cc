// Tests of the test support: temporary directories are distinct and go away, printed output is
// captured whole, and a fixture course loads as a course.
#include "testing/support.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "model/catalog.h"

namespace quillbrook::testing::support {
namespace {

namespace fs = std::filesystem;

TEST(TestSupport, TemporaryDirectoriesAreDistinctAndRemoved) {
    fs::path kept;
    {
        // Both get the same label, so the paths can only differ through the suffix that mkdtemp
        // fills in.
        TempDir first("same");
        TempDir second("same");
        EXPECT_NE(first.path, second.path);
        EXPECT_TRUE(fs::is_directory(first.path));
        EXPECT_TRUE(fs::is_empty(first.path));
        // The parent "a" does not exist yet, so this also needs put to create it; the nested file
        // then means that removal has to be recursive.
        put(first / "a" / "b.txt", "text\n");
        EXPECT_EQ(slurp(first / "a" / "b.txt"), "text\n");
        // The path is copied out because `first` is destroyed at the closing brace, before the
        // check below.
        kept = first.path;
    }
    EXPECT_FALSE(fs::exists(kept));
}

TEST(TestSupport, CapturesEverythingPrinted) {
    EXPECT_EQ(printed([] {
                  print::out("one\n");
                  print::outf("{}-{}\n", 2, "three");
              }),
              "one\n2-three\n");
    // An empty capture after a full one shows that no text is carried over from the call before.
    EXPECT_EQ(printed([] {}), "");
}

TEST(TestSupport, FixtureCourseLoads) {
    FixtureCourse course;
    // The draft item gets its topics through the `more` argument of item(), which appends them as
    // a further key of the flow mapping.
    course.course()
        .bank("bio", {item("q1"), item("q2", "draft", 2, "topics: [cells]")})
        .record("quiz-1", "assessment: {id: quiz-1, title: Quiz}\n");
    auto catalog = model::catalog::Catalog::load(course.root());
    ASSERT_TRUE(catalog) << catalog.error().message();
    EXPECT_EQ(catalog->course.course.code, "BIO 101");
    ASSERT_EQ(catalog->entries.size(), 2u);
    // The global id joins the bank's id and the item's id with "::", and q2 comes second, as in
    // the bank.
    EXPECT_EQ(catalog->entries[1].global_id, "bio::q2");
    EXPECT_EQ(catalog->entries[1].item.topics, std::vector<std::string>{"cells"});
    EXPECT_TRUE(fs::is_regular_file(course.layout().assessments() / "quiz-1.yaml"));
}

}  // namespace
}  // namespace quillbrook::testing::support
