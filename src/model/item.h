// The item of a bank and everything that hangs on it: the answer options, the images, where the
// material was taught, the author's design expectations, the review, the version history, the
// retirement and the calibration block of observed statistics. Each record has a YAML reader
// (`deserialize`) and writer (`serialize`) that keep the keys in declared order and leave out
// what is absent; the item also answers its content fingerprint, display title, option look-up
// and keyed options. Content rules (letters, keying, ranges, references) are checked by bank
// validation, not here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/irt_model.h"
#include "model/taxonomy.h"
#include "platform/yaml/fwd.h"
#include "util/date.h"

namespace quillbrook::model::item {

using platform::yaml::Ctx;
using platform::yaml::Node;
using platform::yaml::Out;
using platform::yaml::Parsed;

// An image of an item; `path` is relative to the course directory and kept as written.
struct Asset {
    std::string path;
    std::optional<std::string> alt;
    std::optional<std::string> caption;

    static Parsed<Asset> deserialize(const Node& node, const Ctx& at);
    Out serialize() const;
    bool operator==(const Asset&) const = default;
};

// Where the material that the item tests was taught.
struct Source {
    std::string lecture;
    std::vector<uint32_t> slides;
    std::vector<std::string> readings;
    std::optional<uint32_t> recording_seconds;

    static Parsed<Source> deserialize(const Node& node, const Ctx& at);
    Out serialize() const;
    bool operator==(const Source&) const = default;
};

// What the author expected before the item was given. A design with every field absent is
// still present (written as an empty mapping).
struct Design {
    std::optional<double> expected_difficulty;
    std::optional<taxonomy::Discrimination> expected_discrimination;
    std::optional<double> expected_time_seconds;
    std::optional<std::string> rationale;

    static Parsed<Design> deserialize(const Node& node, const Ctx& at);
    Out serialize() const;
    bool operator==(const Design&) const = default;
};

// The outcome of the item's last review.
struct Review {
    std::optional<std::string> reviewed_by;
    std::optional<util::date::Date> reviewed_on;
    taxonomy::ReviewAction action = taxonomy::ReviewAction::Keep;
    std::optional<std::string> notes;

    static Parsed<Review> deserialize(const Node& node, const Ctx& at);
    Out serialize() const;
    bool operator==(const Review&) const = default;
};

// When and why the item left service (key `retired` of an item).
struct Retirement {
    util::date::Date on;
    std::string reason;
    std::optional<std::string> replaced_by;

    static Parsed<Retirement> deserialize(const Node& node, const Ctx& at);
    Out serialize() const;
    bool operator==(const Retirement&) const = default;
};

// One version of the item in its own version history.
struct HistoryEntry {
    uint32_t version = 0;
    util::date::Date date;
    std::optional<std::string> author;
    std::string change;

    static Parsed<HistoryEntry> deserialize(const Node& node, const Ctx& at);
    Out serialize() const;
    bool operator==(const HistoryEntry&) const = default;
};

// Observed statistics of one option, keyed by option id in the calibration block.
struct OptionStat {
    std::optional<double> selection_rate;
    std::optional<double> point_biserial;
    std::optional<double> upper_group_rate;
    std::optional<double> lower_group_rate;

    static Parsed<OptionStat> deserialize(const Node& node, const Ctx& at);
    Out serialize() const;
    bool operator==(const OptionStat&) const = default;
};

// "rasch", "2pl", "3pl" (the enumeration: model/irt_model.h).
std::string_view name(IrtModel model);
Parsed<IrtModel> read_irt_model(const Node& node, const Ctx& at);

struct IrtParams {
    IrtModel model = IrtModel::Rasch;
    double a = 0.0;
    double b = 0.0;
    std::optional<double> c;
    std::optional<double> se_a;
    std::optional<double> se_b;
    std::optional<uint64_t> n;
    bool bayesian = false;

    static Parsed<IrtParams> deserialize(const Node& node, const Ctx& at);
    Out serialize() const;
    bool operator==(const IrtParams&) const = default;
};

// Statistics pooled across administrations, written by calibration and replaced whole.
struct Calibration {
    std::vector<std::string> administrations;
    std::optional<util::date::Date> updated;
    // Item::fingerprint at the time the statistics were computed.
    std::optional<std::string> fingerprint;
    std::optional<uint64_t> n_examinees;
    std::optional<double> p_value;
    std::optional<double> point_biserial;
    std::optional<double> discrimination_index;
    std::optional<double> mean_response_time_seconds;
    std::optional<double> rapid_guess_rate;
    // Keyed by option id, byte order.
    std::map<std::string, OptionStat> option_stats;
    std::optional<IrtParams> irt;
    std::vector<taxonomy::Flag> flags;

    static Parsed<Calibration> deserialize(const Node& node, const Ctx& at);
    Out serialize() const;
    bool operator==(const Calibration&) const = default;
};

// One answer option. `id` is the option's identity (a letter A-H by bank validation), not its
// printed position.
struct Choice {
    std::string id;
    std::string text;
    bool correct = false;
    std::optional<double> credit;
    std::optional<std::string> explanation;
    std::optional<std::string> hint;
    std::optional<std::string> misconception;
    std::optional<taxonomy::ErrorType> error_type;
    bool defensible = false;
    std::optional<std::string> defense;
    std::optional<std::string> feedback_student;
    std::optional<double> selection_rate_expected;

    static Parsed<Choice> deserialize(const Node& node, const Ctx& at);
    Out serialize() const;
    bool operator==(const Choice&) const = default;
};

// The text with every run of white space made one space and none at both ends, cut to 57
// characters plus "..." when longer than 60 characters: a question's name where it has no title.
std::string short_title(std::string_view text);

// One question of a bank. Across the course it is named "{bank id}::{id}".
struct Item {
    std::string id;
    uint32_t version = 1;
    taxonomy::Status status = taxonomy::Status::Draft;
    taxonomy::CognitiveLevel level;
    std::optional<taxonomy::CognitiveProcess> cognitive_process;
    taxonomy::Format format = taxonomy::Format::SingleBestAnswer;
    bool bonus = false;
    std::optional<double> points;
    std::optional<std::string> title;
    std::optional<std::string> stimulus;
    std::string stem;
    std::vector<Choice> options;
    std::vector<std::string> learning_objectives;
    std::vector<Source> sources;
    std::vector<std::string> topics;
    std::vector<std::string> prerequisites;
    std::vector<Asset> assets;
    std::optional<Design> design;
    std::optional<Calibration> calibration;
    std::optional<Review> review;
    std::vector<HistoryEntry> history;
    std::optional<std::string> author;
    std::optional<std::string> notes_private;
    std::optional<Retirement> retired;

    static Parsed<Item> deserialize(const Node& node, const Ctx& at);
    Out serialize() const;
    bool operator==(const Item&) const = default;

    // Content identity: 64-bit FNV-1a over the trimmed stem, "{id}|{1|0}|{trimmed text}" for
    // each option in byte order of ids (stable), and "stimulus:{id}" when set, each part
    // followed by 0x1F; 16 lower-case hex digits.
    std::string fingerprint() const;
    // The trimmed title when not blank, else short_title of the stem.
    std::string display_title() const;
    // Whether the item has a title that is not blank.
    bool has_title() const;
    // The first option whose id equals `id` ignoring ASCII letter case; nullptr when none.
    const Choice* option(std::string_view id) const;
    // Ids of the keyed options, in option order.
    std::vector<std::string> keyed_ids() const;
    // 0-based positions of the keyed options, ascending.
    std::vector<size_t> keyed_indices() const;
};

// 64-bit FNV-1a over `parts`, each followed by the byte 0x1F, as 16 lower-case hex digits.
std::string fnv1a_parts(const std::vector<std::string_view>& parts);

}  // namespace quillbrook::model::item
