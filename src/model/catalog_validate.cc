// Validation of the loaded course: the course file and every bank file (each checked whole, as the
// loader read it) with the image paths they name, and one assessment record against the pool
// (unknown items, items edited since the record was made, answer keys that changed).
#include <algorithm>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "model/asset_path.h"
#include "model/catalog.h"
#include "model/layout.h"
#include "util/text.h"
#include "util/yaml.h"

namespace quillbrook::model::catalog {

namespace {

// A key as a list of quoted letters: ["A", "C"]; quotes and backslashes escaped, control
// characters written as escapes, an empty key as [].
std::string key_text(const std::vector<std::string>& letters) {
    std::string out = "[";
    for (size_t i = 0; i < letters.size(); ++i) {
        if (i > 0) {
            out += ", ";
        }
        out += '"';
        // Decoding to code points first lets the range test below recognise U+0080 to U+009F,
        // which UTF-8 stores as two bytes and a bytewise test would confuse with the tail bytes of
        // ordinary letters.
        for (char32_t c : util::text::decode(letters[i])) {
            switch (c) {
                case U'"':
                    out += "\\\"";
                    break;
                case U'\\':
                    out += "\\\\";
                    break;
                case U'\n':
                    out += "\\n";
                    break;
                case U'\r':
                    out += "\\r";
                    break;
                case U'\t':
                    out += "\\t";
                    break;
                case U'\0':
                    out += "\\0";
                    break;
                default:
                    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
                        out += fmt::format("\\u{{{:x}}}", static_cast<uint32_t>(c));
                    } else {
                        out += util::text::encode(std::u32string_view(&c, 1));
                    }
            }
        }
        out += '"';
    }
    out += ']';
    return out;
}

// The image paths of an item that are not files inside the course, as "{item id}: image ...".
void item_image_problems(const std::filesystem::path& root, const item::Item& item, std::string_view file,
                         std::vector<std::string>& problems) {
    for (const item::Asset& asset : item.assets) {
        if (auto located = asset_path::locate(root, asset.path); !located) {
            problems.push_back(fmt::format("{}: {}: {}", file, item.id, located.error().message()));
        }
    }
}

}  // namespace

// Problems found in the content are returned as a list, in the order course, stimulus images,
// banks. An error result is kept for bank files that cannot be listed or loaded, so an empty list
// means every check ran and found nothing.
Result<std::vector<std::string>> Catalog::validate() const {
    std::vector<std::string> problems;
    for (const auto& text : course.validate()) {
        problems.push_back("course.yaml: " + text);
    }
    for (const auto& [id, stimulus] : course.stimuli) {
        if (!stimulus.asset) {
            continue;
        }
        if (auto located = asset_path::locate(root, *stimulus.asset); !located) {
            problems.push_back(fmt::format("course.yaml: stimulus `{}`: {}", id, located.error().message()));
        }
    }
    if (!sources.empty()) {
        // The loader kept every item of every bank file with its defaults applied, so the banks are
        // checked from memory rather than read and parsed a second time.
        std::vector<const item::Item*> items;
        for (const BankSource& source : sources) {
            items.clear();
            // Each source owns a contiguous run of entries: first 3 and count 2 selects entries[3]
            // and entries[4]. Reordering or erasing entries without updating the sources would
            // check items against the wrong bank. The pointers stay valid because nothing here
            // changes entries.
            for (size_t i = source.first; i < source.first + source.count; ++i) {
                items.push_back(&entries[i].item);
            }
            std::string name = file_name(source.path);
            for (const auto& text : bank::validate(banks.at(source.bank), source.defaults, items, &course)) {
                problems.push_back(fmt::format("{}: {}", name, text));
            }
            for (const item::Item* item : items) {
                item_image_problems(root, *item, name, problems);
            }
        }
        return problems;
    }
    // Reached when no bank source is recorded in memory, so the bank files are found under the
    // course root and loaded one by one.
    QB_TRY_ASSIGN(paths, util::yaml::list_yaml(layout::Layout{root}.banks()));
    for (const auto& path : paths) {
        QB_TRY_ASSIGN(bank_file, bank::BankFile::load(path));
        // Defaults go in before validation so that items are judged in the same state as in the
        // branch above, where they already carry them.
        bank_file.apply_defaults();
        std::string name = file_name(path);
        for (const auto& text : bank_file.validate(&course)) {
            problems.push_back(fmt::format("{}: {}", name, text));
        }
        for (const item::Item& item : bank_file.items) {
            item_image_problems(root, item, name, problems);
        }
    }
    return problems;
}

// Starts from the problems the record finds in itself, then compares each placement with the pool.
// An unknown item gets one message and skips the other checks, which need its entry.
std::vector<std::string> Catalog::validate_record(const assessment::AssessmentFile& record) const {
    std::vector<std::string> problems = record.validate();
    for (const auto& placement : record.items) {
        const Entry* entry = find(placement.item);
        if (entry == nullptr) {
            problems.push_back(fmt::format("question {}: unknown item `{}`", placement.number, placement.item));
            continue;
        }
        // A placement without a fingerprint is passed over, since there is nothing to compare the
        // item with.
        if (placement.fingerprint && *placement.fingerprint != entry->item.fingerprint()) {
            problems.push_back(
                fmt::format("question {} ({}): the item has been edited since this assessment; statistics from this "
                            "administration describe the older wording",
                            placement.number, placement.item));
        }
        if (!placement.key.empty()) {
            // The current key is sorted but the recorded one is compared as stored, so the record
            // must hold its letters in ascending order: a current C, A becomes A, C and equals a
            // recorded A, C.
            std::vector<std::string> current = entry->item.keyed_ids();
            std::sort(current.begin(), current.end());
            if (placement.key != current) {
                problems.push_back(
                    fmt::format("question {} ({}): the recorded key {} differs from the item's current key {}",
                                placement.number, placement.item, key_text(placement.key), key_text(current)));
            }
        }
    }
    return problems;
}

// Reports each unusable image path once, under the first placement that uses it, however many
// items share the stimulus or picture.
std::vector<std::string> Catalog::image_problems(const std::vector<assessment::Placement>& placements) const {
    std::vector<std::string> problems;
    // The views borrow the strings handed to check, so those strings must outlive the set; a
    // temporary would leave a dangling view behind.
    std::set<std::string_view> seen;
    const auto check = [&](const assessment::Placement& placement, const std::string& path) {
        // The path is recorded before it is looked up, so good and bad paths alike are located a
        // single time.
        if (!seen.insert(path).second) {
            return;
        }
        if (auto located = asset_path::locate(root, path); !located) {
            problems.push_back(
                fmt::format("question {} ({}): {}", placement.number, placement.item, located.error().message()));
        }
    };
    for (const assessment::Placement& placement : placements) {
        const Entry* entry = find(placement.item);
        // Unknown items are skipped silently here because validate_record reports them.
        if (entry == nullptr) {
            continue;
        }
        const item::Item& item = entry->item;
        if (item.stimulus) {
            // A stimulus id the course does not define, or a stimulus without an image, adds
            // nothing to the list.
            if (auto found = course.stimuli.find(*item.stimulus);
                found != course.stimuli.end() && found->second.asset) {
                check(placement, *found->second.asset);
            }
        }
        for (const item::Asset& asset : item.assets) {
            check(placement, asset.path);
        }
    }
    return problems;
}

std::string file_name(const std::filesystem::path& path) {
    std::string name = path.filename().string();
    // A path ending in a separator has an empty last component, and a name that is not UTF-8 could
    // not be placed in message text, so both become a question mark.
    if (name.empty() || !util::text::is_valid_utf8(name)) {
        return "?";
    }
    return name;
}

}  // namespace quillbrook::model::catalog
