// The two routines of the ingest command: the administration context and the salt file.
#include <algorithm>

#include <fmt/format.h>

#include "helpers.h"
#include "platform/file.h"
#include "util/date.h"

namespace quillbrook::helpers {

Result<data::gradescope::Context> context(const model::catalog::Catalog& catalog,
                                          const model::assessment::AssessmentFile& record,
                                          const cli::IngestCommon& options) {
    data::gradescope::Context out;
    if (options.date) {
        QB_TRY_ASSIGN(date, util::date::Date::from_str(*options.date));
        out.date = date;
    } else {
        out.date = record.assessment.date;
    }
    out.course = catalog.course.course.code;
    out.term = model::assessment::term_of(record.assessment, catalog.course.course.term);
    out.assessment_id = record.assessment.id;
    out.form = options.form;
    return out;
}

Result<std::string> read_salt(const std::optional<std::filesystem::path>& path) {
    if (!path) {
        return fail(Error::usage(
            "--pseudonymize needs --salt-file. Generate one with `openssl rand -hex 32 > ~/.quillbrook-salt` and "
            "keep it OUT of the course repository: without a secret key, hashed student ids can be reversed by "
            "brute force in under a second"));
    }
    QB_TRY_ASSIGN(bytes, platform::file::read(*path));
    std::erase_if(bytes, [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; });
    if (bytes.size() < 16) {
        return fail(Error::usage(fmt::format("the salt in {} is only {} byte(s); use at least 16",
                                             error::display_path(*path), bytes.size())));
    }
    return bytes;
}

}  // namespace quillbrook::helpers
