// The vocabulary tables, and reading and writing vocabulary values and levels with the exact
// refusals users see.
#include "model/taxonomy.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "model/taxonomy_yaml.h"
#include "util/yaml.h"

namespace quillbrook::model::taxonomy {
namespace {

namespace yaml = platform::yaml;

// Reads the document's `value` key with `reader` (required, or optional when asked).
template <class T, class Fn>
yaml::Parsed<T> read_value(std::string_view text, Fn reader) {
    // Wraps the reader in a record with the single required key `value`, so messages in these
    // tests begin with "value" and positions are those in the given text.
    return util::yaml::parse(text, [&](const yaml::Node& node, const yaml::Ctx& at) -> yaml::Parsed<T> {
        T out{};
        // The field is bound to `out` before the read, and `out` is returned only once the whole
        // record has been accepted.
        auto done = yaml::read_record(node, at, "Doc", {yaml::required("value", out, reader)});
        if (!done) {
            return std::unexpected(done.error());
        }
        return out;
    });
}

// The counterpart of read_value for optional fields: `out` starts empty and stays so when the key
// is missing or null, which lets tests tell "absent" from "refused".
template <class T, class Fn>
yaml::Parsed<std::optional<T>> read_optional(std::string_view text, Fn reader) {
    return util::yaml::parse(text, [&](const yaml::Node& node, const yaml::Ctx& at) -> yaml::Parsed<std::optional<T>> {
        std::optional<T> out;
        auto done = yaml::read_record(node, at, "Doc", {yaml::optional("value", out, reader)});
        if (!done) {
            return std::unexpected(done.error());
        }
        return out;
    });
}

// Puts the value under the same `value` key that read_value expects, so emitted text can be read
// straight back.
std::string emit_value(yaml::Out value) {
    return yaml::emit(yaml::Out::map().add("value", std::move(value))).value();
}

// Written out by hand and not built from names(), so a change to the status table or its order
// shows up as a failed refusal test.
const std::string status_list = "one of `draft`, `in_review`, `needs_revision`, `approved`, `retired`";

// Writes each value, compares the text, reads it back and compares the value. E appears in no
// parameter, so callers must name it explicitly.
template <class E>
void expect_every_value_round_trips() {
    for (E value : all_values<E>()) {
        std::string text = emit_value(write_vocab(value));
        // The expected text has no quotes: every vocabulary name must come out as a plain scalar.
        EXPECT_EQ(text, "value: " + std::string(name(value)) + "\n");
        auto back = read_value<E>(text, read_vocab<E>);
        // Stops before the dereference below. In a helper, ASSERT leaves only the helper, so the
        // calling test goes on to the next vocabulary.
        ASSERT_TRUE(back.has_value()) << back.error();
        EXPECT_EQ(*back, value) << name(value);
    }
}

TEST(Taxonomy, EveryVocabularyValueReadsAndWritesBack) {
    expect_every_value_round_trips<Status>();
    expect_every_value_round_trips<Format>();
    expect_every_value_round_trips<Discrimination>();
    expect_every_value_round_trips<ReviewAction>();
    expect_every_value_round_trips<Flag>();
    expect_every_value_round_trips<CognitiveProcess>();
    expect_every_value_round_trips<ErrorType>();
    // all_values takes its length from the name table, so these counts pin the table sizes; a
    // value added to a vocabulary needs its count raised here.
    EXPECT_EQ(all_values<Status>().size(), 5u);
    EXPECT_EQ(all_values<Format>().size(), 3u);
    EXPECT_EQ(all_values<Discrimination>().size(), 3u);
    EXPECT_EQ(all_values<ReviewAction>().size(), 6u);
    EXPECT_EQ(all_values<Flag>().size(), 11u);
    EXPECT_EQ(all_values<CognitiveProcess>().size(), 19u);
    EXPECT_EQ(all_values<ErrorType>().size(), 13u);
}

// Quoting style does not matter, and a local tag names the value by itself when the node under it
// is empty or null. A standard tag such as !!str is not taken as a name; the text after it is.
TEST(Taxonomy, VocabularySpellingsThatRead) {
    EXPECT_EQ(read_value<Status>("value: 'approved'\n", read_vocab<Status>).value(), Status::Approved);
    EXPECT_EQ(read_value<Status>("value: \"in_review\"\n", read_vocab<Status>).value(), Status::InReview);
    EXPECT_EQ(read_value<Status>("value: !approved\n", read_vocab<Status>).value(), Status::Approved);
    EXPECT_EQ(read_value<Status>("value: !approved ~\n", read_vocab<Status>).value(), Status::Approved);
    EXPECT_EQ(read_value<Status>("value: !!str draft\n", read_vocab<Status>).value(), Status::Draft);
    // The tag form is written back as the plain name.
    EXPECT_EQ(emit_value(write_vocab(Status::Approved)), "value: approved\n");
}

// Scalars that YAML would otherwise see as a number, boolean or null are still taken as text here,
// so they are refused as unknown names and not as wrong types.
TEST(Taxonomy, VocabularyRefusals) {
    struct Case {
        std::string_view text;
        std::string message;
    };
    const Case cases[] = {
        {"value: Approved\n", "value: unknown variant `Approved`, expected " + status_list + " at line 1 column 8"},
        {"value: 3\n", "value: unknown variant `3`, expected " + status_list + " at line 1 column 8"},
        {"value: true\n", "value: unknown variant `true`, expected " + status_list + " at line 1 column 8"},
        {"value: ~\n", "value: unknown variant `~`, expected " + status_list + " at line 1 column 8"},
        {"value: !Approved\n", "value: unknown variant `Approved`, expected " + status_list + " at line 1 column 8"},
        {"value: [approved]\n",
         "value: invalid type: sequence, expected a YAML tag starting with '!' at line 1 column 8"},
        {"value:\n  approved: 1\n",
         "value: invalid type: map, expected a YAML tag starting with '!' at line 2 column 3"},
    };
    for (const auto& c : cases) {
        auto got = read_value<Status>(c.text, read_vocab<Status>);
        ASSERT_FALSE(got.has_value()) << c.text;
        EXPECT_EQ(got.error(), c.message) << c.text;
    }
    // A key with no value is the empty text, which names nothing.
    auto empty = read_value<Status>("value:\n", read_vocab<Status>);
    // Only the start of this message is compared; the position reported for a missing value is
    // left open.
    ASSERT_FALSE(empty.has_value());
    EXPECT_TRUE(empty.error().starts_with("value: unknown variant ``, expected " + status_list)) << empty.error();
    // Content under a tag is refused.
    EXPECT_FALSE(read_value<Status>("value: !approved yes\n", read_vocab<Status>).has_value());
    // A quoted empty string counts as content under the tag, unlike the bare `~` that is accepted
    // in VocabularySpellingsThatRead.
    EXPECT_FALSE(read_value<Status>("value: !approved ''\n", read_vocab<Status>).has_value());
}

// The same `~` that a required vocabulary field refuses as an unknown name means "no value" when
// the field is optional. A name that is present but wrong is still an error and does not turn into
// an empty result.
TEST(Taxonomy, OptionalVocabularyValues) {
    // The last text has no `value` key at all and must give the same empty result as the null
    // spellings.
    for (std::string_view text : {"value:\n", "value: ~\n", "value: null\n", "value: NULL\n", "{}\n"}) {
        auto got = read_optional<CognitiveProcess>(text, read_vocab<CognitiveProcess>);
        ASSERT_TRUE(got.has_value()) << text;
        EXPECT_EQ(*got, std::nullopt) << text;
    }
    EXPECT_EQ(read_optional<CognitiveProcess>("value: plan\n", read_vocab<CognitiveProcess>).value(),
              CognitiveProcess::Plan);
    EXPECT_EQ(read_optional<CognitiveProcess>("value: !plan\n", read_vocab<CognitiveProcess>).value(),
              CognitiveProcess::Plan);
    EXPECT_EQ(read_optional<CognitiveProcess>("value: Recall\n", read_vocab<CognitiveProcess>).error(),
              "value: unknown variant `Recall`, expected one of `recognize`, `recall`, `interpret`, `exemplify`, "
              "`classify`, `summarize`, `infer`, `compare`, `explain`, `execute`, `implement`, `differentiate`, "
              "`organize`, `attribute`, `check`, `critique`, `generate`, `plan`, `produce` at line 1 column 8");
}

TEST(Taxonomy, FlagListsKeepOrderAndRepeats) {
    // Gives read_list the two-argument shape that read_value expects of a reader, with the element
    // reader fixed.
    auto read_flags = [](const yaml::Node& node, const yaml::Ctx& at) {
        return yaml::read_list<Flag>(node, at, read_vocab<Flag>);
    };
    auto flags = read_value<std::vector<Flag>>("value:\n- too_easy\n- ambiguous\n- too_easy\n", read_flags);
    ASSERT_TRUE(flags.has_value()) << flags.error();
    // The repeated flag must survive in its place: the list is not treated as a set.
    EXPECT_EQ(*flags, (std::vector<Flag>{Flag::TooEasy, Flag::Ambiguous, Flag::TooEasy}));
    yaml::Out list = yaml::Out::seq();
    for (Flag flag : *flags) {
        list.push(write_vocab(flag));
    }
    EXPECT_EQ(emit_value(std::move(list)), "value:\n- too_easy\n- ambiguous\n- too_easy\n");

    EXPECT_EQ(read_value<std::vector<Flag>>("value:\n- too_easy\n- easy\n", read_flags).error(),
              "value[1]: unknown variant `easy`, expected one of `negative_discrimination`, `low_discrimination`, "
              "`distractor_outperforms_key`, `key_underperforms`, `too_easy`, `too_hard`, `high_rapid_guess`, "
              "`nonfunctioning_distractor`, `dif_flagged`, `ambiguous`, `design_mismatch` at line 3 column 3");
}

TEST(Taxonomy, LevelsReadAndWriteAsDigits) {
    // Sign and number base are accepted on input but not kept: 0b11 is 3, and each of these is
    // written back as the plain digit.
    for (std::string_view text : {"value: 3\n", "value: +3\n", "value: 0x3\n", "value: 0o3\n", "value: 0b11\n"}) {
        auto level = read_value<CognitiveLevel>(text, read_level);
        ASSERT_TRUE(level.has_value()) << text << level.error();
        EXPECT_EQ(level->number(), 3) << text;
        EXPECT_EQ(emit_value(write_level(*level)), "value: 3\n");
    }
    // Covers both ends of the range, where an off-by-one between index and number would show.
    for (CognitiveLevel level : CognitiveLevel::all()) {
        EXPECT_EQ(read_value<CognitiveLevel>(emit_value(write_level(level)), read_level).value(), level);
    }
}

// Two layers refuse here, and the message tells which: 255 fits in eight bits and fails the 1-5
// check, while 256 and -1 already fail in the u8 reader.
TEST(Taxonomy, LevelRefusals) {
    struct Case {
        std::string_view text;
        std::string_view message;
    };
    // Quoting makes '3' a string, and the leading zero does the same to 03, so both are refused as
    // strings though they look like digits. 0xff is reported in decimal, as 255, because the range
    // check prints the number it has already read.
    const Case cases[] = {
        {"value: 0\n", "value: level must be 1 through 5, got 0 at line 1 column 8"},
        {"value: 6\n", "value: level must be 1 through 5, got 6 at line 1 column 8"},
        {"value: 255\n", "value: level must be 1 through 5, got 255 at line 1 column 8"},
        {"value: 0xff\n", "value: level must be 1 through 5, got 255 at line 1 column 8"},
        {"value: 256\n", "value: invalid value: integer `256`, expected u8 at line 1 column 8"},
        {"value: -1\n", "value: invalid value: integer `-1`, expected u8 at line 1 column 8"},
        {"value: '3'\n", "value: invalid type: string \"3\", expected u8 at line 1 column 8"},
        {"value: 3.0\n", "value: invalid type: floating point `3.0`, expected u8 at line 1 column 8"},
        {"value: 03\n", "value: invalid type: string \"03\", expected u8 at line 1 column 8"},
        {"value: true\n", "value: invalid type: boolean `true`, expected u8 at line 1 column 8"},
        {"value: ~\n", "value: invalid type: unit value, expected u8 at line 1 column 8"},
        {"value: [3]\n", "value: invalid type: sequence, expected u8 at line 1 column 8"},
    };
    // Each text must fail, and the whole message is compared, position included.
    for (const auto& c : cases) {
        auto got = read_value<CognitiveLevel>(c.text, read_level);
        ASSERT_FALSE(got.has_value()) << c.text;
        EXPECT_EQ(got.error(), c.message) << c.text;
    }
}

// Level fields follow the general optional rule, and lists of levels keep repeats and order, as
// flag lists do.
TEST(Taxonomy, OptionalLevelsAndLevelLists) {
    for (std::string_view text : {"value:\n", "value: ~\n", "{}\n"}) {
        EXPECT_EQ(read_optional<CognitiveLevel>(text, read_level).value(), std::nullopt) << text;
    }
    auto read_levels = [](const yaml::Node& node, const yaml::Ctx& at) {
        return yaml::read_list<CognitiveLevel>(node, at, read_level);
    };
    auto levels = read_value<std::vector<CognitiveLevel>>("value: [5, 5, 4]\n", read_levels);
    ASSERT_TRUE(levels.has_value()) << levels.error();
    EXPECT_EQ(*levels, (std::vector<CognitiveLevel>{CognitiveLevel::from_number(5), CognitiveLevel::from_number(5),
                                                    CognitiveLevel::from_number(4)}));

    // Both fields go into one record, so the text also shows that fields are written in the order
    // they were added and that the absent level still gets its key.
    yaml::Out record = yaml::Out::map();
    write_optional_level(record, "level", CognitiveLevel::from_number(2));
    write_optional_level(record, "ceiling", std::nullopt);
    std::string text = yaml::emit(record).value();
    // Only the text up to the null is compared; how the null is spelled is checked by reading it
    // back below.
    EXPECT_TRUE(text.starts_with("level: 2\nceiling: ")) << text;
    // "ceiling:" is eight characters long, so the substring starts right after the colon; putting
    // it behind "value:" makes a document that read_optional can take.
    auto back = read_optional<CognitiveLevel>("value:" + text.substr(text.find("ceiling:") + 8), read_level);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(*back, std::nullopt);
}

// Covers the order of the counts, repeated keys and the place named by errors in keys and in
// values.
TEST(Taxonomy, LevelCountMaps) {
    using Counts = std::map<CognitiveLevel, uint64_t>;
    // Level 3 appears twice with 1 and then 7, and the later 7 stays; the file's order 3, 1
    // becomes 1, 3 in the map and in the written text.
    auto counts = read_value<Counts>("value:\n  3: 1\n  1: 4\n  3: 7\n", read_level_counts);
    ASSERT_TRUE(counts.has_value()) << counts.error();
    EXPECT_EQ(*counts, (Counts{{CognitiveLevel::from_number(1), 4}, {CognitiveLevel::from_number(3), 7}}));
    EXPECT_EQ(emit_value(write_level_counts(*counts)), "value:\n  1: 4\n  3: 7\n");
    // A key with nothing after it reads as an empty map, though the field is required.
    EXPECT_EQ(read_value<Counts>("value:\n", read_level_counts).value(), Counts{});

    // A bad key is reported under the map's own path, since there is no valid key to name yet; the
    // position points at the key.
    EXPECT_EQ(read_value<Counts>("value:\n  2: 1\n  0: 4\n", read_level_counts).error(),
              "value: level must be 1 through 5, got 0 at line 3 column 3");
    EXPECT_EQ(read_value<Counts>("value:\n  '3': 1\n", read_level_counts).error(),
              "value: invalid type: string \"3\", expected u8 at line 2 column 3");
    // Here the key was read, so the path includes it as value.3, and column 6 is where -1 begins
    // after "  3: ".
    EXPECT_EQ(read_value<Counts>("value:\n  3: -1\n", read_level_counts).error(),
              "value.3: invalid value: integer `-1`, expected u64 at line 2 column 6");
}

// Checks that process_levels and level_starts, two separate tables of the same grouping, agree
// with each other in both directions.
TEST(Taxonomy, ProcessAndLevelTablesAgree) {
    auto level = [](CognitiveProcess p) { return level_of(p).number(); };
    // The samples are the last process of levels 1 to 4, where a shifted boundary would show
    // first.
    EXPECT_EQ(level(CognitiveProcess::Recall), 1);
    EXPECT_EQ(level(CognitiveProcess::Explain), 2);
    EXPECT_EQ(level(CognitiveProcess::Implement), 3);
    EXPECT_EQ(level(CognitiveProcess::Attribute), 4);
    for (CognitiveProcess p : {CognitiveProcess::Check, CognitiveProcess::Critique, CognitiveProcess::Generate,
                               CognitiveProcess::Plan, CognitiveProcess::Produce}) {
        EXPECT_EQ(level(p), 5) << name(p);
    }
    // Every process appears in exactly one level's list, the list of its own level, in index order.
    std::set<CognitiveProcess> seen;
    // The differences between neighboring level_starts entries: 2 - 0, 9 - 2, 11 - 9, 14 - 11 and
    // 19 - 14.
    const size_t sizes[] = {2, 7, 2, 3, 5};
    for (CognitiveLevel l : CognitiveLevel::all()) {
        auto list = l.processes();
        EXPECT_EQ(list.size(), sizes[l.index]);
        for (size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(level_of(list[i]), l) << name(list[i]);
            // insert reports false for a process already seen, so one listed under two levels
            // fails here.
            EXPECT_TRUE(seen.insert(list[i]).second) << name(list[i]);
            if (i > 0) {
                // Compares enum values, so the list must follow the declaration order without
                // repeats.
                EXPECT_LT(list[i - 1], list[i]);
            }
        }
    }
    // Together with the check against repeats, a count of 19 means no process was left out of the
    // lists.
    EXPECT_EQ(seen.size(), 19u);
}

// Samples sit mainly at the first and last entries of the tables, where a missing or shifted row
// would be noticed.
TEST(Taxonomy, TextsOfLevelsAndValues) {
    auto all = CognitiveLevel::all();
    EXPECT_EQ(all[0].number(), 1);
    EXPECT_EQ(all[4].number(), 5);
    EXPECT_EQ(all[0].label(), "Remember");
    EXPECT_EQ(all[4].label(), "Evaluate/Create");
    EXPECT_EQ(all[3].description(), "taking a situation apart and relating the pieces");
    // The comparison comes from the index, so a higher level is also the greater value, which
    // ordered maps of levels rely on.
    EXPECT_LT(all[1], all[2]);
    EXPECT_EQ(capitalized_name(Discrimination::Moderate), "Moderate");
    EXPECT_EQ(description(ErrorType::RecallConfusion), "confused with a neighboring fact");
    EXPECT_EQ(description(ErrorType::CommonShortcut), "took a familiar shortcut");
    EXPECT_EQ(name(ReviewAction::AwardPartialCredit), "award_partial_credit");
}

}  // namespace
}  // namespace quillbrook::model::taxonomy
