// Printed letters back to bank letters. A form that shuffles options prints the item's options in
// another order, and Gradescope records the letters the students saw; keys, credit overrides and
// option statistics all speak of the bank's letters, so the rubric's letters are rewritten through
// the form's option order before any response is built.
#include <algorithm>

#include <fmt/format.h>

#include "authoring/select.h"
#include "data/gradescope.h"
#include "model/assessment.h"
#include "model/catalog.h"

namespace quillbrook::data::gradescope {

namespace {

using model::assessment::Form;

// The form whose printed letters the export holds, when it can be told.
const Form* ingest_form(const model::assessment::AssessmentFile& record, const std::optional<std::string>& label) {
    if (label) {
        for (const Form& form : record.forms) {
            if (form.id == *label) {
                return &form;
            }
        }
        return nullptr;
    }
    return record.forms.size() == 1 ? &record.forms.front() : nullptr;
}

}  // namespace

std::vector<std::string> to_bank_letters(std::vector<Question>& questions,
                                         const model::assessment::AssessmentFile& record,
                                         const model::catalog::Catalog& catalog,
                                         const std::optional<std::string>& label) {
    const Form* form = ingest_form(record, label);
    if (!form) {
        bool shuffled =
            std::any_of(record.forms.begin(), record.forms.end(), [](const Form& f) { return f.shuffle_options; });
        if (!label && record.forms.size() > 1 && shuffled) {
            return {
                fmt::format("the forms of {} shuffle options; pass --form so option letters can be mapped to "
                            "the bank",
                            record.assessment.id)};
        }
        return {};
    }
    if (!form->shuffle_options) {
        return {};
    }
    for (Question& question : questions) {
        const model::assessment::Placement* placement = nullptr;
        for (const auto& candidate : record.items) {
            if (candidate.number == question.number) {
                placement = &candidate;
                break;
            }
        }
        const model::catalog::Entry* entry = placement ? catalog.find(placement->item) : nullptr;
        if (!entry) {
            continue;
        }
        const auto& options = entry->item.options;
        std::vector<size_t> order = authoring::select::option_order(*form, placement->item, options.size());
        for (RubricColumn& column : question.rubric) {
            if (LetterColumn* letter = column.kind.letter()) {
                auto shown = static_cast<size_t>(letter->letter.front() - 'A');
                if (shown < order.size()) {
                    letter->letter = options[order[shown]].id;
                }
            }
        }
    }
    return {};
}

}  // namespace quillbrook::data::gradescope
