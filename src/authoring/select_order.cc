// The question order and option order of one form, recomputed from the form's seed, id and
// shuffle flags on every export so that paper, key, answer sheet and online version agree.
#include <numeric>

#include <fmt/format.h>

#include "authoring/select.h"
#include "util/rng.h"

namespace quillbrook::authoring::select {

std::vector<Placement> layout(const AssessmentFile& record, const Form& form) {
    std::vector<Placement> scored;
    std::vector<Placement> bonus;
    for (const Placement& p : record.items) {
        (p.bonus ? bonus : scored).push_back(p.clone());
    }
    if (form.shuffle_items && scored.size() >= 2) {
        // The stored seed number itself, not a hashed text.
        util::rng::Rng::from_seed(form.seed).shuffle(scored);
    }
    for (Placement& p : bonus) {
        scored.push_back(std::move(p));
    }
    return scored;
}

std::vector<size_t> option_order(const Form& form, std::string_view item, size_t n) {
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), size_t{0});
    if (n >= 2 && form.shuffle_options) {
        util::rng::Rng::from_text(fmt::format("{}/{}/{}", form.seed, form.id, item)).shuffle(order);
    }
    return order;
}

}  // namespace quillbrook::authoring::select
