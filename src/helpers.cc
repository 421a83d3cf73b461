// Shared handler routines: course and record loading, the form an export shows, the record
// summary, and the LEVEL=COUNT and ID=COUNT parsers.
#include "helpers.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "model/file_id.h"
#include "model/layout.h"
#include "model/points.h"
#include "print.h"
#include "util/num.h"
#include "util/text.h"

namespace quillbrook::helpers {

namespace {

using model::assessment::AssessmentFile;
using model::catalog::Catalog;

// Whether anything exists at the path (its metadata can be read, links followed).
bool entry_exists(const std::filesystem::path& path) {
    std::error_code error;
    auto status = std::filesystem::status(path, error);
    // Metadata that cannot be read counts as nothing there, and so does a link whose target is
    // gone, since `status` follows links.
    return !error && status.type() != std::filesystem::file_type::not_found;
}

// Reads the part after the `=` for both map parsers. Spaces around the number are dropped before
// parsing, so `3= 10` gives 10, while the error quotes the text untrimmed.
Result<std::uint64_t> count(std::string_view right) {
    auto value = util::num::parse_unsigned(util::text::trim(right));
    if (!value) {
        return fail(Error::usage("`" + std::string(right) + "` is not a count"));
    }
    return *value;
}

}  // namespace

// Checks only that the course file exists; reading it is left to `Catalog::load`.
Status require_course(const cli::Cli& cli) {
    const std::filesystem::path course_file = model::layout::Layout{cli.course}.course_file();
    if (!entry_exists(course_file)) {
        return fail(Error::usage(fmt::format(
            "{} has no {}. Run `quillbrook init --code ... --title ... --term ...` here, or point at a course "
            "with --course",
            error::display_path(cli.course), course_file.filename().string())));
    }
    return {};
}

// The check goes first so that a wrong directory gets the hint about `init` and `--course` instead
// of a loading error.
Result<Catalog> load(const cli::Cli& cli) {
    QB_TRY(require_course(cli));
    return Catalog::load(cli.course);
}

// Finds a record by file name first and by the id written inside the records second. The id is
// checked before anything else because it becomes part of a path.
Result<AssessmentFile> load_record(const Catalog& catalog, std::string_view id) {
    QB_TRY(model::file_id::check(id));
    const model::layout::Layout layout{catalog.root};
    std::filesystem::path dir = layout.assessments();
    std::filesystem::path named = layout.record_file(id);
    // A file of that name settles the search: its inner id is not compared, and an error while
    // loading it is returned without trying the other records.
    if (entry_exists(named)) {
        return model::assessment::load(named);
    }
    QB_TRY_ASSIGN(records, AssessmentFile::load_all(dir));
    for (AssessmentFile& record : records) {
        if (record.assessment.id == id) {
            // `record` is a reference into the local list, so without the move the whole record
            // would be copied.
            return std::move(record);
        }
    }
    return fail(Error::unknown("assessment", std::string(id), error::display_path(dir)));
}

Result<model::assessment::Form> pick_form(const AssessmentFile& record, std::string_view form_id) {
    // A record without forms accepts whatever id is asked for and gets a form made up on the spot,
    // with seed 0 and nothing shuffled, so items and options keep their order.
    if (record.forms.empty()) {
        return model::assessment::Form{
            .id = std::string(form_id), .seed = 0, .shuffle_items = false, .shuffle_options = false};
    }
    // The form spelled exactly so, else the first whose id differs only in letter case.
    for (const model::assessment::Form& form : record.forms) {
        if (form.id == form_id) {
            return form;
        }
    }
    // Collected during the second pass and read only after it found nothing, when the list is
    // complete. The views point into `record`, which outlives them.
    std::vector<std::string_view> declared;
    for (const model::assessment::Form& form : record.forms) {
        if (util::text::equal_ignoring_ascii_case(form.id, form_id)) {
            return form;
        }
        declared.push_back(form.id);
    }
    return fail(Error::usage(
        fmt::format("no form `{}` on this assessment; it declares {}", form_id, fmt::join(declared, ", "))));
}

void print_record(const Catalog& catalog, const AssessmentFile& record) {
    const auto& header = record.assessment;
    double per_item = catalog.course.policy.points_per_item;
    print::outf("{} — {} ({})\n", header.id, header.title, model::assessment::name(header.kind));

    std::uint64_t items = 0;
    model::points::Total points;
    for (const auto& placement : record.items) {
        // Bonus placements count neither as items nor as points, while a dropped one still counts
        // as an item but adds no points. With three placements of 2 points, one of them bonus and
        // another dropped, the line reads 2 items and 2.0 points.
        if (placement.bonus) {
            continue;
        }
        ++items;
        if (!placement.dropped) {
            // A placement's own points win; the course policy fills in where it has none.
            points.add(placement.points.value_or(per_item));
        }
    }
    std::string date = header.date ? ", " + header.date->to_string() : "";
    print::outf("{} item(s), {} point(s){}\n", items, util::num::exact(points.value(), 1), date);
    print::outf("estimated {} minutes of working time\n", util::num::fixed(catalog.estimated_minutes(record), 0));

    print::out("\nBy level:\n");
    for (const auto& [level, number] : record.level_counts()) {
        print::out(level_row(level, number));
    }

    using util::text::Align;
    // The last column has no gap because the bonus mark brings its own two spaces.
    const util::text::Table placements{.columns = {{.width = 3, .align = Align::Right},
                                                   {.width = 34, .cut = true, .gap = "  "},
                                                   {.width = 6},
                                                   {.width = 6, .align = Align::Right},
                                                   {.gap = ""}}};
    print::out("\n");
    print::out(placements.row({"#", "ITEM", "KEY", "POINTS"}));
    for (const auto& placement : record.items) {
        std::string key;
        // The letters are joined without a separator, so a key of A and C shows as `AC`.
        for (const auto& letter : placement.key) {
            key += letter;
        }
        // Bonus and dropped placements are listed as well, so the POINTS column can add up to more
        // than the total above.
        print::out(placements.row({std::to_string(placement.number), placement.item, key,
                                   util::num::exact(placement.points.value_or(per_item), 1),
                                   placement.bonus ? "  (bonus)" : ""}));
    }
}

// The row has a table of its own, built once and kept, so rows printed by separate calls line up.
std::string level_row(model::taxonomy::CognitiveLevel level, std::uint64_t count) {
    static const util::text::Table rows{.indent = "  ", .columns = {{}, {.width = 12}, {}}};
    return rows.row({std::to_string(level.number()), level.label(), std::to_string(count)});
}

// Turns pieces such as `3=10` into level 3 with count 10. The first bad piece ends the parsing
// with an error, and a level given twice keeps the later count.
Result<LevelMap> parse_level_map(const std::vector<std::string>& pieces) {
    LevelMap map;
    for (const std::string& piece : pieces) {
        // The first `=` is the separator; a second one stays in the right part, so `3=4=5` hands
        // `4=5` to `count`.
        std::size_t equals = piece.find('=');
        if (equals == std::string::npos) {
            return fail(Error::usage("expected LEVEL=COUNT, got `" + piece + "` (e.g. 3=10)"));
        }
        std::string_view left = std::string_view(piece).substr(0, equals);
        auto level = util::num::parse_unsigned(util::text::trim(left), 255);
        if (!level) {
            return fail(Error::usage("`" + std::string(left) + "` is not a level number 1-5"));
        }
        // This range check also makes the cast to eight bits below lossless. The message shows the
        // parsed number, where the one above quotes the text as typed.
        if (*level == 0 || *level > 5) {
            return fail(Error::usage("`" + std::to_string(*level) + "` is not a level number 1-5"));
        }
        QB_TRY_ASSIGN(value, count(std::string_view(piece).substr(equals + 1)));
        map[model::taxonomy::CognitiveLevel::from_number(static_cast<std::uint8_t>(*level))] = value;
    }
    return map;
}

// Same scheme as `parse_level_map`, but the id is only trimmed, not checked against a catalog.
// `a=1` followed by `a =2` therefore leaves one entry, `a` with 2.
Result<StringMap> parse_string_map(const std::vector<std::string>& pieces) {
    StringMap map;
    for (const std::string& piece : pieces) {
        std::size_t equals = piece.find('=');
        if (equals == std::string::npos) {
            return fail(Error::usage("expected ID=COUNT, got `" + piece + "`"));
        }
        // The view avoids copying the piece for each part; the map key is made a string of its own
        // because it must outlive `pieces`.
        std::string_view view = piece;
        QB_TRY_ASSIGN(value, count(view.substr(equals + 1)));
        map[std::string(util::text::trim(view.substr(0, equals)))] = value;
    }
    return map;
}

}  // namespace quillbrook::helpers
