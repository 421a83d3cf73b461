// The response store: naming, listing, writing per administration, and reading back.
#include "data/store.h"

#include <algorithm>
#include <map>
#include <set>
#include <system_error>
#include <unordered_set>

#include <fmt/format.h>

#include "data/store_csv.h"
#include "data/store_parquet.h"
#include "platform/file.h"

namespace quillbrook::data::store {

using responses::Response;
using responses::ResponseSet;

namespace {

namespace fs = std::filesystem;

// The text after the last "." of a file name; none when the only "." starts the name.
std::string extension_of(const fs::path& path) {
    const std::string name = path.filename().string();
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) {
        return {};
    }
    return name.substr(dot + 1);
}

std::string stem_of(const fs::path& path) {
    const std::string name = path.filename().string();
    const size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string shown(const fs::path& path) {
    return error::display_path(path);
}

// Reads the whole store: every file once, a CSV file that has a Parquet twin left out.
ResponseSet read_files(const std::vector<fs::path>& files) {
    std::set<std::string> parquet_stems;
    for (const fs::path& path : files) {
        if (extension_of(path) == "parquet") {
            parquet_stems.insert(stem_of(path));
        }
    }
    ResponseSet all;
    for (const fs::path& path : files) {
        if (extension_of(path) == "csv" && parquet_stems.contains(stem_of(path))) {
            fs::path twin = path;
            twin.replace_extension(".parquet");
            all.warnings.push_back(
                fmt::format("skipping {}: {} holds the same administration", shown(path), shown(twin)));
            continue;
        }
        auto set = read_path(path);
        if (!set) {
            all.warnings.push_back(fmt::format("skipping {}: {}", shown(path), set.error().message()));
            continue;
        }
        all.absorb(std::move(*set));
    }
    return all;
}

// The rows an existing file keeps when `incoming` (one administration's responses) is written
// over it. Refuses a file that holds another administration or cannot be read.
Result<std::vector<Response>> kept_rows(const fs::path& path, std::string_view id,
                                        const std::vector<const Response*>& incoming) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) {
        return std::vector<Response>{};
    }
    auto existing = read_path(path);
    if (!existing) {
        return fail(Error::other(
            fmt::format("{} cannot be read, so it is not replaced: {}", shown(path), existing.error().message())));
    }
    for (const Response& r : existing->responses) {
        if (r.administration_id != id) {
            return fail(
                Error::other(fmt::format("{} holds the responses of `{}`; `{}` has the same file name, so it "
                                         "is not written",
                                         shown(path), r.administration_id, id)));
        }
    }
    std::set<std::optional<std::string>> forms;
    for (const Response* r : incoming) {
        forms.insert(r->form);
    }
    std::vector<Response> kept;
    for (Response& r : existing->responses) {
        if (!forms.contains(r.form)) {
            kept.push_back(std::move(r));
        }
    }
    return kept;
}

}  // namespace

std::string sanitize(std::string_view text) {
    std::string out;
    bool replaced = false;
    for (char c : text) {
        const bool keep =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (keep) {
            out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
            replaced = false;
            continue;
        }
        // Every byte of a multi-byte character lands here, so one character is one run.
        if (!replaced) {
            out += '_';
        }
        replaced = true;
    }
    const size_t first = out.find_first_not_of('_');
    if (first == std::string::npos) {
        return "responses";
    }
    out.erase(0, first);
    out.erase(out.find_last_not_of('_') + 1);
    return out;
}

Result<Store> Store::open(const fs::path& directory) {
    std::error_code ec;
    fs::create_directories(directory, ec);
    if (ec || !fs::is_directory(directory)) {
        return fail(Error::read_write(directory, error::SysError::from_errno(ec ? ec.value() : ENOTDIR)));
    }
    return Store{directory, false};
}

fs::path Store::path_for(std::string_view administration_id) const {
    return root / fmt::format("{}.{}", sanitize(administration_id), csv ? "csv" : "parquet");
}

Result<std::vector<fs::path>> Store::files() const {
    std::error_code ec;
    (void)fs::status(root, ec);
    if (ec) {
        return std::vector<fs::path>{};
    }
    fs::directory_iterator it(root, ec);
    if (ec) {
        return fail(Error::read_write(root, error::SysError::from_errno(ec.value())));
    }
    std::vector<fs::path> out;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) {
            break;
        }
        const fs::path& path = it->path();
        const std::string ext = extension_of(path);
        if (ext == "csv" || ext == "parquet") {
            out.push_back(path);
        }
    }
    std::ranges::sort(out, {}, [](const fs::path& p) { return p.filename().string(); });
    return out;
}

Result<std::vector<fs::path>> Store::write(const ResponseSet& set) const {
    std::map<std::string_view, std::vector<const Response*>> by_administration;
    for (const Response& r : set.responses) {
        by_administration[r.administration_id].push_back(&r);
    }
    std::vector<fs::path> written;
    for (const auto& [id, incoming] : by_administration) {
        const fs::path path = path_for(id);
        QB_TRY_ASSIGN(kept, kept_rows(path, id, incoming));
        // Each response goes straight into the file's form; the texts its conversion builds share
        // one scratch.
        store_columns::Scratch scratch;
        const auto each = [&](auto&& add) {
            for (const Response& r : kept) {
                add(store_columns::ResponseValues{r, scratch});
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
            QB_TRY(platform::file::write(path, text));
        } else {
            store_parquet::BatchBuilder builder = store_parquet::batch_builder(kept.size() + incoming.size());
            each([&](const store_columns::ResponseValues& row) { store_parquet::append(builder, row); });
            QB_TRY_ASSIGN(batch, store_parquet::finish(std::move(builder)));
            QB_TRY(store_parquet::write_batch(path, batch));
        }
        written.push_back(path);
    }
    return written;
}

Result<ResponseSet> Store::read(std::string_view administration_id) const {
    const std::string stem = sanitize(administration_id);
    const std::string_view own = csv ? "csv" : "parquet";
    for (std::string_view ext : {own, std::string_view("parquet"), std::string_view("csv")}) {
        const fs::path path = root / fmt::format("{}.{}", stem, ext);
        std::error_code ec;
        (void)fs::status(path, ec);
        if (ec) {
            continue;
        }
        QB_TRY_ASSIGN(set, read_path(path));
        // Another id with the same stem may own the file: only exact matches are this one's.
        const size_t held = set.responses.size();
        std::erase_if(set.responses, [&](const Response& r) { return r.administration_id != administration_id; });
        if (held > 0 && set.responses.empty()) {
            break;
        }
        return set;
    }
    return fail(Error::other(fmt::format("no stored responses for `{}` in {}", administration_id, shown(root))));
}

Result<ResponseSet> Store::read_all() const {
    QB_TRY_ASSIGN(paths, files());
    return read_files(paths);
}

Result<ResponseSet> Store::read_assessment(std::string_view assessment_id) const {
    QB_TRY_ASSIGN(set, read_all());
    std::erase_if(set.responses, [&](const Response& r) { return r.assessment_id != assessment_id; });
    return set;
}

Result<ResponseSet> read_path(const fs::path& path) {
    const std::string ext = extension_of(path);
    if (ext == "csv") {
        return store_csv::read(path);
    }
    if (ext == "parquet") {
        ResponseSet set;
        QB_TRY(store_parquet::read_responses(path, set.responses));
        return set;
    }
    return fail(Error::other(fmt::format("{} is not a response file; expected a .parquet or .csv", shown(path))));
}

Result<Summaries> summarize(const Store& store) {
    QB_TRY_ASSIGN(paths, store.files());
    Summaries out;
    for (const fs::path& path : paths) {
        auto set = read_path(path);
        if (!set) {
            out.warnings.push_back(fmt::format("skipping {}: {}", shown(path), set.error().message()));
            continue;
        }
        StoredSummary summary;
        summary.path = path;
        summary.rows = set->responses.size();
        std::unordered_set<std::string_view> students;
        std::unordered_set<uint32_t> items;
        const std::string* smallest = nullptr;
        for (const Response& r : set->responses) {
            students.insert(r.student_key);
            items.insert(r.item_number);
            if (smallest == nullptr || r.administration_id < *smallest) {
                smallest = &r.administration_id;
            }
        }
        summary.students = students.size();
        summary.items = items.size();
        summary.administration = smallest ? *smallest : error::display_path(stem_of(path));
        out.files.push_back(std::move(summary));
    }
    return out;
}

}  // namespace quillbrook::data::store
