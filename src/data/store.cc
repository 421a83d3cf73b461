// The response store: naming, listing, writing per administration, and reading back.
#include "data/store.h"

#include <algorithm>
#include <map>
#include <set>
#include <system_error>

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

// The smallest administration id of the responses (of one assessment, when given), if any.
std::optional<std::string> smallest_administration(const ResponseSet& set, std::optional<std::string_view> assessment) {
    const std::string* smallest = nullptr;
    for (const Response& r : set.responses) {
        if ((!assessment || r.assessment_id == *assessment) &&
            (smallest == nullptr || r.administration_id < *smallest)) {
            smallest = &r.administration_id;
        }
    }
    return smallest ? std::optional<std::string>(*smallest) : std::nullopt;
}

// Reads the whole store: every file once, in listing order. A CSV file with a Parquet twin is not
// read; in its place stands the twin note (for `assessment`, only when the Parquet file holds it or
// could not be read).
ResponseSet read_files(const std::vector<fs::path>& files, std::optional<std::string_view> assessment) {
    std::map<std::string, size_t> parquet_at;  // stem -> index of its Parquet file
    for (size_t i = 0; i < files.size(); ++i) {
        if (extension_of(files[i]) == "parquet") {
            parquet_at.emplace(stem_of(files[i]), i);
        }
    }
    const auto twin_of = [&](size_t i) -> std::optional<size_t> {
        if (extension_of(files[i]) != "csv") {
            return std::nullopt;
        }
        const auto found = parquet_at.find(stem_of(files[i]));
        return found == parquet_at.end() ? std::nullopt : std::optional<size_t>(found->second);
    };
    // Read first, so that a note can name the administration of the Parquet file listed after it.
    std::vector<std::optional<Result<ResponseSet>>> read(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        if (!twin_of(i)) {
            read[i] = read_path(files[i]);
        }
    }
    ResponseSet all;
    for (size_t i = 0; i < files.size(); ++i) {
        if (const std::optional<size_t> twin = twin_of(i)) {
            const Result<ResponseSet>& parquet = *read[*twin];
            std::optional<std::string> administration =
                parquet ? smallest_administration(*parquet, assessment) : std::nullopt;
            if (parquet && assessment && !administration) {
                continue;  // a twin of another assessment's administration
            }
            all.warnings.push_back(twin_note(files[i], files[*twin], administration.value_or(stem_of(files[*twin]))));
            continue;
        }
        Result<ResponseSet>& set = *read[i];
        if (!set) {
            all.warnings.push_back(fmt::format("skipping {}: {}", shown(files[i]), set.error().message()));
            continue;
        }
        all.absorb(std::move(*set));
    }
    return all;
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
    Store store;
    store.root = directory;
    return store;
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

Result<ResponseSet> Store::read(std::string_view administration_id) const {
    const std::string stem = sanitize(administration_id);
    const fs::path parquet = root / (stem + ".parquet");
    const fs::path csv_file = root / (stem + ".csv");
    const auto exists = [](const fs::path& path) {
        std::error_code ec;
        (void)fs::status(path, ec);
        return !ec;
    };
    for (const fs::path& path : {parquet, csv_file}) {
        if (!exists(path)) {
            continue;
        }
        QB_TRY_ASSIGN(set, read_path(path));
        if (path == parquet && exists(csv_file)) {
            set.warnings.push_back(twin_note(csv_file, parquet, administration_id));
        }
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
    return read_files(paths, std::nullopt);
}

Result<ResponseSet> Store::read_assessment(std::string_view assessment_id) const {
    QB_TRY_ASSIGN(paths, files());
    ResponseSet set = read_files(paths, assessment_id);
    std::erase_if(set.responses, [&](const Response& r) { return r.assessment_id != assessment_id; });
    return set;
}

std::string twin_note(const fs::path& csv, const fs::path& parquet, std::string_view administration) {
    return fmt::format("{} and {} both hold responses of `{}`; reading {} only", shown(csv), shown(parquet),
                       administration, shown(parquet));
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
        // Counted as the values stream past: the listing never holds a file's rows.
        store_tally::Tally tally;
        const std::string ext = extension_of(path);
        const Status counted = ext == "csv" ? store_csv::tally(path, tally) : store_parquet::tally(path, tally);
        if (!counted) {
            out.warnings.push_back(fmt::format("skipping {}: {}", shown(path), counted.error().message()));
            continue;
        }
        StoredSummary summary;
        summary.path = path;
        summary.rows = tally.rows;
        summary.students = tally.students.size();
        summary.items = tally.items.size();
        summary.administration = tally.smallest_administration.value_or(error::display_path(stem_of(path)));
        out.files.push_back(std::move(summary));
    }
    return out;
}

}  // namespace quillbrook::data::store
