// Tests of the image path rule: the lexical normal form and its refusals, and the file checks
// against a course on disk (missing, a directory, links that stay inside or lead out).
#include "model/asset_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "testing/support.h"

namespace quillbrook::model::asset_path {
namespace {

// Each row is either accepted or refused, and `normal` decides which: a value is compared with the
// returned path, no value means the refusal's exact text must match `message`. Nothing is created
// on disk, since normalize works on the text alone.
TEST(AssetPath, NormalFormAndRefusals) {
    struct Case {
        std::string_view path;
        std::optional<std::string> normal;  // nothing: refused with `message`
        // The default lets an accepted row leave the message out.
        std::string message = {};
    };
    // In `figures/../../x.png` the first ".." takes back "figures" and the second finds no part
    // left, so the path is refused, while `figures/..` ends with no parts and gets the other
    // message. `a..b` stays, because only a whole part equal to ".." climbs.
    const Case cases[] = {
        {"figures/plain.png", "figures/plain.png"},
        {"./figures/../figures/plain.png", "figures/plain.png"},
        {"./media//a b.png", "media/a b.png"},
        {"media\\x.png", "media/x.png"},
        {"a..b/c.png", "a..b/c.png"},
        {"figures/Größe.png", "figures/Größe.png"},
        {"", std::nullopt, "an image has an empty path"},
        {".", std::nullopt, "image `.` names the course directory, not a file"},
        {"figures/..", std::nullopt, "image `figures/..` names the course directory, not a file"},
        {"../shared/figure.png", std::nullopt, "image `../shared/figure.png` leads out of the course directory"},
        {"figures/../../x.png", std::nullopt, "image `figures/../../x.png` leads out of the course directory"},
        {"/home/me/figure.png", std::nullopt,
         "image `/home/me/figure.png` is an absolute path; images are named relative to the course directory"},
        {"\\\\server\\x.png", std::nullopt,
         "image `\\\\server\\x.png` is an absolute path; images are named relative to the course directory"},
        {"C:/x.png", std::nullopt,
         "image `C:/x.png` is an absolute path; images are named relative to the course directory"},
        {"media/a\x01.png", std::nullopt, "image `media/a\x01.png` holds a control character"},
    };
    for (const Case& c : cases) {
        auto normal = normalize(c.path);
        if (c.normal) {
            // ASSERT leaves the test here on a refusal, so `*normal` below is not read from a
            // result without a value.
            ASSERT_TRUE(normal.has_value()) << c.path << ": " << normal.error().message();
            EXPECT_EQ(*normal, *c.normal);
        } else {
            ASSERT_FALSE(normal.has_value()) << c.path;
            EXPECT_TRUE(normal.error().is<Error::Usage>());
            EXPECT_EQ(normal.error().message(), c.message);
        }
    }
}

// An absolute path is refused even when it names a file of the course: exports name images by
// their path in the course.
TEST(AssetPath, LocateFindsRegularFilesInsideTheCourse) {
    // A second directory beside the course, so that a link to its file resolves to a path that
    // does not start with the course's own parts.
    testing::support::TempDir outside("asset-outside");
    testing::support::put(outside / "secret.png", "secret");
    testing::support::TempDir dir("asset-course");
    testing::support::put(dir / "figures" / "plain.png", "png");
    testing::support::put(dir / "notes.txt", "text");
    // This link stays inside: `pictures/plain.png` resolves to `figures/plain.png` below the
    // course, so it is accepted, and the result keeps the name "pictures" rather than the link's
    // target.
    std::filesystem::create_directory_symlink(dir.path / "figures", dir.path / "pictures");
    std::filesystem::create_symlink(outside.path / "secret.png", dir.path / "figures" / "leak.png");
    // Nothing creates `gone.png`. The walk finds the link itself, then resolving it fails with no
    // such file, which gives the same message as a plain missing file.
    std::filesystem::create_symlink(dir.path / "gone.png", dir.path / "figures" / "dangling.png");

    struct Case {
        std::string path;
        std::string result;  // the normal path, or the refusal's message
    };
    const Case cases[] = {
        {"figures/plain.png", "figures/plain.png"},
        {"./figures/../figures/plain.png", "figures/plain.png"},
        {"pictures/plain.png", "pictures/plain.png"},
        {"figures/typo.png", "image `figures/typo.png` does not exist in the course directory"},
        {"notes.txt/x.png", "image `notes.txt/x.png` does not exist in the course directory"},
        {"figures/dangling.png", "image `figures/dangling.png` does not exist in the course directory"},
        {"figures", "image `figures` is not a file"},
        {"figures/leak.png", "image `figures/leak.png` is a link to a file outside the course directory"},
        {(dir.path / "figures" / "plain.png").string(),
         "image `" + (dir.path / "figures" / "plain.png").string() +
             "` is an absolute path; images are named relative to the course directory"},
    };
    for (const Case& c : cases) {
        auto located = locate(dir.path, c.path);
        // One comparison serves both outcomes, so a wrong refusal shows its message in the
        // failure.
        EXPECT_EQ(located ? *located : located.error().message(), c.result) << c.path;
    }
}

}  // namespace
}  // namespace quillbrook::model::asset_path
