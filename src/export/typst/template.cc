// Marker regions of Typst templates: recognising and checking the markers, filling the regions,
// and finding the template file of a document.
#include "export/typst/template.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "export/typst/builtin.h"
#include "model/file_id.h"
#include "model/layout.h"
#include "platform/file.h"
#include "util/text.h"
#include "util/yaml.h"

namespace quillbrook::export_::typst::template_ {

namespace fs = std::filesystem;

// Turns a template's text into a list of line ranges to be filled, and later writes the text out
// again with those ranges replaced. Loading picks one source, namely an explicit path, a file in
// the course or the built-in text, and passes it through the same parser. The parser collects the
// problems it finds before failing, so a template exists only if its regions are sound. Rendering
// relies on that: it splits the same text again and walks the regions in file order. Dumping
// writes the built-in texts out as files.
std::string_view name(Slot slot) {
    switch (slot) {
        case Slot::Meta:
            return "meta";
        case Slot::Questions:
            return "questions";
        case Slot::Data:
            return "data";
    }
    return "";
}

std::string Origin::display() const {
    return file ? file->string() : "built-in";
}

namespace {

// The length in bytes of the run of Unicode white space at the start of `text`.
size_t leading_space(std::string_view text) {
    const std::string_view trimmed = util::text::trim(text);
    // Relies on trim returning a view into the same buffer, so the distance between the two starts
    // is the length of the indent: 2 for "  ab". Blank text is handled apart, since nothing is
    // left to measure to; all of it counts as space.
    return trimmed.empty() ? text.size() : static_cast<size_t>(trimmed.data() - text.data());
}

// The comparison is exact. Upper-case names match only because marker_of has already lower-cased
// them, and an empty name matches no slot.
std::optional<Slot> slot_named(std::string_view text) {
    for (Slot slot : all_slots) {
        if (name(slot) == text) {
            return slot;
        }
    }
    return std::nullopt;
}

// A bare marker names a slot with neither begin nor end and stands for a region of one line.
enum class MarkerKind : uint8_t { Begin, End, Bare };

// The rest of `text` after a leading `word` that is followed by the end, one white-space
// character or one ":" (consumed), with leading white space removed; none otherwise.
std::optional<std::string_view> strip_word(std::string_view text, std::string_view word) {
    if (!text.starts_with(word)) {
        return std::nullopt;
    }
    std::string_view rest = text.substr(word.size());
    // The word on its own is a match with nothing after it, so a lone `begin` is still a begin
    // marker and is later reported for its empty slot name.
    if (rest.empty()) {
        return rest;
    }
    if (rest.front() == ':') {
        rest.remove_prefix(1);
    } else {
        // One white-space character, which may take several bytes.
        if (leading_space(rest) == 0) {
            // The word runs on into other letters. `beginmeta` is therefore not a begin marker;
            // marker_of treats it as a bare marker with that whole name.
            return std::nullopt;
        }
        rest.remove_prefix(util::text::chars(rest).begin()->size());
    }
    rest.remove_prefix(leading_space(rest));
    return rest;
}

// "line {}: unknown slot `{}`; expected one of meta, questions, data".
std::string unknown_slot(size_t line_number, std::string_view name) {
    // The slot names are spelled out in the message, so a change to the slots or their names has
    // to be repeated here.
    return fmt::format("line {}: unknown slot `{}`; expected one of meta, questions, data", line_number, name);
}

struct Marker {
    MarkerKind kind = MarkerKind::Bare;
    std::string name;  // lower-cased; may be empty
};

// The marker on a line (after its indent), if the line is one.
std::optional<Marker> marker_of(std::string_view rest) {
    if (rest.size() < 2 || !rest.starts_with("//")) {
        return std::nullopt;
    }
    rest.remove_prefix(2);
    // Extra slashes are skipped, so a line starting with `///` can carry a marker too.
    while (!rest.empty() && rest.front() == '/') {
        rest.remove_prefix(1);
    }
    rest.remove_prefix(leading_space(rest));
    constexpr std::string_view prefix = "quillbrook:";
    if (!rest.starts_with(prefix)) {
        return std::nullopt;
    }
    const std::string_view text = util::text::trim(rest.substr(prefix.size()));
    // The prefix with nothing after it is not a marker at all: the line stays ordinary template
    // text and raises no problem.
    if (text.empty()) {
        return std::nullopt;
    }
    // The keyword is matched as written and only the slot name is lower-cased. `begin META` opens
    // the meta region, but `Begin meta` falls through to a bare marker named "begin meta" and is
    // reported as an unknown slot.
    if (auto after = strip_word(text, "begin")) {
        return Marker{MarkerKind::Begin, util::text::ascii_lower(util::text::trim(*after))};
    }
    if (auto after = strip_word(text, "end")) {
        return Marker{MarkerKind::End, util::text::ascii_lower(util::text::trim(*after))};
    }
    return Marker{MarkerKind::Bare, util::text::ascii_lower(text)};
}

// A begin marker still waiting for its end. The start is a line index counted from 0, hence the
// added 1 wherever it appears in a message.
struct OpenRegion {
    std::string indent;
    size_t start = 0;
    Slot slot = Slot::Meta;
};

}  // namespace

Result<Template> Template::parse(Variant variant, std::string text, Origin origin) {
    std::vector<Region> regions;
    std::vector<std::string> problems;
    std::optional<OpenRegion> open;
    // These are views into the text, which must stay unchanged while they are in use. It is moved
    // into the result only at the very end, and the regions keep their own copies of the indents.
    const std::vector<std::string_view> lines = util::text::split_lines(text);
    for (size_t index = 0; index < lines.size(); ++index) {
        const size_t number = index + 1;
        const std::string_view line = lines[index];
        const size_t indent_size = leading_space(line);
        // What follows the indent, without trailing white space.
        const std::string_view rest = util::text::trim(line.substr(indent_size));
        auto marker = marker_of(rest);
        if (!marker) {
            continue;
        }
        const std::optional<Slot> slot = slot_named(marker->name);
        switch (marker->kind) {
            case MarkerKind::Begin:
                // The outer region stays open and the inner one is not recorded. With begin meta,
                // begin data, end data, end meta, the result is three problems: the nesting, an
                // end that names the wrong region, and a final end with nothing to close.
                if (open) {
                    problems.push_back(fmt::format(
                        "line {}: `begin {}` opens inside the region `{}` opened on line {}; regions cannot nest",
                        number, marker->name, name(open->slot), open->start + 1));
                } else if (slot) {
                    open = OpenRegion{std::string(line.substr(0, indent_size)), index, *slot};
                } else {
                    problems.push_back(unknown_slot(number, marker->name));
                }
                break;
            case MarkerKind::End:
                if (!open) {
                    problems.push_back(fmt::format("line {}: `end {}` has no matching `begin`", number, marker->name));
                    break;
                }
                if (marker->name != name(open->slot)) {
                    problems.push_back(fmt::format("line {}: `end {}` closes the region `{}` opened on line {}", number,
                                                   marker->name, name(open->slot), open->start + 1));
                }
                // The range includes the start and excludes the end, and covers both marker lines:
                // begin at index 2 and end at index 5 give 2 to 6. A wrong name closes the region
                // as well, which lets the scan go on, but the recorded problem already makes the
                // parse fail.
                regions.push_back(Region{std::move(open->indent), open->start, index + 1, open->slot});
                open.reset();
                break;
            case MarkerKind::Bare:
                if (open) {
                    problems.push_back(
                        fmt::format("line {}: the marker `{}` sits inside an open region and would be overwritten",
                                    number, marker->name));
                } else if (slot) {
                    // The range covers just the marker line, so nothing below it is replaced.
                    // Rendering turns it into a begin and end pair with the same indent.
                    regions.push_back(Region{std::string(line.substr(0, indent_size)), index, index + 1, *slot});
                } else {
                    problems.push_back(unknown_slot(number, marker->name));
                }
                break;
        }
    }
    if (open) {
        problems.push_back(fmt::format("line {}: the region `{}` is never closed; add `// quillbrook:end {}`",
                                       open->start + 1, name(open->slot), name(open->slot)));
    }
    // Counted after the scan, because bare and paired markers may name the same slot. Regions that
    // were never closed are not in the list and do not count.
    for (Slot slot : all_slots) {
        const auto count =
            std::count_if(regions.begin(), regions.end(), [&](const Region& r) { return r.slot == slot; });
        if (count > 1) {
            problems.push_back(
                fmt::format("the slot `{}` appears {} times; each slot may be filled once", name(slot), count));
        }
    }
    if (!problems.empty()) {
        // The heading goes in front only once there is a problem, so its presence cannot turn a
        // good template into a failure.
        problems.insert(problems.begin(), fmt::format("in the Typst template {}:", origin.display()));
        return std::unexpected(Error::problems(std::move(problems)));
    }
    return Template{std::move(origin), std::move(regions), std::move(text), variant};
}

std::string Template::render(const std::vector<Fill>& fills) const {
    const std::vector<std::string_view> lines = util::text::split_lines(text);
    std::string out;
    out.reserve(text.size() + 4096);
    size_t at = 0;
    // The regions are in ascending order and do not overlap, since the parser adds each one as it
    // closes and forbids nesting. A single forward pass over the lines is therefore enough.
    for (const Region& region : regions) {
        for (; at < region.start; ++at) {
            out += lines[at];
            out += '\n';
        }
        std::string_view fill;
        // The first fill for a slot wins. Without one the text stays empty, so the region's old
        // content is dropped but its markers remain.
        for (const Fill& candidate : fills) {
            if (candidate.first == region.slot) {
                fill = candidate.second;
                break;
            }
        }
        const std::string_view slot = name(region.slot);
        // Both markers are written again around the new content, even for a bare marker, so the
        // output can itself be parsed and filled as a template.
        out += region.indent;
        out += "// quillbrook:begin ";
        out += slot;
        out += '\n';
        for (std::string_view line : util::text::split_lines(fill)) {
            // Blank lines get no indent, which avoids trailing spaces. With an indent of two
            // spaces, the lines "a", "" and "b" become "  a", "" and "  b".
            if (!util::text::is_blank(line)) {
                out += region.indent;
                out += line;
            }
            out += '\n';
        }
        out += region.indent;
        out += "// quillbrook:end ";
        out += slot;
        out += '\n';
        // Skips the old markers and everything between them. Without this the copying loops would
        // write the previous content again after the new one.
        at = region.end;
    }
    // Copies what follows the last region, or the whole text if there are no regions. Each line
    // gets a newline, even if the template's last line had none.
    for (; at < lines.size(); ++at) {
        out += lines[at];
        out += '\n';
    }
    return out;
}

std::string_view builtin_template(Variant variant) {
    switch (variant) {
        case Variant::Exam:
            return builtin::exam_template();
        case Variant::Key:
            return builtin::key_template();
        case Variant::AnswerSheet:
            return builtin::answer_sheet_template();
    }
    return {};
}

std::vector<fs::path> candidates(const fs::path& course_dir, Variant variant,
                                 std::optional<std::string_view> assessment_id) {
    const fs::path dir = model::layout::Layout{course_dir}.templates();
    const std::string variant_file = std::string(config::name(variant)) + ".typ";
    std::vector<fs::path> out;
    // The id becomes part of a file name: one that could climb out of the directory is not
    // looked up.
    if (assessment_id && model::file_id::is_valid(*assessment_id)) {
        out.push_back(dir / (std::string(*assessment_id) + "-" + variant_file));
    }
    // The general file comes after the one for the assessment because the loader takes the first
    // that exists. An id that is missing or not valid leaves this as the only candidate.
    out.push_back(dir / variant_file);
    return out;
}

Result<Template> load(const fs::path& course_dir, Variant variant, std::optional<std::string_view> assessment_id,
                      const std::optional<fs::path>& explicit_path) {
    // An explicit path is final: if it cannot be read or parsed, the error is returned and neither
    // the course's templates nor the built-in one is tried.
    if (explicit_path) {
        QB_TRY_ASSIGN(text, util::yaml::read_file(*explicit_path));
        return Template::parse(variant, std::move(text), Origin::from_file(*explicit_path));
    }
    for (const fs::path& candidate : candidates(course_dir, variant, assessment_id)) {
        std::error_code ec;
        // The error code keeps the lookup from throwing, and a failed lookup counts as no such
        // file. Once a file is found it decides the outcome: a faulty specific template is
        // reported, not skipped in favour of the general one.
        if (fs::is_regular_file(candidate, ec)) {
            QB_TRY_ASSIGN(text, util::yaml::read_file(candidate));
            return Template::parse(variant, std::move(text), Origin::from_file(candidate));
        }
    }
    return Template::parse(variant, std::string(builtin_template(variant)), Origin::built_in());
}

Result<Dumped> dump(const fs::path& directory, const std::vector<Variant>& variants, bool force,
                    const fs::path& within) {
    // The directory first, then every file to be written, before anything is created.
    QB_TRY(platform::file::check_inside(directory, within));
    Dumped out;
    std::vector<Variant> to_write;
    for (Variant variant : variants) {
        const fs::path path = directory / (std::string(config::name(variant)) + ".typ");
        std::error_code exists_ec;
        // The status is that of the path itself, not of a link's target, so even a link that leads
        // nowhere counts as existing and is kept unless force is set.
        if (!force && fs::exists(fs::symlink_status(path, exists_ec))) {
            out.kept.push_back(path);
            continue;
        }
        // Checking every path in this first loop means that a refused one ends the call before the
        // directory or any file has been created.
        QB_TRY(platform::file::check_inside(path, within));
        to_write.push_back(variant);
    }
    QB_TRY(platform::file::ensure_directory(directory, within));
    platform::file::Batch batch;
    for (Variant variant : to_write) {
        const fs::path path = directory / (std::string(config::name(variant)) + ".typ");
        QB_TRY(platform::file::write(path, builtin_template(variant), {.within = within, .batch = &batch}));
        // The path is noted before the commit, but the caller gets the list only if the commit
        // succeeds; an earlier failure returns just the error.
        out.written.push_back(path);
    }
    QB_TRY(platform::file::commit(batch));
    return out;
}

}  // namespace quillbrook::export_::typst::template_
