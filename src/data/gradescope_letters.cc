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
};

// A question on which a form prints another key than the export's.
struct Mismatch {
    uint32_t number = 0;
    std::string exported;
    std::string printed;
};

struct Check {
    std::vector<Mismatch> mismatches;
    size_t compared = 0;  // questions with a key in both the export and the record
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
        if (std::find(placed.placement->key.begin(), placed.placement->key.end(), id) != placed.placement->key.end()) {
            letters.emplace_back(1, static_cast<char>('A' + shown));
        }
    }
    return letters;
}

Check check(const Form& form, const std::vector<Placed>& placed) {
    Check out;
    for (const Placed& p : placed) {
        if (p.keyed.empty() || p.placement->key.empty()) {
            continue;
        }
        ++out.compared;
        std::vector<std::string> printed = printed_key(form, p);
        if (printed != p.keyed) {
            out.mismatches.push_back({p.question->number, joined(p.keyed), joined(printed)});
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
            placed.push_back({&question, &*placement, &entry->item.options, question.keyed()});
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
        if (!named.mismatches.empty()) {
            return fail(Error::problems({fmt::format(
                "form {} of {} prints another key than the export's on {} of {} question(s): {}; pass the --form "
                "the students were given",
                form->id, id, named.mismatches.size(), named.compared,
                describe(named.mismatches, *form, named.mismatches.size()))}));
        }
        map_letters(*form, placed);
        return FormReading{label, {}};
    }
    std::vector<const Form*> agreeing;
    std::vector<std::string> disagreeing;
    size_t compared = 0;
    for (const Form& form : forms) {
        Check c = check(form, placed);
        compared = c.compared;
        if (c.mismatches.empty()) {
            agreeing.push_back(&form);
        } else {
            disagreeing.push_back(describe(c.mismatches, form, shown_mismatches));
        }
    }
    if (agreeing.empty()) {
        return fail(Error::problems(
            {fmt::format("the export's keys match no form of {}: {}; pass --form with the form the students were given",
                         id, fmt::join(disagreeing, "; "))}));
    }
    if (agreeing.size() == 1) {
        const Form& form = *agreeing.front();
        map_letters(form, placed);
        if (compared == 0) {
            return FormReading{form.id,
                               {fmt::format("read as form {}, the only form of {}; the export has no keyed "
                                            "question to check it against",
                                            form.id, id)}};
        }
        return FormReading{
            form.id,
            {fmt::format("read as form {}: its printed key matches the export on {} question(s)", form.id, compared)}};
    }
    std::vector<std::string> names;
    for (const Form* form : agreeing) {
        names.push_back(form->id);
    }
    const bool alike = std::all_of(agreeing.begin() + 1, agreeing.end(),
                                   [&](const Form* form) { return print_alike(*agreeing.front(), *form, placed); });
    if (!alike) {
        return fail(Error::problems({fmt::format(
            "the export's keys match forms {} of {} alike ({} keyed question(s)), but they print the options in "
            "different orders; pass --form with the form the students were given",
            fmt::join(names, ", "), id, compared)}));
    }
    map_letters(*agreeing.front(), placed);
    return FormReading{std::nullopt,
                       {fmt::format("read with the letters of forms {}, which print every question of "
                                    "the export alike; pass --form to record which form it was",
                                    fmt::join(names, ", "))}};
}

}  // namespace quillbrook::data::gradescope
