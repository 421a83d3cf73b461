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

void pseudonymize(data::responses::Table& table, std::string_view salt) {
    using data::responses::Identity;
    std::vector<std::string> students;
    std::vector<Identity> identities;
    std::unordered_map<std::string, uint32_t> student_of;        // pseudonym -> its place in `students`
    std::map<std::optional<std::string>, uint32_t> identity_of;  // section -> its place in `identities`
    std::unordered_map<std::string, std::string> keys;           // identifier -> pseudonym
    // The new student and identity of each student and identity the rows pair, found once per pair.
    std::map<std::pair<uint32_t, uint32_t>, std::pair<uint32_t, uint32_t>> renamed;
    auto rename = [&](uint32_t student, uint32_t identity) {
        const Identity& who = table.identities[identity];
        const std::string& identifier = who.sid ? *who.sid : who.email ? *who.email : table.students[student];
        auto known = keys.find(identifier);
        if (known == keys.end()) {
            known = keys.emplace(identifier, util::hash::pseudonym(salt, identifier, 12)).first;
        }
        auto [named, added] = student_of.try_emplace(known->second, static_cast<uint32_t>(students.size()));
        if (added) {
            students.push_back(known->second);
        }
        auto [kept, new_identity] = identity_of.try_emplace(who.section, static_cast<uint32_t>(identities.size()));
        if (new_identity) {
            identities.push_back(Identity{std::nullopt, std::nullopt, std::nullopt, who.section});
        }
        return std::pair<uint32_t, uint32_t>{named->second, kept->second};
    };
    auto& rows = table.rows;
    std::optional<std::pair<uint32_t, uint32_t>> last;
    std::pair<uint32_t, uint32_t> last_renamed;
    for (size_t i = 0; i < table.size(); ++i) {
        const std::pair<uint32_t, uint32_t> pair{rows.student[i], rows.identity[i]};
        if (pair != last) {
            auto found = renamed.find(pair);
            if (found == renamed.end()) {
                found = renamed.emplace(pair, rename(pair.first, pair.second)).first;
            }
            last = pair;
            last_renamed = found->second;
        }
        rows.student[i] = last_renamed.first;
        rows.identity[i] = last_renamed.second;
    }
    table.students = std::move(students);
    table.identities = std::move(identities);
}

}  // namespace quillbrook::helpers
