// A bank file of the course's `banks` directory: the bank's identity and scope, the defaults it
// supplies to items that leave them out, and its items. Reading never applies the defaults;
// `apply_defaults` does so in memory for the catalog, so no file is ever written with defaults
// copied into its items. `validate` lists every problem of a bank, against the course file when
// one is given, in a fixed order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "error.h"
#include "model/item.h"
#include "platform/yaml/fwd.h"
#include "util/date.h"

namespace quillbrook::model::course {
struct CourseFile;
}

namespace quillbrook::model::bank {

using platform::yaml::Ctx;
using platform::yaml::Node;
using platform::yaml::Out;
using platform::yaml::Parsed;

// What the bank is meant to cover; lectures and objectives are checked against the course file.
struct Scope {
    std::vector<std::string> lectures;
    std::vector<std::string> learning_objectives;
    std::vector<std::string> units;
    std::vector<std::string> topics;

    static Parsed<Scope> deserialize(const Node& node, const Ctx& at);
    Out serialize() const;
    bool operator==(const Scope&) const = default;
};

// The bank's identity, under `bank`.
struct BankMeta {
    std::string id;
    std::string title;
    std::optional<std::string> description;
    Scope scope;
    std::optional<std::string> maintainer;
    std::optional<util::date::Date> created;
    std::optional<util::date::Date> updated;

    static Parsed<BankMeta> deserialize(const Node& node, const Ctx& at);
    Out serialize() const;
    bool operator==(const BankMeta&) const = default;
};

// Values the bank supplies to items that leave them out. `options_per_item` is never copied into
// items; validation compares each item's option count with it.
struct BankDefaults {
    std::optional<std::string> author;
    std::optional<double> points;
    std::optional<uint64_t> options_per_item;
    std::vector<std::string> topics;
    std::vector<std::string> lectures;

    static Parsed<BankDefaults> deserialize(const Node& node, const Ctx& at);
    Out serialize() const;
    bool operator==(const BankDefaults&) const = default;
};

struct BankFile {
    std::string schema_version = "1.0";
    BankMeta bank;
    BankDefaults defaults;
    std::vector<item::Item> items;

    // The whole document; a top level that is not a mapping expects "struct BankFile".
    static Parsed<BankFile> deserialize(const Node& node, const Ctx& at);
    // Always writes `schema_version`, `bank` (with `scope`), `defaults` and `items`.
    Out serialize() const;
    bool operator==(const BankFile&) const = default;

    // Reads a bank file without applying its defaults. Errors: ReadWrite, Yaml.
    static Result<BankFile> load(const std::filesystem::path& path);
    // Writes the bank as it is (no defaults are copied in). Errors: ReadWrite, Other.
    quillbrook::Status save(const std::filesystem::path& path) const;

    // A new bank: schema "1.0", the given id and title, created and updated `today`, no defaults,
    // no items.
    static BankFile skeleton(std::string id, std::string title, util::date::Date today);

    // Fills each item's unset author and points from the defaults, appends missing default
    // topics, and gives an item without sources one source per default lecture. Idempotent.
    void apply_defaults();

    // Problem texts in their fixed order: the bank's own, then each item's prefixed "{id}: ".
    // With `course` null the checks against the course file are left out.
    std::vector<std::string> validate(const course::CourseFile* course) const;
};

// The check of BankFile::validate over a bank's parts, for callers that keep the items elsewhere
// (the catalog holds them in its pool): the same texts in the same order.
std::vector<std::string> validate(const BankMeta& bank, const BankDefaults& defaults,
                                  const std::vector<const item::Item*>& items, const course::CourseFile* course);

}  // namespace quillbrook::model::bank
