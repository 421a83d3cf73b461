// The response store: naming, listing, writing per administration, and reading back.
#include "data/store.h"

#include <algorithm>
#include <map>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "data/store_csv.h"
#include "data/store_missing.h"
#include "data/store_parquet.h"
#include "platform/file.h"

namespace quillbrook::data::store {

using responses::Table;
using responses::TableBuilder;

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

// The smallest administration id of a table's rows (of one assessment, when given), if any: its
// sittings are those of its rows, or of rows it held before a selection.
std::optional<std::string> smallest_administration(const Table& table, std::optional<std::string_view> assessment) {
    std::vector<char> used(table.sittings.size(), 0);
    for (uint32_t sitting : table.rows.sitting) {
        used[sitting] = 1;
    }
    const std::string* smallest = nullptr;
    for (size_t s = 0; s < table.sittings.size(); ++s) {
        const responses::Sitting& sitting = table.sittings[s];
        if (used[s] != 0 && (!assessment || sitting.assessment_id == *assessment) &&
            (smallest == nullptr || sitting.administration_id < *smallest)) {
            smallest = &sitting.administration_id;
        }
    }
    return smallest ? std::optional<std::string>(*smallest) : std::nullopt;
}

// An empty table that holds the fields `like` holds.
Table empty_like(const Table& like) {
    Table out;
    out.rows.held = like.rows.held;
    return out;
}

// The rows of a table whose sitting passes `keep`, the table itself when all do.
template <class Keep>
Table select_rows(Table&& table, Keep&& keep) {
    std::vector<char> kept(table.sittings.size(), 0);
    bool all = true;
    for (size_t s = 0; s < table.sittings.size(); ++s) {
        kept[s] = keep(table.sittings[s]) ? 1 : 0;
    }
    for (uint32_t sitting : table.rows.sitting) {
        all = all && kept[sitting] != 0;
    }
    if (all) {
        return std::move(table);
    }
    std::vector<uint32_t> rows;
    for (uint32_t i = 0; i < table.size(); ++i) {
        if (kept[table.rows.sitting[i]] != 0) {
            rows.push_back(i);
        }
    }
    TableBuilder builder(empty_like(table));
    builder.absorb(table, rows);
    Table out = builder.finish();
    out.warnings = std::move(table.warnings);
    return out;
}

// Collects the tables of the files read into one table, in order.
struct TableJoin {
    std::vector<Table> tables;
    std::vector<std::string> warnings;
    void add(Table&& table) {
        warnings.insert(warnings.end(), std::make_move_iterator(table.warnings.begin()),
                        std::make_move_iterator(table.warnings.end()));
        table.warnings.clear();
        tables.push_back(std::move(table));
    }
    void warn(std::string warning) { warnings.push_back(std::move(warning)); }
    Table finish() {
        Table out;
        if (tables.size() == 1) {
            out = std::move(tables.front());
        } else if (!tables.empty()) {
            TableBuilder builder(empty_like(tables.front()));
            for (const Table& table : tables) {
                builder.absorb(table);
            }
            out = builder.finish();
        }
        out.warnings = std::move(warnings);
        return out;
    }
};

// How often a reader lists the store again when a file it listed was gone when it came to read it
// (an ingest that replaced a file with one of the other form); then such files are left out.
constexpr int kListings = 3;

// Whether a file that failed to read was removed after it was listed: a file that is still there
// (a dangling link included) but cannot be read is reported.
bool vanished(const fs::path& path) {
    return !platform::file::entry_exists(path);
}

// The files of one listing read (see read_files); none when a file was removed after the listing
// and this is not the `last` listing.
template <class Join, class Read>
Result<std::optional<Table>> read_listed(const std::vector<fs::path>& files, std::optional<std::string_view> assessment,
                                         Read& read_one, bool last) {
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
    using Set = typename decltype(read_one(files.front()))::value_type;
    std::vector<std::optional<Result<Set>>> read(files.size());
    std::vector<char> gone(files.size(), 0);
    for (size_t i = 0; i < files.size(); ++i) {
        if (twin_of(i)) {
            continue;
        }
        read[i] = read_one(files[i]);
        if (!*read[i]) {
            if (store_missing::is_missing(read[i]->error())) {
                return fail(read[i]->error());
            }
            if (vanished(files[i])) {
                if (!last) {
                    return std::optional<Table>();
                }
                gone[i] = 1;
            }
        }
    }
    Join all;
    for (size_t i = 0; i < files.size(); ++i) {
        if (const std::optional<size_t> twin = twin_of(i)) {
            if (gone[*twin] != 0) {
                continue;  // the Parquet file went and its twin was not read: both left out
            }
            const Result<Set>& parquet = *read[*twin];
            std::optional<std::string> administration =
                parquet ? smallest_administration(*parquet, assessment) : std::nullopt;
            if (parquet && assessment && !administration) {
                continue;  // a twin of another assessment's administration
            }
            all.warn(twin_note(files[i], files[*twin], administration.value_or(stem_of(files[*twin]))));
            continue;
        }
        if (gone[i] != 0) {
            continue;
        }
        Result<Set>& set = *read[i];
        if (!set) {
            all.warn(fmt::format("skipping {}: {}", shown(files[i]), set.error().message()));
            continue;
        }
        all.add(std::move(*set));
        read[i].reset();
    }
    return std::optional<Table>(all.finish());
}

// Reads the whole store: every file once, in listing order. A CSV file with a Parquet twin is not read; in its place
// stands the twin note (for `assessment`, only when the Parquet file holds it or could not be read). A file that
// lacks a value every response needs fails the read; another that cannot be read is skipped with a warning. When a
// listed file was removed before it was read, the store is listed and read again, so that what replaced it is read.
template <class Join, class Read>
Result<Table> read_files(const Store& store, std::optional<std::string_view> assessment, Read&& read_one) {
    for (int listing = 1;; ++listing) {
        QB_TRY_ASSIGN(files, store.files());
        QB_TRY_ASSIGN(read, read_listed<Join>(files, assessment, read_one, listing == kListings));
        if (read) {
            return std::move(*read);
        }
    }
}

// The rows of one administration, from its Parquet file, else its CSV file (see read_table).
template <class Read>
auto read_one_administration(const Store& store, std::string_view administration_id, Read&& read_one)
    -> decltype(read_one(fs::path())) {
    const std::string stem = sanitize(administration_id);
    const fs::path parquet = store.root / (stem + ".parquet");
    const fs::path csv_file = store.root / (stem + ".csv");
    const auto exists = [](const fs::path& path) {
        std::error_code ec;
        (void)fs::status(path, ec);
        return !ec;
    };
    // A file removed between its finding and its reading was replaced by an ingest with the other
    // form's file: the candidates are looked for again.
    for (int listing = 1; listing <= kListings; ++listing) {
        bool replaced = false;
        for (const fs::path& path : {parquet, csv_file}) {
            if (!exists(path)) {
                continue;
            }
            auto read = read_one(path);
            if (!read && vanished(path)) {
                replaced = true;
                break;
            }
            QB_TRY_ASSIGN(set, std::move(read));
            if (path == parquet && exists(csv_file)) {
                set.warnings.push_back(twin_note(csv_file, parquet, administration_id));
            }
            // Another id with the same stem may own the file: only exact matches are this one's.
            const size_t held = set.size();
            set = select_rows(std::move(set), [&](const responses::Sitting& sitting) {
                return sitting.administration_id == administration_id;
            });
            if (held > 0 && set.size() == 0) {
                break;
            }
            return set;
        }
        if (!replaced) {
            break;
        }
    }
    return fail(Error::other(fmt::format("no stored responses for `{}` in {}", administration_id, shown(store.root))));
}

// One store file into a table, every row or those `keep` accepts.
Result<Table> read_file_table(const fs::path& path, const RowFilter* keep, responses::Fields fields) {
    const std::string ext = extension_of(path);
    Table table;
    if (ext == "csv") {
        QB_TRY_ASSIGN(read, store_csv::read_table(path, keep, fields));
        table = std::move(read);
    } else if (ext == "parquet") {
        Table start;
        start.rows.held = fields;
        responses::TableBuilder builder(std::move(start));
        QB_TRY(store_parquet::read_table(path, builder, keep));
        table = builder.finish();
    } else {
        return fail(Error::other(fmt::format("{} is not a response file; expected a .parquet or .csv", shown(path))));
    }
    // A filter that kept no row leaves no values to hold either (an export ingested again).
    if (keep != nullptr && table.empty()) {
        Table none = empty_like(table);
        none.warnings = std::move(table.warnings);
        return none;
    }
    return table;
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
    QB_TRY(platform::file::ensure_directory(directory));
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

Result<Table> read_table(const Store& store, std::string_view administration_id, responses::Fields fields) {
    return read_one_administration(store, administration_id,
                                   [&](const fs::path& path) { return read_file_table(path, nullptr, fields); });
}

Result<Table> read_all_table(const Store& store, responses::Fields fields) {
    return read_files<TableJoin>(store, std::nullopt,
                                 [&](const fs::path& path) { return read_file_table(path, nullptr, fields); });
}

Result<Table> read_assessment_table(const Store& store, std::string_view assessment_id, responses::Fields fields) {
    QB_TRY_ASSIGN(table, read_files<TableJoin>(store, assessment_id, [&](const fs::path& path) {
                      return read_file_table(path, nullptr, fields);
                  }));
    return select_rows(std::move(table),
                       [&](const responses::Sitting& sitting) { return sitting.assessment_id == assessment_id; });
}

std::string twin_note(const fs::path& csv, const fs::path& parquet, std::string_view administration) {
    return fmt::format("{} and {} both hold responses of `{}`; reading {} only", shown(csv), shown(parquet),
                       administration, shown(parquet));
}

Result<Table> read_path_table(const fs::path& path, const RowFilter& keep) {
    return read_file_table(path, keep ? &keep : nullptr, responses::Fields{});
}

void retain_rows(Table& table, size_t first, std::span<const uint8_t> kept) {
    Table::Rows& rows = table.rows;
    size_t to = first;
    for (size_t k = 0; k < kept.size(); ++k) {
        if (kept[k] == 0) {
            continue;
        }
        const size_t from = first + k;
        if (from != to) {
            rows.each([&](auto& column) { column[to] = column[from]; });
        }
        ++to;
    }
    table.resize(to);
}

namespace {

Result<std::optional<Summaries>> summarize_listed(const std::vector<fs::path>& paths, bool last) {
    Summaries out;
    for (const fs::path& path : paths) {
        // Counted as the values stream past: the listing never holds a file's rows.
        store_tally::Tally tally;
        const std::string ext = extension_of(path);
        const Status counted = ext == "csv" ? store_csv::tally(path, tally) : store_parquet::tally(path, tally);
        if (!counted) {
            if (vanished(path)) {
                if (!last) {
                    return std::optional<Summaries>();
                }
                continue;
            }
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
    return std::optional<Summaries>(std::move(out));
}

}  // namespace

Result<Summaries> summarize(const Store& store) {
    // A file removed between the listing and its reading was replaced by an ingest: the store is
    // listed again, and the last time such a file is left out.
    for (int listing = 1;; ++listing) {
        QB_TRY_ASSIGN(paths, store.files());
        QB_TRY_ASSIGN(summaries, summarize_listed(paths, listing == kListings));
        if (summaries) {
            return std::move(*summaries);
        }
    }
}

}  // namespace quillbrook::data::store
