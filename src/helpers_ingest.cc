// The routines of the ingest command: the administration context, the salt file and the
// pseudonyms of a table's students.
#include <algorithm>
#include <map>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "helpers.h"
#include "platform/file.h"
#include "util/date.h"
#include "util/hash.h"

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

std::string pseudonym(std::string_view salt, std::string_view key) {
    return util::hash::pseudonym(salt, key, 12);
}

void pseudonymize(data::responses::Table& table, std::string_view salt) {
    using data::responses::Identity;
    // Each student's key (their id, else their e-mail address, settled once per person by the
    // reader) is hashed once; two keys that hash alike, such as one address in two spellings
    // before it was folded, become one student.
    std::vector<std::string> students;
    std::unordered_map<std::string, uint32_t> student_of;  // pseudonym -> its place in `students`
    std::vector<uint32_t> renamed_student;
    renamed_student.reserve(table.students.size());
    for (const std::string& key : table.students) {
        std::string hashed = pseudonym(salt, key);
        auto [named, added] = student_of.try_emplace(hashed, static_cast<uint32_t>(students.size()));
        if (added) {
            students.push_back(std::move(hashed));
        }
        renamed_student.push_back(named->second);
    }
    // Identities keep only the section.
    std::vector<Identity> identities;
    std::map<std::optional<std::string>, uint32_t> identity_of;  // section -> its place in `identities`
    std::vector<uint32_t> renamed_identity;
    renamed_identity.reserve(table.identities.size());
    for (const Identity& who : table.identities) {
        auto [kept, added] = identity_of.try_emplace(who.section, static_cast<uint32_t>(identities.size()));
        if (added) {
            identities.push_back(Identity{std::nullopt, std::nullopt, std::nullopt, who.section});
        }
        renamed_identity.push_back(kept->second);
    }
    auto& rows = table.rows;
    for (size_t i = 0; i < table.size(); ++i) {
        rows.student[i] = renamed_student[rows.student[i]];
        rows.identity[i] = renamed_identity[rows.identity[i]];
    }
    table.students = std::move(students);
    table.identities = std::move(identities);
}

}  // namespace quillbrook::helpers
