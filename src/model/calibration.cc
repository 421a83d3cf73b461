// YAML readers and writers of an item's calibration block: the pooled item statistics, the
// per-option statistics keyed by option id, the IRT parameters and the statistical flags.
// Nothing here computes or checks a value; bank validation judges ranges and option ids.
#include <array>
#include <utility>

#include "model/item.h"
#include "model/item_yaml_util.h"
#include "model/taxonomy_yaml.h"
#include "platform/yaml/emitter.h"
#include "platform/yaml/reader.h"

namespace quillbrook::model::item {

namespace yaml = platform::yaml;

namespace {

// The order is a contract with IrtModel: name() indexes this array by the enumerator's value and
// read_irt_model casts a position back to the enum. A new model needs its text at the position
// equal to its enumerator, or files would be read and written under the wrong name.
constexpr std::array<std::string_view, 3> irt_model_names = {"rasch", "2pl", "3pl"};

}  // namespace

// The view points at a string literal, so it stays valid for the whole run. The index is not
// checked; `model` must be one of the values that has an entry in irt_model_names.
std::string_view name(IrtModel model) {
    return irt_model_names[static_cast<size_t>(model)];
}

// Read like the other closed vocabularies: a scalar's text as written, or a local tag over an
// empty or null node; lists and maps are refused.
Parsed<IrtModel> read_irt_model(const Node& node, const Ctx& at) {
    // Lists and maps stop here, before `text` is taken, because the comparison below only makes
    // sense for a scalar.
    if (!node.is_scalar()) {
        return yaml::invalid_type(node, at, "a YAML tag starting with '!'");
    }
    std::string_view text = node.text;
    // With a local tag the name is in the tag and not in the scalar: `!2pl` over an empty node
    // gives "2pl" once substr(1) drops the exclamation mark.
    if (node.has_local_tag()) {
        // A value beside the tag, as in `!2pl 3pl`, would name two models, so it is refused
        // instead of letting one of them win.
        if (!yaml::is_null(node)) {
            return at.fail("a tagged model name takes no value", node.mark);
        }
        text = node.tag.substr(1);
    }
    // The match is exact and respects case: "2pl" is found at i = 1 and returned as the enumerator
    // with value 1, while "2PL" runs through the loop and ends in the error below.
    for (size_t i = 0; i < irt_model_names.size(); ++i) {
        if (text == irt_model_names[i]) {
            return static_cast<IrtModel>(i);
        }
    }
    std::vector<std::string_view> names(irt_model_names.begin(), irt_model_names.end());
    return at.fail("unknown variant `" + std::string(text) + "`, expected " + yaml::expected_list(names), node.mark);
}

// ---- OptionStat -----------------------------------------------------------------------------

Parsed<OptionStat> OptionStat::deserialize(const Node& node, const Ctx& at) {
    OptionStat s;
    // read_record fills the members of `s` in place. No key is required, so a statistic that was
    // not recorded stays without a value and does not turn into a zero.
    QB_YAML_TRY(yaml::read_record(node, at, "OptionStat",
                                  {
                                      yaml::optional("selection_rate", s.selection_rate, yaml::read_f64),
                                      yaml::optional("point_biserial", s.point_biserial, yaml::read_f64),
                                      yaml::optional("upper_group_rate", s.upper_group_rate, yaml::read_f64),
                                      yaml::optional("lower_group_rate", s.lower_group_rate, yaml::read_f64),
                                  }));
    return s;
}

// The keys have to stay the same as those in deserialize, otherwise a written block no longer
// reads back into the same record.
Out OptionStat::serialize() const {
    Out m = Out::map();
    add_optional(m, "selection_rate", selection_rate);
    add_optional(m, "point_biserial", point_biserial);
    add_optional(m, "upper_group_rate", upper_group_rate);
    add_optional(m, "lower_group_rate", lower_group_rate);
    return m;
}

// ---- IrtParams ------------------------------------------------------------------------------

Parsed<IrtParams> IrtParams::deserialize(const Node& node, const Ctx& at) {
    IrtParams p;
    // Only the model, `a` and `b` must be present. The reader does not tie `c` to the model: a
    // "3pl" block without `c` and a "rasch" block with one are both read as they stand.
    QB_YAML_TRY(yaml::read_record(node, at, "IrtParams",
                                  {
                                      yaml::required("model", p.model, read_irt_model),
                                      yaml::required("a", p.a, yaml::read_f64),
                                      yaml::required("b", p.b, yaml::read_f64),
                                      yaml::optional("c", p.c, yaml::read_f64),
                                      yaml::optional("se_a", p.se_a, yaml::read_f64),
                                      yaml::optional("se_b", p.se_b, yaml::read_f64),
                                      yaml::optional("n", p.n, yaml::read_u64),
                                      yaml::defaulted("bayesian", p.bayesian, yaml::read_flag),
                                  }));
    return p;
}

Out IrtParams::serialize() const {
    Out m = Out::map();
    // The model goes out as a plain string. A block read with the tag form `!2pl` is therefore
    // written back as the scalar `2pl`, which read_irt_model accepts as well.
    m.add("model", Out::str(std::string(name(model))));
    m.add("a", Out::f64(a));
    m.add("b", Out::f64(b));
    add_optional(m, "c", c);
    add_optional(m, "se_a", se_a);
    add_optional(m, "se_b", se_b);
    add_optional(m, "n", n);
    add_flag(m, "bayesian", bayesian);
    return m;
}

// ---- Calibration ----------------------------------------------------------------------------

Parsed<Calibration> Calibration::deserialize(const Node& node, const Ctx& at) {
    Calibration c;
    // read_record calls a field reader with just a node and a context, so this lambda supplies
    // read_id_map with the reader for each option's entry.
    auto read_stats = [](const Node& n, const Ctx& a) {
        return yaml::read_id_map<OptionStat>(n, a, OptionStat::deserialize);
    };
    // The scalars and the IRT record are optional, because a missing `p_value` must remain
    // distinct from a measured 0. The two lists and the option map are defaulted instead: for
    // them, empty already means that nothing was given.
    QB_YAML_TRY(yaml::read_record(
        node, at, "Calibration",
        {
            yaml::defaulted("administrations", c.administrations, text_list_reader()),
            yaml::optional("updated", c.updated, util::date::read),
            yaml::optional("fingerprint", c.fingerprint, yaml::read_text),
            yaml::optional("n_examinees", c.n_examinees, yaml::read_u64),
            yaml::optional("p_value", c.p_value, yaml::read_f64),
            yaml::optional("point_biserial", c.point_biserial, yaml::read_f64),
            yaml::optional("discrimination_index", c.discrimination_index, yaml::read_f64),
            yaml::optional("mean_response_time_seconds", c.mean_response_time_seconds, yaml::read_f64),
            yaml::optional("rapid_guess_rate", c.rapid_guess_rate, yaml::read_f64),
            yaml::defaulted("option_stats", c.option_stats, read_stats),
            yaml::optional("irt", c.irt, IrtParams::deserialize),
            yaml::defaulted("flags", c.flags, list_of<taxonomy::Flag>(taxonomy::read_vocab<taxonomy::Flag>)),
        }));
    return c;
}

Out Calibration::serialize() const {
    Out m = Out::map();
    add_nonempty(m, "administrations", administrations);
    add_optional(m, "updated", updated, util::date::write);
    add_optional(m, "fingerprint", fingerprint);
    add_optional(m, "n_examinees", n_examinees);
    add_optional(m, "p_value", p_value);
    add_optional(m, "point_biserial", point_biserial);
    add_optional(m, "discrimination_index", discrimination_index);
    add_optional(m, "mean_response_time_seconds", mean_response_time_seconds);
    add_optional(m, "rapid_guess_rate", rapid_guess_rate);
    // Nested records are written by their own serialize methods, matching the OptionStat and
    // IrtParams readers that deserialize hands to `option_stats` and `irt`.
    add_id_map(m, "option_stats", option_stats, &OptionStat::serialize);
    add_optional(m, "irt", irt, &IrtParams::serialize);
    // The counterpart of read_vocab<taxonomy::Flag> in deserialize; both must agree on the text of
    // a flag for the list to survive being written and read.
    add_nonempty(m, "flags", flags, [](taxonomy::Flag flag) { return taxonomy::write_vocab(flag); });
    return m;
}

}  // namespace quillbrook::model::item
