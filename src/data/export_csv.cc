// Reading a grading export: in chunks from its file or from memory, then record by record.
#include "data/export_csv.h"

#include "util/text.h"

namespace quillbrook::data {

// Both ways of opening pass the same two constants, so an export parses alike from memory or from
// disk.
platform::csv::Reader export_reader(const std::filesystem::path& path, std::string_view bytes) {
    return platform::csv::reader(path, bytes, kExportLengths, kExportQuotes);
}

Result<platform::csv::Reader> open_export(const std::filesystem::path& path) {
    return platform::csv::open(path, kExportLengths, kExportQuotes);
}

Result<bool> next_record(platform::csv::Reader& reader, platform::csv::Record& record) {
    QB_TRY_ASSIGN(more, platform::csv::next(reader, record));
    // At the end of the text no record was read, so there is nothing to check.
    if (more) {
        QB_TRY(platform::csv::check_utf8(reader, record));
    }
    return more;
}

// The strings are copies that outlast the record; blank fields stay as empty strings, so positions
// still match the columns.
std::vector<std::string> trimmed_fields(const platform::csv::Record& record) {
    std::vector<std::string> fields;
    fields.reserve(record.size());
    for (size_t i = 0; i < record.size(); ++i) {
        fields.emplace_back(util::text::trim(record[i]));
    }
    return fields;
}

}  // namespace quillbrook::data
