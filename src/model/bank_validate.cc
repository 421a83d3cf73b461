// The check of one bank file: its own metadata, every item against the item rules, and, when a
// course file is given, every reference into `course.yaml`. Problems are data: the check never
// fails or stops early, and lists its texts in a fixed order so that output is stable.
#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "model/bank.h"
#include "model/course.h"
#include "util/num.h"
#include "util/text.h"

namespace quillbrook::model::bank {

namespace {

using item::Choice;
using item::Item;
using taxonomy::Format;
using util::num::display;
using util::text::is_blank;

// The view is copied into a string first, because a literal and a string_view cannot be joined
// with a plus sign.
std::string backticked(std::string_view text) {
    return "`" + std::string(text) + "`";
}

std::string level_text(taxonomy::CognitiveLevel level) {
    return std::to_string(level.number());
}

// The credit an option earns: its own `credit`, else 1 when keyed and 0 otherwise.
double effective_credit(const Choice& c) {
    // An explicit credit wins over the key in both directions: a keyed option with credit 0 earns
    // 0, and an unkeyed one with credit 0.5 earns 0.5.
    if (c.credit) {
        return *c.credit;
    }
    return c.correct ? 1.0 : 0.0;
}

// An unkeyed option with a positive credit (NaN grants nothing).
bool grants_credit(const Choice& c) {
    // A keyed option with a credit of 0.5 does not count here, so the defense rules and the
    // course's partial-credit rules leave it alone.
    return !c.correct && c.credit && *c.credit > 0.0;
}

// Both ends are included. Callers report when this is false, so a NaN is reported like any other
// value out of range.
bool within(double value, double low, double high) {
    return value >= low && value <= high;  // false for NaN
}

// An option-statistics key: one option id, or the ids of a multiple-response selection joined with
// "+" (A+C); every part must be an option of the item.
bool names_options(const Item& it, std::string_view key) {
    // For `A+C` the first pass looks up `A` and drops two characters, and the second finds no plus
    // sign, looks up `C` and returns true. A trailing plus sign, as in `A+`, leaves an empty last
    // part, which is looked up too and fails unless an option has an empty id.
    while (true) {
        const size_t plus = key.find('+');
        // When there is no plus sign, substr with npos takes the whole remaining key.
        if (it.option(key.substr(0, plus)) == nullptr) {
            return false;
        }
        if (plus == std::string_view::npos) {
            return true;
        }
        key.remove_prefix(plus + 1);
    }
}

// The size is tested first, so an empty id does not reach id[0]. Lower-case letters are refused.
bool is_option_letter(std::string_view id) {
    return id.size() == 1 && id[0] >= 'A' && id[0] <= 'H';
}

// Runs through the options in order and adds every text for one option before moving to the next.
// Texts about the option text or the id give the one-based position, since the id itself may be
// wrong or repeated; credit texts give the id.
void check_options(const Item& it, std::vector<std::string>& out) {
    for (size_t i = 0; i < it.options.size(); ++i) {
        const Choice& c = it.options[i];
        const std::string pos = std::to_string(i + 1);
        if (is_blank(c.text)) {
            out.push_back("option " + pos + ": empty text");
        }
        if (!is_option_letter(c.id)) {
            out.push_back("option " + pos + ": id " + backticked(c.id) + " must be a single letter A through H");
        }
        // Looks only at earlier options, so the first holder of an id is not reported and each
        // later one gets a single text. Ids A, A, A report options 2 and 3. Without the break,
        // option 3 would be reported twice.
        for (size_t j = 0; j < i; ++j) {
            if (it.options[j].id == c.id) {
                out.push_back("option " + pos + ": duplicate option id " + backticked(c.id));
                break;
            }
        }
        const double credit = effective_credit(c);
        if (!within(credit, 0.0, 1.0)) {
            out.push_back("option " + c.id + ": credit must be between 0 and 1, got " + display(credit));
        }
        // Separate from the range check above: a credit of 1.5 is out of range and still needs a
        // defense, while -0.25 and NaN grant nothing and stop at the range text.
        if (grants_credit(c)) {
            // Tests only that the key is present; an empty defense passes.
            if (!c.defense) {
                out.push_back("option " + c.id + ": awards credit " + display(credit) + " but gives no `defense`");
            }
            if (!c.defensible) {
                out.push_back("option " + c.id + ": awards credit " + display(credit) +
                              " but is not marked `defensible: true`");
            }
        }
        // Reached only through an explicit credit of 0, because a keyed option without a credit
        // earns 1.
        if (c.correct && credit == 0.0) {
            out.push_back("option " + c.id + ": keyed correct but earns no credit");
        }
    }
}

// Compares the number of keyed options with what the format allows. It also runs for an item
// without options, where both counts are 0.
void check_keying(const Item& it, std::vector<std::string>& out) {
    const size_t n = it.options.size();
    const size_t k = it.keyed_indices().size();
    switch (it.format) {
        case Format::SingleBestAnswer:
            if (k != 1) {
                out.push_back("single_best_answer needs exactly one keyed option, has " + std::to_string(k));
            }
            break;
        case Format::MultipleResponse:
            if (k == 0) {
                out.push_back("multiple_response needs at least one keyed option");
            }
            // Not an alternative to the check above: with no options k and n are both 0, so both
            // texts are added.
            if (k == n) {
                out.push_back("multiple_response keys every option, so it asks nothing");
            }
            break;
        case Format::TrueFalse:
            // The two true_false rules are independent. Three options with one keyed give only the
            // count text, and two options that are both keyed give only the second.
            if (n != 2) {
                out.push_back("true_false needs exactly 2 options, has " + std::to_string(n));
            }
            if (k != 1) {
                out.push_back("true_false needs exactly one keyed option");
            }
            break;
    }
}

// Checks only values that are present. A missing block or field is no problem here; whether an
// approved item needs a design block is decided in check_item.
void check_design_and_calibration(const Item& it, std::vector<std::string>& out) {
    if (it.design) {
        const auto& d = *it.design;
        if (d.expected_difficulty && !within(*d.expected_difficulty, 0.0, 1.0)) {
            out.push_back("design.expected_difficulty must be between 0 and 1, got " + display(*d.expected_difficulty));
        }
        // Written as a negated comparison so that NaN is reported. Testing for a value of 0 or
        // less would let it through.
        if (d.expected_time_seconds && !(*d.expected_time_seconds > 0.0)) {
            out.push_back("design.expected_time_seconds must be positive, got " + display(*d.expected_time_seconds));
        }
    }
    if (it.calibration) {
        const auto& cal = *it.calibration;
        if (cal.p_value && !within(*cal.p_value, 0.0, 1.0)) {
            out.push_back("calibration.p_value must be between 0 and 1, got " + display(*cal.p_value));
        }
        if (cal.point_biserial && !within(*cal.point_biserial, -1.0, 1.0)) {
            out.push_back("calibration.point_biserial must be between -1 and 1, got " + display(*cal.point_biserial));
        }
        for (const auto& [key, stat] : cal.option_stats) {
            if (!names_options(it, key)) {
                out.push_back("calibration.option_stats has " + backticked(key) +
                              ", which is not an option of this item");
            }
        }
        if (cal.irt) {
            if (!(cal.irt->a > 0.0)) {
                out.push_back("calibration.irt.a must be positive, got " + display(cal.irt->a));
            }
            // 0 is allowed and 1 is not, hence no use of within, which includes both ends. NaN
            // fails the comparison and is reported.
            if (cal.irt->c && !(*cal.irt->c >= 0.0 && *cal.irt->c < 1.0)) {
                out.push_back("calibration.irt.c must be in [0, 1), got " + display(*cal.irt->c));
            }
        }
    }
}

// Versions must rise strictly from entry to entry. Starting from 0 means that a first entry with
// version 0 is reported as well.
void check_history(const Item& it, std::vector<std::string>& out) {
    uint32_t previous = 0;
    for (size_t h = 0; h < it.history.size(); ++h) {
        const uint32_t v = it.history[h].version;
        if (v <= previous) {
            out.push_back("history entry " + std::to_string(h + 1) + " has version " + std::to_string(v) +
                          " which does not increase");
        }
        // Updated even after a bad entry, so each version is compared with its direct neighbour
        // and not with the highest so far. Versions 1, 5, 2, 3 report only the third entry,
        // because 3 is above 2.
        previous = v;
    }
    // Only the last entry is compared, and it may lag behind: a history ending at 1 is fine for an
    // item at version 2. The empty test must come first, since back() needs an entry.
    if (!it.history.empty() && it.history.back().version > it.version) {
        out.push_back("history records version " + std::to_string(it.history.back().version) +
                      " but the item says version " + std::to_string(it.version));
    }
}

void check_against_course(const Item& it, const course::CourseFile& course, std::vector<std::string>& out) {
    for (const std::string& id : it.learning_objectives) {
        auto found = course.learning_objectives.find(id);
        if (found == course.learning_objectives.end()) {
            out.push_back("unknown learning objective " + backticked(id));
            // An unknown id has no record to look at, so the ceiling and assessed checks below
            // must be skipped.
            continue;
        }
        const course::Objective& obj = found->second;
        // No ceiling means no limit, and a level equal to the ceiling passes.
        if (obj.level_ceiling && *obj.level_ceiling < it.level) {
            out.push_back("level " + level_text(it.level) + " exceeds the ceiling " + level_text(*obj.level_ceiling) +
                          " declared for objective " + backticked(id));
        }
        if (!obj.assessed) {
            out.push_back("objective " + backticked(id) + " is marked `assessed: false` but this item measures it");
        }
    }
    for (const item::Source& s : it.sources) {
        if (!course.lectures.contains(s.lecture)) {
            out.push_back("unknown lecture " + backticked(s.lecture));
        }
    }
    if (it.stimulus && !course.stimuli.contains(*it.stimulus)) {
        out.push_back("unknown stimulus " + backticked(*it.stimulus));
    }
    const auto& floor = course.policy.partial_credit_floor_level;
    // The level must be strictly below the floor: with a floor of 3, level 2 is reported once for
    // each option that grants credit, and level 3 is not.
    if (floor && !it.options.empty() && it.level < *floor) {
        for (const Choice& c : it.options) {
            if (grants_credit(c)) {
                out.push_back("option " + c.id + " awards partial credit at level " + level_text(it.level) +
                              ", below the course floor of " + level_text(*floor));
            }
        }
    }
    // One text per item, however many options grant credit. It does not depend on the floor, so
    // the same option can cause both texts.
    if (!course.policy.allow_partial_credit && std::any_of(it.options.begin(), it.options.end(), grants_credit)) {
        out.push_back("awards partial credit, which the course policy disallows");
    }
}

// The order of the checks is the order of the output, which the tests compare as a whole, so
// moving a call changes results. No check ends the function early. The texts carry no item id; the
// caller puts it in front.
std::vector<std::string> check_item(const Item& it, const BankDefaults& defaults, const course::CourseFile* course) {
    std::vector<std::string> out;
    if (is_blank(it.id)) {
        out.push_back("empty id");
    }
    if (is_blank(it.stem)) {
        out.push_back("empty stem");
    }
    if (it.version == 0) {
        out.push_back("version must be at least 1");
    }
    if (it.options.size() < 2) {
        out.push_back("needs at least 2 options, has " + std::to_string(it.options.size()));
    }
    check_options(it, out);
    // An item without options is skipped because the minimum of 2 has already been reported for
    // it.
    if (defaults.options_per_item && !it.options.empty() && it.options.size() != *defaults.options_per_item) {
        out.push_back("has " + std::to_string(it.options.size()) + " options but the bank declares " +
                      std::to_string(*defaults.options_per_item) + " per item");
    }
    check_keying(it, out);
    if (it.cognitive_process) {
        const taxonomy::CognitiveLevel belongs = taxonomy::level_of(*it.cognitive_process);
        if (belongs != it.level) {
            out.push_back("cognitive_process " + backticked(taxonomy::name(*it.cognitive_process)) +
                          " belongs to level " + level_text(belongs) + " but the item is level " +
                          level_text(it.level));
        }
    }
    check_design_and_calibration(it, out);
    check_history(it, out);
    // Works in one direction only: a retired item without a `retired` block gives no text.
    if (it.retired && it.status != taxonomy::Status::Retired) {
        out.push_back("has a `retired` block but status is " + backticked(taxonomy::name(it.status)));
    }
    // These completeness rules hold for approved items alone, so a draft may leave all four out.
    // Sources are taken from the item itself, and default lectures count only once they have been
    // applied to it. A design block need only be present, even if empty.
    if (it.status == taxonomy::Status::Approved) {
        if (!it.cognitive_process) {
            out.push_back("approved items must declare a cognitive_process");
        }
        if (it.learning_objectives.empty()) {
            out.push_back("approved items must reference at least one learning objective");
        }
        if (it.sources.empty()) {
            out.push_back("approved items must cite at least one source");
        }
        if (!it.design) {
            out.push_back("approved items must carry a design block");
        }
    }
    if (course != nullptr) {
        check_against_course(it, *course, out);
    }
    return out;
}

}  // namespace

// Runs the bank checks, then the duplicate ids, then the scope, then the items in the order given.
// The pointers must not be null and must stay valid during the call. An empty result means that no
// rule was broken.
std::vector<std::string> validate(const BankMeta& bank, const BankDefaults& defaults,
                                  const std::vector<const Item*>& items, const course::CourseFile* course) {
    std::vector<std::string> out;
    if (is_blank(bank.id)) {
        out.push_back("bank.id is empty");
    }
    if (is_blank(bank.title)) {
        out.push_back("bank.title is empty");
    }
    // Equal dates pass, and the check needs both dates.
    if (bank.created && bank.updated && *bank.updated < *bank.created) {
        out.push_back("bank.updated (" + bank.updated->to_string() + ") is before bank.created (" +
                      bank.created->to_string() + ")");
    }
    // The keys are views into the items' own ids, so the items must not change while the map is in
    // use. The map sorts by id, which puts the duplicate texts in id order, with one text per id
    // whatever its count.
    std::map<std::string_view, size_t> id_counts;
    for (const Item* it : items) {
        ++id_counts[it->id];
    }
    for (const auto& [id, count] : id_counts) {
        if (count > 1) {
            out.push_back("duplicate item id " + backticked(id) + " appears " + std::to_string(count) + " times");
        }
    }
    if (course != nullptr) {
        for (const std::string& lecture : bank.scope.lectures) {
            if (!course->lectures.contains(lecture)) {
                out.push_back("bank.scope: unknown lecture " + backticked(lecture));
            }
        }
        for (const std::string& objective : bank.scope.learning_objectives) {
            if (!course->learning_objectives.contains(objective)) {
                out.push_back("bank.scope: unknown learning objective " + backticked(objective));
            }
        }
    }
    // The id in front is the item's own, so items that share an id also share the prefix and can
    // be told apart only by their order.
    for (const Item* it : items) {
        for (std::string& text : check_item(*it, defaults, course)) {
            out.push_back(it->id + ": " + text);
        }
    }
    return out;
}

// Hands over pointers to the bank's own items instead of copies. The defaults are passed along but
// not applied, so items are judged as they stand.
std::vector<std::string> BankFile::validate(const course::CourseFile* course) const {
    std::vector<const Item*> pointers;
    pointers.reserve(items.size());
    for (const Item& it : items) {
        pointers.push_back(&it);
    }
    // The qualified name is needed: inside the class a plain `validate` would find this member
    // function and not the free one.
    return model::bank::validate(bank, defaults, pointers, course);
}

}  // namespace quillbrook::model::bank
