// Read-only queries on an item: the content fingerprint that records and calibration blocks
// store to detect later edits, the display title of exports, the option look-up by letter and
// the keyed options. Every step of the fingerprint is fixed, since stored values are compared
// with fresh ones across runs and program versions.
#include <algorithm>
#include <cstdint>
#include <string>

#include "model/item.h"
#include "util/text.h"

namespace quillbrook::model::item {

namespace {

constexpr uint64_t fnv_offset_basis = 14695981039346656037ULL;
constexpr uint64_t fnv_prime = 1099511628211ULL;
constexpr unsigned char part_separator = 0x1F;

// Ids compared as unsigned bytes (a prefix first).
bool id_less(const Choice* a, const Choice* b) {
    return a->id < b->id;
}

}  // namespace

std::string fnv1a_parts(const std::vector<std::string_view>& parts) {
    uint64_t hash = fnv_offset_basis;
    auto feed = [&hash](unsigned char byte) {
        hash ^= byte;
        hash *= fnv_prime;
    };
    for (std::string_view part : parts) {
        for (char c : part) {
            feed(static_cast<unsigned char>(c));
        }
        feed(part_separator);
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string out(16, '0');
    for (int i = 15; i >= 0; --i) {
        out[static_cast<size_t>(i)] = digits[hash & 0xF];
        hash >>= 4;
    }
    return out;
}

std::string Item::fingerprint() const {
    // Sort references, never the item's own list: file order of options must not matter.
    std::vector<const Choice*> ordered;
    ordered.reserve(options.size());
    for (const Choice& c : options) {
        ordered.push_back(&c);
    }
    std::stable_sort(ordered.begin(), ordered.end(), id_less);

    std::vector<std::string> owned;
    owned.reserve(ordered.size() + 1);
    for (const Choice* c : ordered) {
        std::string part = c->id;
        part += c->correct ? "|1|" : "|0|";
        part += util::text::trim(c->text);
        owned.push_back(std::move(part));
    }
    if (stimulus) {
        owned.push_back("stimulus:" + *stimulus);
    }

    std::vector<std::string_view> parts;
    parts.reserve(owned.size() + 1);
    parts.push_back(util::text::trim(stem));
    for (const std::string& p : owned) {
        parts.push_back(p);
    }
    return fnv1a_parts(parts);
}

std::string short_title(std::string_view text) {
    // Collapse every run of Unicode white space to one space and drop it at both ends.
    std::u32string chars = util::text::decode(text);
    std::u32string collapsed;
    collapsed.reserve(chars.size());
    bool pending_space = false;
    for (char32_t c : chars) {
        if (util::text::is_white_space(c)) {
            pending_space = !collapsed.empty();
            continue;
        }
        if (pending_space) {
            collapsed.push_back(U' ');
            pending_space = false;
        }
        collapsed.push_back(c);
    }
    if (collapsed.size() > 60) {
        collapsed.resize(57);
        collapsed += U"...";
    }
    return util::text::encode(collapsed);
}

bool Item::has_title() const {
    return title && !util::text::trim(*title).empty();
}

std::string Item::display_title() const {
    return has_title() ? std::string(util::text::trim(*title)) : short_title(stem);
}

const Choice* Item::option(std::string_view wanted) const {
    for (const Choice& c : options) {
        if (util::text::equal_ignoring_ascii_case(c.id, wanted)) {
            return &c;
        }
    }
    return nullptr;
}

std::vector<std::string> Item::keyed_ids() const {
    std::vector<std::string> out;
    for (const Choice& c : options) {
        if (c.correct) {
            out.push_back(c.id);
        }
    }
    return out;
}

std::vector<size_t> Item::keyed_indices() const {
    std::vector<size_t> out;
    for (size_t i = 0; i < options.size(); ++i) {
        if (options[i].correct) {
            out.push_back(i);
        }
    }
    return out;
}

}  // namespace quillbrook::model::item
