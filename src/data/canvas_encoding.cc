// Exports that are not the CSV Canvas gives: a spreadsheet saves the Student Analysis again with
// semicolons or tabs between fields, as UTF-16 ("Unicode text") or in its own code page. Reading
// them as Canvas's CSV fails somewhere with a message about fields or bytes; these checks say
// which of these the file looks like instead.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "data/canvas.h"
#include "util/text.h"

namespace quillbrook::data::canvas {

namespace {

constexpr std::string_view kWhatIsRead =
    "ingest reads Canvas's CSV download as Canvas gives it (UTF-8, fields separated by commas): download the "
    "Student Analysis again rather than saving it from a spreadsheet";

// Whether the first bytes of the input are UTF-16: a byte-order mark, or NUL bytes, which no
// UTF-8 text of Canvas's holds.
std::optional<std::string_view> utf16_sign(std::string_view start) {
    if (start.starts_with("\xFF\xFE") || start.starts_with("\xFE\xFF")) {
        return "a UTF-16 byte-order mark";
    }
    if (start.find('\0') != std::string_view::npos) {
        return "NUL bytes";
    }
    return std::nullopt;
}

Error utf16(const std::filesystem::path& path, std::string_view sign) {
    return Error::csv(path, fmt::format("it looks like UTF-16 text (it begins with {}), as a spreadsheet saves "
                                        "\"Unicode text\"; {}",
                                        sign, kWhatIsRead));
}

}  // namespace

std::optional<std::string> separator_problem(const std::filesystem::path& path, const platform::csv::Reader& reader) {
    if (reader.base != 0) {
        return std::nullopt;  // the start of the input is no longer at hand
    }
    std::string_view line = reader.window.substr(std::min(reader.mark, reader.window.size()));
    line = line.substr(0, line.find('\n'));
    for (const auto& [separator, name] : {std::pair{';', "semicolons"}, std::pair{'\t', "tabs"}}) {
        std::vector<std::string> fields;
        size_t start = 0;
        for (size_t i = 0; i <= line.size(); ++i) {
            if (i == line.size() || line[i] == separator) {
                std::string_view field = util::text::trim(line.substr(start, i - start));
                if (field.size() >= 2 && field.front() == '"' && field.back() == '"') {
                    field = field.substr(1, field.size() - 2);
                }
                fields.emplace_back(field);
                start = i + 1;
            }
        }
        bool questions = false;
        for (size_t i = 0; i < fields.size() && !questions; ++i) {
            questions = question_column(fields, i).has_value();
        }
        if (questions) {
            return fmt::format(
                "{} has no question columns when its fields are split at commas, but has some when they are split at "
                "{}: it looks saved by a spreadsheet with {} between fields; {}",
                error::display_path(path), name, name, kWhatIsRead);
        }
    }
    return std::nullopt;
}

Result<bool> next_export_record(const std::filesystem::path& path, platform::csv::Reader& reader,
                                platform::csv::Record& record) {
    const bool first = reader.records == 0;
    Result<bool> more = platform::csv::next(reader, record);
    if (first && reader.base == 0) {
        // The start of the input is still at hand, whether the header was read or not.
        if (std::optional<std::string_view> sign = utf16_sign(reader.window.substr(0, 4096))) {
            return fail(utf16(path, *sign));
        }
    }
    if (!more && first) {
        if (std::optional<std::string> problem = separator_problem(path, reader)) {
            return fail(Error::problems({std::move(*problem)}));
        }
    }
    QB_TRY(more);
    if (!*more || util::text::is_valid_utf8(record.bytes)) {
        return more;
    }
    if (std::optional<std::string_view> sign = utf16_sign(record.bytes)) {
        return fail(utf16(path, *sign));
    }
    return fail(Error::csv(path, fmt::format("line {} is not UTF-8 text: the file looks saved in Windows-1252 or "
                                             "another code page; {}",
                                             record.position.line, kWhatIsRead)));
}

}  // namespace quillbrook::data::canvas
