// What the ingest command takes from its options: the sitting of the ingest and the salt file.
#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "commands/ingest_input.h"
#include "platform/file.h"
#include "util/date.h"

namespace quillbrook::commands::ingest_input {

// The option's date is parsed before the sitting is built, so a malformed --date ends the call
// with its error and no sitting is returned.
Result<data::responses::Sitting> sitting(const model::catalog::Catalog& catalog,
                                         const model::assessment::AssessmentFile& record,
                                         const cli::IngestCommon& options) {
    std::optional<util::date::Date> date = record.assessment.date;
    // A given option wins even over a date in the record. With neither set, `date` stays nullopt
    // and the sitting carries none.
    if (options.date) {
        QB_TRY_ASSIGN(given, util::date::Date::from_str(*options.date));
        date = given;
    }
    return data::responses::sitting_of(catalog.course.course.code,
                                       model::assessment::term_of(record.assessment, catalog.course.course.term),
                                       record.assessment.id, date, options.form);
}

Result<std::string> read_salt(const std::optional<std::filesystem::path>& path) {
    if (!path) {
        return fail(Error::usage(
            "--pseudonymize needs --salt-file. Generate one with `openssl rand -hex 32 > ~/.quillbrook-salt` and "
            "keep it OUT of the course repository: without a secret key, hashed student ids can be reversed by "
            "brute force in under a second"));
    }
    QB_TRY_ASSIGN(bytes, platform::file::read(*path));
    // Blanks inside the text go too, so a final newline or a wrapped line doesn't change the
    // pseudonyms. The vertical tab is kept, though std::isspace would count it as white space.
    std::erase_if(bytes, [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; });
    // Counted after the removal: 15 letters and a newline are 16 bytes on disk but are refused as
    // 15.
    if (bytes.size() < 16) {
        return fail(Error::usage(fmt::format("the salt in {} is only {} byte(s); use at least 16",
                                             error::display_path(*path), bytes.size())));
    }
    return bytes;
}

}  // namespace quillbrook::commands::ingest_input
