// Reading a grading export: the file whole or in chunks, then record by record.
#include "data/export_csv.h"

#include "platform/file.h"
#include "util/text.h"

namespace quillbrook::data {

Result<std::string> read_export(const std::filesystem::path& path) {
    auto bytes = platform::file::read(path);
    if (!bytes) {
        const Error& error = bytes.error();
        return fail(Error::csv(
            path, error.is<Error::ReadWrite>() ? error.as<Error::ReadWrite>().source.text() : error.message()));
    }
    return std::move(*bytes);
}

platform::csv::Reader export_reader(const std::filesystem::path& path, std::string_view bytes) {
    return platform::csv::reader(path, bytes, platform::csv::Lengths::Flexible, platform::csv::Quotes::Strict);
}

Result<platform::csv::Reader> open_export(const std::filesystem::path& path) {
    return platform::csv::open(path, platform::csv::Lengths::Flexible, platform::csv::Quotes::Strict);
}

Result<bool> next_record(platform::csv::Reader& reader, platform::csv::Record& record) {
    QB_TRY_ASSIGN(more, platform::csv::next(reader, record));
    if (more) {
        QB_TRY(platform::csv::check_utf8(reader, record));
    }
    return more;
}

std::vector<std::string> trimmed_fields(const platform::csv::Record& record) {
    std::vector<std::string> fields;
    fields.reserve(record.size());
    for (size_t i = 0; i < record.size(); ++i) {
        fields.emplace_back(util::text::trim(record[i]));
    }
    return fields;
}

}  // namespace quillbrook::data
