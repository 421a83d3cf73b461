// Printed letters back to bank letters. A form that shuffles options prints the item's options in
// another order, and Gradescope records the letters the students saw; keys, credit overrides and
// option statistics all speak of the bank's letters, so the rubric's letters are rewritten through
// the form's option order before any response is built. Which form that was is checked against the
// export itself: its point values say which printed letter earned the point on each question, and
// only the form that prints the record's key at those letters can have been handed out. Reading an
// export through the wrong form would store right answers as wrong ones without a word.
#include <algorithm>

#include <fmt/format.h>

#include "authoring/select.h"
#include "data/gradescope.h"
#include "model/assessment.h"
#include "model/catalog.h"

namespace quillbrook::data::gradescope {

namespace {

using model::assessment::Form;
using model::assessment::Placement;

// A question of the export with what the record places under its number.
struct Placed {
    Question* question = nullptr;
    const Placement* placement = nullptr;
    const std::vector<model::item::Choice>* options = nullptr;
    std::vector<std::string> keyed;  // the export's keyed letters, as printed
    std::vector<std::string> key;    // the record's key in bank letters (the bank's when the record has none)
};

// A question on which a form prints another key than the export's.
struct Mismatch {
    Question* question = nullptr;
    uint32_t number = 0;
    std::string exported;
    std::string printed;
};

struct Check {
    std::vector<Mismatch> mismatches;
    size_t compared = 0;  // questions with a key in both the export and the record

    size_t agreeing() const { return compared - mismatches.size(); }
};

std::string joined(const std::vector<std::string>& letters) {
    return fmt::format("{}", fmt::join(letters, ","));
}

// The letters `form` prints for the placement's key, ascending.
std::vector<std::string> printed_key(const Form& form, const Placed& placed) {
    const std::vector<size_t> order =
        authoring::select::option_order(form, placed.placement->item, placed.options->size());
    std::vector<std::string> letters;
    for (size_t shown = 0; shown < order.size(); ++shown) {
        const std::string& id = (*placed.options)[order[shown]].id;
        if (std::find(placed.key.begin(), placed.key.end(), id) != placed.key.end()) {
            letters.emplace_back(1, static_cast<char>('A' + shown));
        }
    }
    return letters;
}

Check check(const Form& form, const std::vector<Placed>& placed) {
    Check out;
    for (const Placed& p : placed) {
        if (p.keyed.empty() || p.key.empty()) {
            continue;
        }
        ++out.compared;
        std::vector<std::string> printed = printed_key(form, p);
        if (printed != p.keyed) {
            out.mismatches.push_back({p.question, p.question->number, joined(p.keyed), joined(printed)});
        }
    }
    return out;
}

// "question 1 (export C, form A prints A), ..." of the first `most` mismatches.
std::string describe(const std::vector<Mismatch>& mismatches, const Form& form, size_t most) {
    std::vector<std::string> parts;
    for (size_t i = 0; i < mismatches.size() && i < most; ++i) {
        const Mismatch& m = mismatches[i];
        parts.push_back(
            fmt::format("question {} (export {}, form {} prints {})", m.number, m.exported, form.id, m.printed));
    }
    if (mismatches.size() > most) {
        parts.push_back(fmt::format("{} more", mismatches.size() - most));
    }
    return fmt::format("{}", fmt::join(parts, ", "));
}

// Whether two forms print every placed question's options in the same order.
bool print_alike(const Form& a, const Form& b, const std::vector<Placed>& placed) {
    return std::all_of(placed.begin(), placed.end(), [&](const Placed& p) {
        const size_t n = p.options->size();
        return authoring::select::option_order(a, p.placement->item, n) ==
               authoring::select::option_order(b, p.placement->item, n);
    });
}

void map_letters(const Form& form, std::vector<Placed>& placed) {
    if (!form.shuffle_options) {
        return;
    }
    for (Placed& p : placed) {
        const auto& options = *p.options;
        std::vector<size_t> order = authoring::select::option_order(form, p.placement->item, options.size());
        for (RubricColumn& column : p.question->rubric) {
            if (LetterColumn* letter = column.kind.letter()) {
                auto shown = static_cast<size_t>(letter->letter.front() - 'A');
                if (shown < order.size()) {
                    letter->letter = options[order[shown]].id;
                }
            }
        }
    }
}

// The questions a form prints another key for than the export's (a key changed by a regrade
// after the papers were printed) are kept as the export scored them: one line each, naming both
// keys in the letters the form prints.
void regraded(const Form& form, const Check& checked, std::vector<std::string>& notes) {
    for (const Mismatch& m : checked.mismatches) {
        m.question->regraded = true;
        notes.push_back(
            fmt::format("question {}: the export's key is {}, where form {} prints {}; its responses are "
                        "stored as the export scored them",
                        m.number, m.exported, form.id, m.printed));
    }
}

}  // namespace

Result<FormReading> to_bank_letters(std::vector<Question>& questions, const model::assessment::AssessmentFile& record,
                                    const model::catalog::Catalog& catalog, const std::optional<std::string>& label) {
    const auto& forms = record.forms;
    if (std::none_of(forms.begin(), forms.end(), [](const Form& f) { return f.shuffle_options; })) {
        return FormReading{label, {}};
    }
    std::vector<Placed> placed;
    for (Question& question : questions) {
        auto placement = std::find_if(record.items.begin(), record.items.end(),
                                      [&](const Placement& p) { return p.number == question.number; });
        const model::catalog::Entry* entry = placement != record.items.end() ? catalog.find(placement->item) : nullptr;
        if (entry) {
            // A record written by hand may leave the key to the bank, as its other readers do.
            std::vector<std::string> key = placement->key;
            if (key.empty()) {
                for (const model::item::Choice& choice : entry->item.options) {
                    if (choice.correct) {
                        key.push_back(choice.id);
                    }
                }
            }
            placed.push_back({&question, &*placement, &entry->item.options, question.keyed(), std::move(key)});
        }
    }
    const std::string& id = record.assessment.id;
    constexpr size_t shown_mismatches = 3;
    if (label) {
        auto form = std::find_if(forms.begin(), forms.end(), [&](const Form& f) { return f.id == *label; });
        if (form == forms.end()) {
            return FormReading{label, {}};  // the command refuses unknown labels before reading
        }
        Check named = check(*form, placed);
        if (named.mismatches.size() * 2 > named.compared) {
            return fail(Error::problems({fmt::format(
                "form {} of {} prints another key than the export's on {} of {} question(s): {}; pass the --form "
                "the students were given",
                form->id, id, named.mismatches.size(), named.compared,
                describe(named.mismatches, *form, named.mismatches.size()))}));
        }
        map_letters(*form, placed);
        FormReading reading{label, {}};
        regraded(*form, named, reading.notes);
        return reading;
    }
    // The forms that agree with the export on the most questions; a regrade after printing leaves a
    // few questions differing from every form.
    std::vector<Check> checks;
    size_t best = 0;
    for (const Form& form : forms) {
        checks.push_back(check(form, placed));
        best = std::max(best, checks.back().agreeing());
    }
    const size_t compared = checks.front().compared;
    std::vector<size_t> closest;
    for (size_t f = 0; f < forms.size(); ++f) {
        if (checks[f].agreeing() == best) {
            closest.push_back(f);
        }
    }
    if (compared > 0 && best * 2 <= compared) {
        std::vector<std::string> described;
        for (size_t f : closest) {
            described.push_back(describe(checks[f].mismatches, forms[f], shown_mismatches));
        }
        if (best == 0) {
            return fail(Error::problems({fmt::format(
                "the export's keys match no form of {}: {}; pass --form with the form the students were given", id,
                fmt::join(described, "; "))}));
        }
        std::vector<std::string> names;
        for (size_t f : closest) {
            names.push_back(forms[f].id);
        }
        return fail(Error::problems({fmt::format(
            "the export's keys agree with no form of {} on more than half of its {} keyed question(s); the closest, "
            "form(s) {}, agree on {}: {}; pass --form with the form the students were given",
            id, compared, fmt::join(names, ", "), best, fmt::join(described, "; "))}));
    }
    if (closest.size() == 1) {
        const Form& form = forms[closest.front()];
        map_letters(form, placed);
        if (compared == 0) {
            return FormReading{form.id,
                               {fmt::format("read as form {}, the only form of {}; the export has no keyed "
                                            "question to check it against",
                                            form.id, id)}};
        }
        FormReading reading{
            form.id,
            {fmt::format("read as form {}: its printed key matches the export on {} question(s)", form.id, best)}};
        regraded(form, checks[closest.front()], reading.notes);
        return reading;
    }
    std::vector<std::string> names;
    for (size_t f : closest) {
        names.push_back(forms[f].id);
    }
    const Form& first = forms[closest.front()];
    const bool alike =
        std::all_of(closest.begin() + 1, closest.end(), [&](size_t f) { return print_alike(first, forms[f], placed); });
    if (!alike) {
        if (best == compared) {
            return fail(Error::problems({fmt::format(
                "the export's keys match forms {} of {} alike ({} keyed question(s)), but they print the options in "
                "different orders; pass --form with the form the students were given",
                fmt::join(names, ", "), id, compared)}));
        }
        return fail(Error::problems({fmt::format(
            "the export's keys agree with forms {} of {} alike ({} of {} keyed question(s)), but they print the "
            "options in different orders; pass --form with the form the students were given",
            fmt::join(names, ", "), id, best, compared)}));
    }
    map_letters(first, placed);
    FormReading reading{std::nullopt,
                        {fmt::format("read with the letters of forms {}, which print every question of "
                                     "the export alike; pass --form to record which form it was",
                                     fmt::join(names, ", "))}};
    regraded(first, checks[closest.front()], reading.notes);
    return reading;
}

}  // namespace quillbrook::data::gradescope
