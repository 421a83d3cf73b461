// Writing the response store: one read-modify-write per administration under the store's lock.
// The stored responses are merged with the new ones so that an ingest never deletes another form or
// sitting, and never leaves two responses of one student to one question.
#include <algorithm>
#include <map>
#include <set>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "data/store.h"
#include "data/store_csv.h"
#include "data/store_parquet.h"
#include "platform/dir_lock.h"
#include "platform/file.h"

namespace quillbrook::data::store {

using responses::Response;
using responses::ResponseSet;

namespace {

namespace fs = std::filesystem;

std::string shown(const fs::path& path) {
    return error::display_path(path);
}

// A sitting group: the form label and the date of an ingest, as stored texts (empty when absent).
using Group = std::pair<std::string, std::string>;

Group group_of(const Response& r) {
    return {r.form.value_or(""), r.date ? r.date->to_string() : ""};
}

// One response per student and question: the key a newer ingest replaces.
using Answer = std::pair<std::string_view, uint32_t>;

Answer answer_of(const Response& r) {
    return {r.student_key, r.item_number};
}

// The stored rows of one administration, from its file in either form. Both may exist (a write of
// the other form that ended before removing its twin, or a copy made by hand): then the newer file
// comes first, and a row of the older one whose student and question the newer one has is a copy
// left behind and dropped. A file that cannot be read, or that holds another administration, is
// not replaced.
Result<std::vector<Response>> stored_rows(const std::vector<fs::path>& paths, std::string_view id) {
    struct Stored {
        fs::file_time_type modified;
        std::vector<Response> rows;
    };
    std::vector<Stored> files;
    for (const fs::path& path : paths) {
        std::error_code missing;
        (void)fs::status(path, missing);  // a dangling link holds nothing yet
        if (missing) {
            continue;
        }
        auto existing = read_path(path);
        if (!existing) {
            return fail(Error::other(
                fmt::format("{} cannot be read, so it is not replaced: {}", shown(path), existing.error().message())));
        }
        for (const Response& r : existing->responses) {
            if (r.administration_id != id) {
                return fail(Error::other(
                    fmt::format("{} holds the responses of `{}`; `{}` has the same file name, so it is not written",
                                shown(path), r.administration_id, id)));
            }
        }
        std::error_code ec;
        files.push_back(Stored{fs::last_write_time(path, ec), std::move(existing->responses)});
    }
    std::ranges::stable_sort(files, std::greater{}, &Stored::modified);
    std::vector<Response> rows;
    std::set<std::pair<std::string, uint32_t>> earlier;
    for (Stored& file : files) {
        std::set<std::pair<std::string, uint32_t>> here;
        for (Response& r : file.rows) {
            if (earlier.contains({r.student_key, r.item_number})) {
                continue;
            }
            here.emplace(r.student_key, r.item_number);
            rows.push_back(std::move(r));
        }
        earlier.merge(here);
    }
    return rows;
}

// The store lies in the course directory: a link at a store file may not lead out of it.
fs::path course_of(const fs::path& root) {
    const fs::path parent = root.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

}  // namespace

Result<std::vector<Written>> Store::write(const ResponseSet& set) const {
    std::map<std::string_view, std::vector<const Response*>> by_administration;
    for (const Response& r : set.responses) {
        by_administration[r.administration_id].push_back(&r);
    }
    if (by_administration.empty()) {
        return std::vector<Written>{};
    }
    QB_TRY(platform::file::ensure_directory(root));
    // Held until every file is written and every twin removed, so that of two ingests started
    // together the second reads what the first wrote.
    QB_TRY_ASSIGN(lock, platform::dir_lock::exclusive(root, lock_wait));
    if (!lock) {
        return fail(Error::other(fmt::format(
            "the response store {} is busy: another quillbrook process is writing to it; try again", shown(root))));
    }
    const platform::file::Options options{.within = course_of(root), .batch = nullptr};

    std::vector<Written> written;
    for (const auto& [id, incoming] : by_administration) {
        Written out;
        out.path = path_for(id);
        fs::path twin = out.path;
        twin.replace_extension(csv ? ".parquet" : ".csv");
        QB_TRY_ASSIGN(stored, stored_rows({out.path, twin}, id));

        std::set<Group> groups;
        std::set<Answer> answered;
        for (const Response* r : incoming) {
            groups.insert(group_of(*r));
            answered.insert(answer_of(*r));
        }
        struct Lost {
            size_t rows = 0;
            std::set<std::string_view> students;
        };
        std::map<Group, Lost> lost;  // rows of other sitting groups that a new response replaces
        std::vector<const Response*> kept;
        for (const Response& r : stored) {
            Group group = group_of(r);
            if (groups.contains(group)) {
                continue;  // the same form and sitting, ingested again
            }
            if (answered.contains(answer_of(r))) {
                Lost& of = lost[std::move(group)];
                ++of.rows;
                of.students.insert(r.student_key);
                continue;
            }
            kept.push_back(&r);
        }
        for (const auto& [group, of] : lost) {
            out.replaced.push_back(
                fmt::format("replaced {} stored response(s) of {} student(s) from an earlier ingest ({}, {})", of.rows,
                            of.students.size(), group.first.empty() ? "no form" : group.first,
                            group.second.empty() ? "no date" : group.second));
        }

        // Each response goes straight into the file's form; the texts its conversion builds share
        // one scratch.
        store_columns::Scratch scratch;
        const auto each = [&](auto&& add) {
            for (const Response* r : kept) {
                add(store_columns::ResponseValues{*r, scratch});
            }
            for (const Response* r : incoming) {
                add(store_columns::ResponseValues{*r, scratch});
            }
        };
        if (csv) {
            std::string text;
            text.reserve((kept.size() + incoming.size()) * 200);
            store_csv::append_header(text);
            each([&](const store_columns::ResponseValues& row) { store_csv::append_record(text, row); });
            QB_TRY(platform::file::write(out.path, text, options));
        } else {
            store_parquet::BatchBuilder builder = store_parquet::batch_builder(kept.size() + incoming.size());
            each([&](const store_columns::ResponseValues& row) { store_parquet::append(builder, row); });
            QB_TRY_ASSIGN(batch, store_parquet::finish(std::move(builder)));
            QB_TRY(store_parquet::write_batch(out.path, batch, options));
        }
        // Only once the new file holds its rows: a crash before this leaves two files whose new
        // one holds everything, which readers report.
        if (platform::file::entry_exists(twin)) {
            QB_TRY(platform::file::remove(twin));
            out.removed = twin;
        }
        written.push_back(std::move(out));
    }
    return written;
}

}  // namespace quillbrook::data::store
