// The catalog: loading the course and its bank files into one pool, look-ups by global id and by
// bare item id, and the small summaries of the pool and of a record's working time.
#include "model/catalog.h"

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "model/layout.h"
#include "util/yaml.h"

namespace quillbrook::model::catalog {

bool is_usable(const item::Item& item) {
    return item.status == taxonomy::Status::Approved && !item.retired.has_value();
}

Result<Catalog> Catalog::load(const std::filesystem::path& root) {
    QB_TRY_ASSIGN(course_file, course::load(layout::Layout{root}.course_file()));
    Catalog catalog;
    catalog.course = std::move(course_file);
    catalog.root = root;

    QB_TRY_ASSIGN(paths, util::yaml::list_yaml(layout::Layout{root}.banks()));
    std::vector<std::string> problems;
    // The file that declared each accepted bank id, for the duplicate-bank message.
    std::map<std::string, std::filesystem::path> declared_by;
    // The pool is reserved ahead from the bytes of the bank files still to come, at the items per
    // byte seen so far, rather than doubled on demand: a regrowth holds the old and the new array
    // of entries at once, and at a kilobyte an entry that was the largest part of the peak.
    std::vector<uintmax_t> sizes;
    uintmax_t bytes_left = 0;
    for (const auto& path : paths) {
        std::error_code error;
        const uintmax_t size = std::filesystem::file_size(path, error);
        sizes.push_back(error ? 0 : size);
        bytes_left += sizes.back();
    }
    uintmax_t bytes_seen = 0;
    size_t items_seen = 0;
    for (size_t file = 0; file < paths.size(); ++file) {
        const auto& path = paths[file];
        QB_TRY_ASSIGN(bank_file, bank::BankFile::load(path));
        bank_file.apply_defaults();
        bytes_seen += sizes[file];
        bytes_left -= std::min(bytes_left, sizes[file]);
        items_seen += bank_file.items.size();
        const size_t needed = catalog.entries.size() + bank_file.items.size();
        if (needed > catalog.entries.capacity() && bytes_seen > 0) {
            const double per_byte = static_cast<double>(items_seen) / static_cast<double>(bytes_seen);
            const auto expected = static_cast<size_t>(static_cast<double>(bytes_left) * per_byte * 1.0625);
            catalog.entries.reserve(needed + expected);
        }
        const std::string& bank_id = bank_file.bank.id;
        if (auto earlier = declared_by.find(bank_id); earlier != declared_by.end()) {
            problems.push_back(fmt::format("bank id `{}` is used by two files (`{}` and `{}`)", bank_id,
                                           error::display_path(earlier->second), error::display_path(path)));
            continue;
        }
        declared_by.emplace(bank_id, path);
        catalog.banks.emplace(bank_id, bank_file.bank);
        BankSource source{path, bank_id, bank_file.defaults, catalog.entries.size(), 0};
        for (size_t position = 0; position < bank_file.items.size(); ++position) {
            auto& item = bank_file.items[position];
            std::string global_id = fmt::format("{}::{}", bank_id, item.id);
            // One search of the index both finds a duplicate and places a new id.
            if (!catalog.index.try_emplace(global_id, catalog.entries.size()).second) {
                problems.push_back(fmt::format("duplicate global item id `{}`", global_id));
                continue;
            }
            catalog.entries.emplace_back(std::move(item), std::move(global_id), bank_id, path, position);
        }
        source.count = catalog.entries.size() - source.first;
        catalog.sources.push_back(std::move(source));
    }
    if (!problems.empty()) {
        return fail(Error::problems(std::move(problems)));
    }
    return catalog;
}

const Entry* Catalog::find(std::string_view global_id) const {
    auto it = index.find(global_id);
    if (it == index.end()) {
        return nullptr;
    }
    return &entries[it->second];
}

Result<const Entry*> Catalog::require(std::string_view global_id) const {
    if (const Entry* entry = find(global_id)) {
        return entry;
    }
    return fail(Error::unknown("item", std::string(global_id)));
}

Result<std::string> Catalog::resolve(std::string_view reference) const {
    if (auto it = index.find(reference); it != index.end()) {
        return it->first;
    }
    std::vector<const Entry*> matches;
    for (const auto& entry : entries) {
        if (entry.item.id == reference) {
            matches.push_back(&entry);
        }
    }
    if (matches.empty()) {
        return fail(Error::unknown("item", std::string(reference)));
    }
    if (matches.size() == 1) {
        return matches.front()->global_id;
    }
    std::string banks_text;
    for (size_t i = 0; i < matches.size(); ++i) {
        if (i > 0) {
            banks_text += ", ";
        }
        banks_text += matches[i]->bank;
    }
    return fail(Error::usage(
        fmt::format("`{}` is ambiguous; it exists in {}. Use the full `bank::item` form.", reference, banks_text)));
}

std::map<std::string, uint64_t> Catalog::topics() const {
    std::map<std::string, uint64_t> counts;
    for (const auto& entry : entries) {
        for (const auto& topic : entry.item.topics) {
            ++counts[topic];
        }
    }
    return counts;
}

std::map<CognitiveLevel, uint64_t> Catalog::level_counts() const {
    std::map<CognitiveLevel, uint64_t> counts;
    for (auto level : CognitiveLevel::all()) {
        counts[level] = 0;
    }
    for (const auto& entry : entries) {
        if (is_usable(entry.item) && !entry.item.bonus) {
            ++counts[entry.item.level];
        }
    }
    return counts;
}

std::map<taxonomy::Status, uint64_t> Catalog::status_counts() const {
    std::map<taxonomy::Status, uint64_t> counts;
    for (const auto& entry : entries) {
        ++counts[entry.item.status];
    }
    return counts;
}

double Catalog::estimated_minutes(const assessment::AssessmentFile& record) const {
    double seconds = 0.0;
    for (const auto& placement : record.items) {
        const Entry* entry = find(placement.item);
        if (entry == nullptr) {
            continue;
        }
        const auto& design = entry->item.design;
        if (design && design->expected_time_seconds) {
            seconds += *design->expected_time_seconds;
        } else {
            seconds += default_seconds[entry->item.level.index];
        }
    }
    return seconds / 60.0;
}

}  // namespace quillbrook::model::catalog
