// The render configuration: names of its enumerations, the built-in layer of each document, the
// layering, option labels and the command-line document names.
#include "export/typst/config.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "util/text.h"

namespace quillbrook::export_::typst::config {

namespace {

// The enumerator's number is the index, so every array passed in must list its names in the enum's
// declaration order, one per enumerator; there is no range check. Returning a view is fine
// although the callers' arrays are temporaries, because the views point at string literals.
template <class E, size_t N>
std::string_view pick(const std::array<std::string_view, N>& names, E value) {
    return names[static_cast<size_t>(value)];
}

}  // namespace

std::string_view name(Variant value) {
    return pick(std::array<std::string_view, 3>{"exam", "key", "answer-sheet"}, value);
}

std::string_view suffix(Variant value) {
    return pick(std::array<std::string_view, 3>{"", "-key", "-answer-sheet"}, value);
}

std::string_view name(Reveal value) {
    return pick(std::array<std::string_view, 3>{"nothing", "key", "everything"}, value);
}

std::string_view name(LetterStyle value) {
    return pick(std::array<std::string_view, 5>{"upper", "lower", "numeric", "roman", "nothing"}, value);
}

std::string_view name(ContentMode value) {
    return pick(std::array<std::string_view, 2>{"content", "str"}, value);
}

std::string_view name(StimulusMode value) {
    return pick(std::array<std::string_view, 3>{"inline", "shared", "omit"}, value);
}

Result<Variant> parse_variant(std::string_view text) {
    // Normalizing works on a copy, so the error below can still quote the text as typed. For
    // example " Answer_Sheet" with a trailing tab becomes "answer_sheet", then "answer-sheet",
    // which is compared with the same names the configuration uses.
    std::string wanted = util::text::ascii_lower(util::text::trim(text));
    std::replace(wanted.begin(), wanted.end(), '_', '-');
    for (Variant variant : all_variants) {
        if (wanted == name(variant)) {
            return variant;
        }
    }
    return std::unexpected(
        Error::usage(fmt::format("unknown template variant `{}`; expected one of exam, key, answer-sheet", text)));
}

std::string alphabetic(uint64_t position, bool upper) {
    const char first = upper ? 'A' : 'a';
    std::string out;
    uint64_t n = position;
    // Letters come out last first and are reversed at the end. Position 27 gives 27 % 26 = 1, B,
    // then 27 / 26 - 1 = 0, A, which reverses to AB.
    while (true) {
        out += static_cast<char>(first + static_cast<char>(n % 26));
        if (n < 26) {
            break;
        }
        // Taking one off makes up for there being no zero digit: without it 26 would give BA
        // instead of AA. The break above guarantees n is at least 26 here, so the subtraction
        // cannot wrap.
        n = n / 26 - 1;
    }
    std::reverse(out.begin(), out.end());
    return out;
}

namespace {

// Greedy subtraction, which relies on the table running from largest to smallest with the
// subtractive pairs included: 1994 takes m, cm, xc and iv. Zero would give an empty string, and
// from 4000 on the m simply repeats.
std::string roman(uint64_t value) {
    static constexpr std::pair<uint64_t, std::string_view> pairs[] = {
        {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
        {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"},
    };
    std::string out;
    for (const auto& [amount, letters] : pairs) {
        while (value >= amount) {
            out += letters;
            value -= amount;
        }
    }
    return out;
}

}  // namespace

std::string label(LetterStyle style, uint64_t position) {
    switch (style) {
        case LetterStyle::Upper:
            return alphabetic(position, true);
        case LetterStyle::Lower:
            return alphabetic(position, false);
        case LetterStyle::Numeric:
            return std::to_string(position + 1);
        case LetterStyle::Roman:
            // Positions count from 0 but numerals start at one, so position 3 is labelled iv.
            return roman(position + 1);
        case LetterStyle::Nothing:
            return "";
    }
    return "";
}

// Sets what the documents share first, then what differs. The template stays unset, extra stays
// empty, and a switch not mentioned in a case keeps its default from Fields.
RenderConfig RenderConfig::for_variant(Variant variant) {
    RenderConfig config;
    config.question_fn = "render-question";
    config.meta_binding = "qb-meta";
    config.data_binding = "qb-data";
    config.letters = LetterStyle::Upper;
    config.content = ContentMode::Content;
    config.number_from_record = true;
    switch (variant) {
        case Variant::Exam:
            config.reveal = Reveal::Nothing;
            config.stimulus = StimulusMode::Inline;
            config.fields.uid = false;
            config.fields.objectives = false;
            config.fields.source_letters = false;
            break;
        // Leaves the fields alone, so the key carries everything except design and calibration,
        // which are off by default.
        case Variant::Key:
            config.reveal = Reveal::Everything;
            config.stimulus = StimulusMode::Omit;
            break;
        case Variant::AnswerSheet:
            config.reveal = Reveal::Nothing;
            config.stimulus = StimulusMode::Omit;
            // Of the optional question data, only the points.
            config.fields.uid = false;
            config.fields.title = false;
            config.fields.level = false;
            config.fields.objectives = false;
            config.fields.topics = false;
            config.fields.assets = false;
            config.fields.source_letters = false;
            break;
    }
    return config;
}

// Only values that are set get written, so a layer can replace a template but not take it away,
// while an empty string counts as set and does replace. Whichever layer is applied last wins.
void Overrides::apply(RenderConfig& config) const {
    if (template_) {
        config.template_ = *template_;
    }
    if (question_fn) {
        config.question_fn = *question_fn;
    }
    if (meta_binding) {
        config.meta_binding = *meta_binding;
    }
    if (data_binding) {
        config.data_binding = *data_binding;
    }
    if (reveal) {
        config.reveal = *reveal;
    }
    if (letters) {
        config.letters = *letters;
    }
    if (content) {
        config.content = *content;
    }
    if (stimulus) {
        config.stimulus = *stimulus;
    }
    // Switches missing from the block fall back to the Fields defaults, not to the layer below: an
    // answer sheet with just uid set gets its title and level back.
    if (fields) {
        config.fields = *fields;
    }
    if (number_from_record) {
        config.number_from_record = *number_from_record;
    }
    // Keys already present are overwritten and new ones added, so {a: 1, b: 2} under {b: 3} gives
    // {a: 1, b: 3}. An entry from a lower layer cannot be removed.
    for (const auto& [key, value] : extra) {
        config.extra.insert_or_assign(key, value);
    }
}

RenderConfig ConfigFile::resolve(Variant variant) const {
    RenderConfig config = RenderConfig::for_variant(variant);
    // The defaults go over the built-in layer, so a value set there reaches all three documents
    // even where their built-in values differ, unless the document's own layer sets it again.
    if (defaults) {
        defaults->apply(config);
    }
    if (auto own = variants.find(variant); own != variants.end()) {
        own->second.apply(config);
    }
    return config;
}

}  // namespace quillbrook::export_::typst::config
