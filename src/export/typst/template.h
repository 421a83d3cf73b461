// Typst templates with marker regions. A template is an ordinary Typst file owned by the course;
// the export only replaces the lines between marker comments ("// quillbrook:begin meta" ..
// "// quillbrook:end meta", or a bare "// quillbrook:questions") and leaves every other line as
// written. This module finds and checks the regions, fills them, looks up which file a document
// uses (falling back to the built-in templates) and writes the built-in ones out for editing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.h"
#include "export/typst/config.h"

namespace quillbrook::export_::typst::template_ {

using config::Variant;

// The kinds of region, in the order of messages, checks and fills.
enum class Slot : uint8_t { Meta, Questions, Data };
inline constexpr Slot all_slots[] = {Slot::Meta, Slot::Questions, Slot::Data};
std::string_view name(Slot slot);  // "meta", "questions", "data"

// One marked region: lines [start, end) are replaced when the template is filled; `indent` is the
// leading white space of the marker line that opened it.
struct Region {
    std::string indent;
    size_t start = 0;
    size_t end = 0;
    Slot slot = Slot::Meta;
};

// Where a template's text came from: a file (shown as the path exactly as given) or built-in.
struct Origin {
    std::optional<std::filesystem::path> file;

    static Origin built_in() { return Origin{}; }
    static Origin from_file(std::filesystem::path path) { return Origin{std::move(path)}; }
    std::string display() const;
};

// A filled slot: the slot and the text that goes between its markers.
using Fill = std::pair<Slot, std::string>;

struct Template {
    Origin origin;
    std::vector<Region> regions;  // by start line; never nested or overlapping
    std::string text;
    Variant variant = Variant::Exam;

    // Finds and checks the regions. Every problem is reported at once in one Error::Problems
    // headed "in the Typst template {origin}:".
    static Result<Template> parse(Variant variant, std::string text, Origin origin);

    // The text with each region replaced by canonical begin/end markers around its fill (the first
    // fill for that slot; none gives an empty region). Line feeds only, ending with one.
    std::string render(const std::vector<Fill>& fills) const;
};

// The built-in template text of a document.
std::string_view builtin_template(Variant variant);

// Template files a document may use, in lookup order, under the course's templates directory:
// "{assessment}-{variant}.typ" (only for an assessment id that can name a file), then
// "{variant}.typ".
std::vector<std::filesystem::path> candidates(const std::filesystem::path& course_dir, Variant variant,
                                              std::optional<std::string_view> assessment_id);

// The template of a document: the explicit path when given (relative to the working directory),
// else the first candidate that is a regular file, else the built-in text. Errors: ReadWrite for
// a file that cannot be read or is not UTF-8, Problems for its markers.
Result<Template> load(const std::filesystem::path& course_dir, Variant variant,
                      std::optional<std::string_view> assessment_id,
                      const std::optional<std::filesystem::path>& explicit_path);

struct Dumped {
    std::vector<std::filesystem::path> written;
    std::vector<std::filesystem::path> kept;  // something was already there and force was off
};

// Writes "{variant}.typ" of each requested built-in template into `directory` (created with its
// ancestors), synced once at the end. Every destination is checked before the first write: a link
// below `within` (the course) that leads out of it is refused (platform::file::check_inside), so
// then nothing is written. Errors: ReadWrite for the directory or a file; files written before a
// later failure stay.
Result<Dumped> dump(const std::filesystem::path& directory, const std::vector<Variant>& variants, bool force,
                    const std::filesystem::path& within);

}  // namespace quillbrook::export_::typst::template_
