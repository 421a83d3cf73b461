// templates/typst.yaml as records: the reader of the file, its layers and `fields` blocks, owned
// copies of the free `extra` values, and the YAML form of a resolved configuration.
#include <limits>
#include <vector>

#include "export/typst/config.h"
#include "export/typst/value.h"
#include "util/num.h"

namespace quillbrook::export_::typst::config {

namespace yaml = platform::yaml;
using yaml::Ctx;
using yaml::Node;
using yaml::Out;
using yaml::Parsed;

namespace {

// The value of a closed set of names, written exactly (lower case, quoted or not).
template <class E, size_t N>
Parsed<E> read_name(const Node& node, const Ctx& at, const E (&values)[N]) {
    // The names are gathered before any check because both failure messages, the one for a node
    // that is not a scalar and the one for an unknown name, list what is accepted.
    std::vector<std::string_view> names;
    for (E value : values) {
        names.push_back(name(value));
    }
    if (!node.is_scalar()) {
        return yaml::invalid_type(node, at, yaml::expected_list(names));
    }
    // Only values in the array passed in can match. An enumerator that exists in the enum but is
    // missing from the array is rejected as unknown.
    for (E value : values) {
        if (node.text == name(value)) {
            return value;
        }
    }
    return at.fail("unknown variant `" + std::string(node.text) + "`, expected " + yaml::expected_list(names),
                   node.mark);
}

// Binds the array so that read_name fits the two-argument reader shape the record fields take. The
// lambda keeps a reference to the array, so pass one that outlives it, such as the constants
// below.
template <class E, size_t N>
auto name_reader(const E (&values)[N]) {
    return [&values](const Node& node, const Ctx& at) { return read_name(node, at, values); };
}

// These arrays decide what the YAML accepts and the order in which an error lists the choices. A
// new enumerator stays unreadable until it is added here.
constexpr Reveal all_reveals[] = {Reveal::Nothing, Reveal::Key, Reveal::Everything};
constexpr LetterStyle all_letters[] = {LetterStyle::Upper, LetterStyle::Lower, LetterStyle::Numeric, LetterStyle::Roman,
                                       LetterStyle::Nothing};
constexpr ContentMode all_contents[] = {ContentMode::Content, ContentMode::Str};
constexpr StimulusMode all_stimuli[] = {StimulusMode::Inline, StimulusMode::Shared, StimulusMode::Omit};

// The path is taken as written: nothing here resolves it against a directory or checks that the
// file exists.
Parsed<std::filesystem::path> read_path(const Node& node, const Ctx& at) {
    auto text = yaml::read_text(node, at);
    if (!text) {
        return std::unexpected(std::move(text).error());
    }
    return std::filesystem::path(std::move(*text));
}

// read_yaml_value has no failure result, so an `extra` value is never an error; one that can't be
// represented, such as a tagged node, becomes null.
Parsed<Out> read_extra_value(const Node& node, const Ctx&) {
    return read_yaml_value(node);
}

// As the value reader can't fail, an error from here concerns the `extra` mapping itself or its
// keys.
Parsed<Extra> read_extra(const Node& node, const Ctx& at) {
    return yaml::read_id_map<Out>(node, at, read_extra_value);
}

// A switch that is written must be a boolean; one left out keeps its default.
Parsed<Fields> read_fields(const Node& node, const Ctx& at) {
    // The readers write straight into this record, which starts with the defaults. Afterwards a
    // switch written with its default value can't be told from one left out, so a `fields` block
    // always yields a full set of switches.
    Fields out;
    QB_YAML_TRY(yaml::read_record(node, at, "Fields",
                                  {
                                      yaml::defaulted("uid", out.uid, yaml::read_flag),
                                      yaml::defaulted("title", out.title, yaml::read_flag),
                                      yaml::defaulted("points", out.points, yaml::read_flag),
                                      yaml::defaulted("level", out.level, yaml::read_flag),
                                      yaml::defaulted("objectives", out.objectives, yaml::read_flag),
                                      yaml::defaulted("topics", out.topics, yaml::read_flag),
                                      yaml::defaulted("assets", out.assets, yaml::read_flag),
                                      yaml::defaulted("source_letters", out.source_letters, yaml::read_flag),
                                      yaml::defaulted("design", out.design, yaml::read_flag),
                                      yaml::defaulted("calibration", out.calibration, yaml::read_flag),
                                  }));
    return out;
}

// Every key but `extra` counts as absent when its value is empty, ~ or null.
Parsed<Overrides> read_overrides(const Node& node, const Ctx& at) {
    // A member left empty means that this layer says nothing about the setting. That differs from
    // a written value: `number_from_record: false` is stored as false, while leaving the key out
    // stores nothing.
    Overrides out;
    QB_YAML_TRY(yaml::read_record(node, at, "Overrides",
                                  {
                                      yaml::optional("template", out.template_, read_path),
                                      yaml::optional("question_fn", out.question_fn, yaml::read_text),
                                      yaml::optional("meta_binding", out.meta_binding, yaml::read_text),
                                      yaml::optional("data_binding", out.data_binding, yaml::read_text),
                                      yaml::optional("reveal", out.reveal, name_reader(all_reveals)),
                                      yaml::optional("letters", out.letters, name_reader(all_letters)),
                                      yaml::optional("content", out.content, name_reader(all_contents)),
                                      yaml::optional("stimulus", out.stimulus, name_reader(all_stimuli)),
                                      yaml::optional("fields", out.fields, read_fields),
                                      yaml::optional("number_from_record", out.number_from_record, yaml::read_flag),
                                      yaml::defaulted("extra", out.extra, read_extra),
                                  }));
    return out;
}

// A document name under `variants`, exactly as written (no case folding).
Parsed<Variant> read_variant_key(const Node& node, const Ctx& at) {
    // This call is made for its error alone and its text is discarded. A key that is not
    // acceptable text is reported as such before read_name looks for a matching variant.
    QB_YAML_TRY(yaml::read_text(node, at));
    return read_name(node, at, all_variants);
}

// The scalar kinds by the YAML rules; tagged scalars are handled by the caller.
Out scalar_value(const Node& node) {
    // Quoted and block scalars are text whatever they look like, so "12" and 'true' stay strings.
    // This test comes first to keep them away from the null, boolean and number readings below.
    if (node.style != yaml::Style::Plain) {
        return Out::str(std::string(node.text));
    }
    if (yaml::is_null(node)) {
        return Out::null();
    }
    if (auto flag = yaml::as_bool(node)) {
        return Out::flag(*flag);
    }
    // Integers are tried before floats so that whole numbers stay exact, where a double loses
    // digits above 2^53. int64 is preferred and uint64 serves only what lies beyond it:
    // 9223372036854775807 becomes an int64, 9223372036854775808 a uint64, and 18446744073709551616
    // falls through to a double.
    if (auto integer = yaml::as_integer(node)) {
        constexpr auto int_max = static_cast<yaml::Uint128>(std::numeric_limits<int64_t>::max());
        constexpr auto uint_max = static_cast<yaml::Uint128>(std::numeric_limits<uint64_t>::max());
        if (!integer->negative && integer->magnitude <= int_max) {
            return Out::int64(static_cast<int64_t>(integer->magnitude));
        }
        // The negative range reaches one further than the positive, hence the + 1. For -5 the
        // magnitude 5 becomes 2^64 - 5, which reads as -5 when signed; for -2^63 the bits come out
        // unchanged and give the minimum, without a signed negation that would overflow.
        if (integer->negative && integer->magnitude <= int_max + 1) {
            // Two's complement: the magnitude's bit pattern negated modulo 2^64.
            return Out::int64(static_cast<int64_t>(~static_cast<uint64_t>(integer->magnitude) + 1));
        }
        if (!integer->negative && integer->magnitude <= uint_max) {
            return Out::uint64(static_cast<uint64_t>(integer->magnitude));
        }
        // Beyond both 64-bit ranges the value is rounded to a double, so low digits may be lost.
        // The sign is put on afterwards because the magnitude is unsigned.
        const double magnitude = static_cast<double>(integer->magnitude);
        return Out::f64(integer->negative ? -magnitude : magnitude);
    }
    if (auto real = yaml::as_float(node)) {
        return Out::f64(*real);
    }
    return Out::str(std::string(node.text));
}

}  // namespace

Out read_yaml_value(const Node& node) {
    // A tag replaces the node and everything beneath it with one null: a tagged list of three
    // items is a single null, not a list. The test stands before the switch so that it covers all
    // kinds, and scalar_value relies on it.
    if (!node.tag.empty()) {
        return Out::null();
    }
    switch (node.kind) {
        case yaml::Kind::Scalar:
            return scalar_value(node);
        case yaml::Kind::Sequence: {
            Out out = Out::seq();
            // An item that can't be represented still takes its place as null, so the positions of
            // later items don't shift.
            for (const Node* item : node.items) {
                out.push(read_yaml_value(*item));
            }
            return out;
        }
        case yaml::Kind::Mapping: {
            // Keys that name the same Typst key (1 and "1" included) keep one entry, at the first
            // one's place with the last one's value, so neither the YAML nor the Typst form of the
            // mapping repeats a key.
            Out out = Out::map();
            // Maps a key's text to its position in out.entries. Entries are only appended or
            // overwritten in place, never removed, so a stored position stays valid.
            std::map<std::string, size_t> index;
            for (const auto& [key, value] : node.entries) {
                // A key that is a list, a mapping or tagged is dropped together with its value,
                // without an error. The same happens below to a key for which key_text gives no
                // text.
                if (!key->is_scalar() || !key->tag.empty()) {
                    continue;
                }
                Out key_value = scalar_value(*key);
                auto text = value::key_text(key_value);
                if (!text) {
                    continue;
                }
                // The size before the append is the position the new entry will take. For {1: a,
                // x: b, "1": c} the positions are 0 and 1, then the third key finds 0 and replaces
                // a with c. The result is {1: c, x: b}, with the integer key of the first entry
                // kept.
                auto [at, added] = index.try_emplace(std::move(*text), out.entries.size());
                if (added) {
                    out.add(std::move(key_value), read_yaml_value(*value));
                } else {
                    out.entries[at->second].second = read_yaml_value(*value);
                }
            }
            return out;
        }
    }
    return Out::null();
}

// Only reads the layers: `defaults` and `variants` are not combined here, and schema_version is
// kept as text without being compared with a supported version.
Parsed<ConfigFile> read_config_file(const Node& node, const Ctx& at) {
    ConfigFile out;
    // The lambda below captures both readers by reference, so they have to live until read_record
    // returns.
    const yaml::ReadFn<Variant> key = read_variant_key;
    const yaml::ReadFn<Overrides> layer = read_overrides;
    QB_YAML_TRY(yaml::read_record(node, at, "ConfigFile",
                                  {
                                      yaml::optional("schema_version", out.schema_version, yaml::read_text),
                                      yaml::optional("defaults", out.defaults, read_overrides),
                                      yaml::defaulted("variants", out.variants,
                                                      [&](const Node& n, const Ctx& c) {
                                                          return yaml::read_map<Variant, Overrides>(n, c, key, layer);
                                                      }),
                                  }));
    return out;
}

// Writes the settings in a fixed order, including those that equal their defaults; only `template`
// and `extra` can be missing. The key names are those read_overrides and read_fields accept, so a
// key renamed in one place must be renamed in the other.
Out write_render_config(const RenderConfig& config) {
    Out out = Out::map();
    if (config.template_) {
        out.add("template", Out::str(config.template_->string()));
    }
    out.add("question_fn", Out::str(config.question_fn));
    out.add("meta_binding", Out::str(config.meta_binding));
    out.add("data_binding", Out::str(config.data_binding));
    out.add("reveal", Out::str(std::string(name(config.reveal))));
    out.add("letters", Out::str(std::string(name(config.letters))));
    out.add("content", Out::str(std::string(name(config.content))));
    out.add("stimulus", Out::str(std::string(name(config.stimulus))));
    const Fields& f = config.fields;
    Out fields = Out::map();
    fields.add("uid", Out::flag(f.uid))
        .add("title", Out::flag(f.title))
        .add("points", Out::flag(f.points))
        .add("level", Out::flag(f.level))
        .add("objectives", Out::flag(f.objectives))
        .add("topics", Out::flag(f.topics))
        .add("assets", Out::flag(f.assets))
        .add("source_letters", Out::flag(f.source_letters))
        .add("design", Out::flag(f.design))
        .add("calibration", Out::flag(f.calibration));
    out.add("fields", std::move(fields));
    out.add("number_from_record", Out::flag(config.number_from_record));
    // Empty `extra` is left out instead of being written as an empty mapping.
    if (!config.extra.empty()) {
        Out extra = Out::map();
        for (const auto& [key, value] : config.extra) {
            extra.add(key, value);
        }
        out.add("extra", std::move(extra));
    }
    return out;
}

}  // namespace quillbrook::export_::typst::config
