// Writes a large synthetic course for the loading benchmarks: a course.yaml with units, lectures,
// learning objectives and stimuli, and bank files full of items that look like an instructor's
// (stems of 30-60 words in a few sentences ending in a question, four options with explanations,
// misconceptions and error types, objectives, sources, design blocks, and on some items an image
// (whose file is written too), a calibration block, a review and a version history). Every file
// goes out through the program's own writers, and the course validates clean, so `validate` and
// `lint` walk the whole pool rather than stopping at a problem. The same seed gives the same files.
//
//   gen_course DIR [--items N] [--banks B] [--seed S] [--stems everyday|topical|small]
//
// Defaults: 10,000 items in 20 banks (about 20 MB of YAML), seed 2210.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "model/bank.h"
#include "model/course.h"
#include "model/item.h"
#include "model/layout.h"
#include "platform/file.h"
#include "util/yaml.h"

namespace {

using namespace quillbrook;
using model::item::Choice;
using model::item::Item;
using model::taxonomy::CognitiveLevel;
using model::taxonomy::Status;

// Everyday words of the stems. No negation, vague quantifier or absolute appears here, so the generated
// stems do not trip the wording rules of the linter by accident.
constexpr std::string_view kStemWords[] = {
    "salinity",       "temperature",
    "plankton",       "kelp",
    "estuary",        "current",
    "upwelling",      "nutrient",
    "nitrogen",       "phosphorus",
    "oxygen",         "carbon",
    "coral",          "reef",
    "sponge",         "mollusc",
    "crustacean",     "larva",
    "larvae",         "spawning",
    "migration",      "predator",
    "prey",           "grazer",
    "biomass",        "productivity",
    "thermocline",    "halocline",
    "density",        "pressure",
    "depth",          "tide",
    "intertidal",     "subtidal",
    "benthic",        "pelagic",
    "abyssal",        "sediment",
    "detritus",       "bacteria",
    "diatom",         "dinoflagellate",
    "copepod",        "krill",
    "herring",        "cod",
    "salmon",         "seagrass",
    "mangrove",       "marsh",
    "lagoon",         "fjord",
    "shelf",          "slope",
    "trench",         "vent",
    "chemosynthesis", "photosynthesis",
    "respiration",    "chlorophyll",
    "light",          "turbidity",
    "runoff",         "river",
    "plume",          "bloom",
    "season",         "winter",
    "spring",         "summer",
    "autumn",         "storm",
    "wave",           "wind",
    "gyre",           "eddy",
    "front",          "transect",
    "sample",         "survey",
    "station",        "cruise",
    "sensor",         "probe",
    "buoy",           "net",
    "trawl",          "quadrat",
    "census",         "population",
    "community",      "species",
    "habitat",        "niche",
    "competition",    "symbiosis",
    "parasite",       "host",
    "recruitment",    "settlement",
    "mortality",      "growth",
    "fecundity",      "biomarker",
    "acidification",  "warming",
    "hypoxia",        "eutrophication",
    "fishery",        "catch",
    "quota",          "stock",
    "yield",          "harvest",
    "reserve",        "protection",
    "researcher",     "student",
    "team",           "model",
    "graph",          "table",
    "figure",         "dataset",
    "measurement",    "observed",
    "recorded",       "measured",
    "compared",       "found",
    "noticed",        "reported",
    "tracked",        "counted",
    "estimated",      "rises",
    "falls",          "increases",
    "decreases",      "changes",
    "shifts",         "doubles",
    "drops",          "spreads",
    "settles",        "feeds",
    "grows",          "moves",
    "returns",        "collects",
    "releases",       "absorbs",
    "warm",           "cold",
    "deep",           "shallow",
    "coastal",        "offshore",
    "northern",       "southern",
    "local",          "regional",
    "daily",          "annual",
    "rapid",          "slow",
    "high",           "low",
    "large",          "young",
    "adult",          "native",
    "invasive",       "dense",
    "sparse",         "clear",
    "murky",          "fresh",
    "salty",          "calm",
    "rough",          "steady",
    "sudden",         "gradual",
    "average",        "total",
    "relative",       "net",
    "mean",           "first",
    "second",         "third",
    "later",          "earlier",
};

// The glue between the content words; about two words in five.
constexpr std::string_view kFunctionWords[] = {
    "the",  "the",  "the",   "a",      "an",     "of",     "of",    "in",   "in",  "to",   "and",   "and", "is",
    "was",  "that", "for",   "on",     "with",   "as",     "by",    "from", "at",  "this", "these", "its", "their",
    "near", "over", "after", "before", "during", "across", "while", "each", "one", "two",  "three",
};

// Openers of the closing question; none of them is an unfocused "which is true" stem.
constexpr std::string_view kQuestions[] = {
    "Which explanation best accounts for", "What is the most likely cause of",   "Which change would best explain",
    "What does the pattern suggest about", "Which prediction follows from",      "How would you expect",
    "Which factor most directly limits",   "What is the best interpretation of", "Which step comes next for",
    "Which conclusion is supported by",
};

// Everyday words of the options, explanations and misconceptions.
constexpr std::string_view kAnswerWords[] = {
    "water",    "mixing",      "layer",      "surface",      "bottom",     "uptake",    "supply",    "loss",
    "gain",     "rate",        "flux",       "cycle",        "export",     "import",    "transport", "exchange",
    "balance",  "limit",       "excess",     "shortage",     "decline",    "rise",      "peak",      "lag",
    "onset",    "end",         "pulse",      "input",        "output",     "source",    "sink",      "reservoir",
    "pathway",  "process",     "mechanism",  "response",     "feedback",   "threshold", "gradient",  "contrast",
    "ratio",    "fraction",    "share",      "amount",       "level",      "range",     "extent",    "boundary",
    "zone",     "region",      "edge",       "centre",       "margin",     "interior",  "cells",     "tissue",
    "organism", "individuals", "group",      "cohort",       "generation", "lineage",   "trait",     "behaviour",
    "feeding",  "grazing",     "hunting",    "hiding",       "burrowing",  "swimming",  "drifting",  "sinking",
    "floating", "attachment",  "shelter",    "food",         "energy",     "heat",      "salt",      "sunlight",
    "shade",    "darkness",    "stress",     "damage",       "recovery",   "repair",    "defence",   "signal",
    "cue",      "trigger",     "timing",     "order",        "sequence",   "stage",     "phase",     "weaker",
    "stronger", "faster",      "slower",     "higher",       "lower",      "wider",     "narrower",  "thicker",
    "thinner",  "greater",     "smaller",    "longer",       "shorter",    "reduced",   "enhanced",  "delayed",
    "advanced", "blocked",     "diluted",    "concentrated", "stratified", "mixed",     "stable",    "unstable",
    "limited",  "unlimited",   "direct",     "indirect",     "primary",    "secondary", "seasonal",  "diel",
    "tidal",    "episodic",    "persistent", "temporary",    "because",    "since",     "so",        "but",
    "unless",   "until",       "once",       "where",        "the",        "the",       "a",         "of",
    "of",       "in",          "to",         "and",          "by",         "from",      "into",      "through",
    "under",    "above",
};

// Bank b takes entry b modulo the list size as its scope and default topic, while each item draws
// its own from the whole list. Changing the length shifts later draws as well as the names.
constexpr std::string_view kTopics[] = {
    "physical oceanography", "nutrient cycling", "primary production", "food webs",      "coastal habitats",
    "reef ecology",          "deep sea",         "fisheries",          "climate change", "field methods",
};

// Used round robin for bank maintainers and default authors, and drawn at random for the histories
// and reviews of items.
constexpr std::string_view kAuthors[] = {"A. Reed", "M. Okafor", "J. Lindqvist", "S. Tanaka", "R. Alvarez"};

// The bytes of every image file: validation checks that a file is there, not what it holds.
constexpr std::string_view kImage = "\x89PNG\r\n\x1a\n";

// Three decimals, as statistics are usually reported.
double round3(double value) {
    // Besides the reporting style, this strips binary noise from sums such as 0.35 + 0.1 * 3, so
    // the YAML carries a short number. Halves round away from zero.
    return std::round(value * 1000.0) / 1000.0;
}

// The only source of randomness. Every draw advances the one engine, so output depends on the
// exact order and number of calls: adding, removing or swapping a draw changes everything
// generated after it. The standard fixes the sequence of mt19937_64 but not the results of its
// distribution classes, hence the hand-written helpers.
struct Gen {
    std::mt19937_64 rng;

    // n must be above zero, since the remainder by zero is undefined. The remainder favours small
    // values by a margin far too small to matter with 64-bit draws and ranges of this size.
    size_t below(size_t n) { return static_cast<size_t>(rng() % n); }
    // Both ends are included: between(8, 16) is 8 + below(9). low must not exceed high, or the
    // unsigned subtraction wraps.
    size_t between(size_t low, size_t high) { return low + below(high - low + 1); }
    // Uses up one draw whatever the answer. chance(40) is true for the 40 values 0 to 39 out of
    // 100.
    bool chance(unsigned percent) { return below(100) < percent; }
    // Keeps the top 53 bits, as many as a double holds exactly, and scales them by 2^-53, giving a
    // value from 0 up to but not including 1.
    double unit() { return static_cast<double>(rng() >> 11) * 0x1.0p-53; }
    // Rounding comes last, so the upper bound can be reached: uniform(0.0, 0.05) turns 0.0498 into
    // 0.05.
    double uniform(double low, double high) { return round3(low + (high - low) * unit()); }
    template <class T, size_t N>
    const T& pick(const T (&list)[N]) {
        // Repeating an entry raises its odds: "the" stands three times among the 37 function
        // words, so it comes up 3 times in 37.
        return list[below(N)];
    }
    template <class T>
    const T& pick(const std::vector<T>& list) {
        // The list must not be empty, because below(0) is undefined.
        return list[below(list.size())];
    }
};

// Content words ranked by how common they are, drawn with weight 1 / rank (Zipf's law), as in
// real text: a few hundred everyday words of the subject make up most of a stem, and a long tail
// of technical terms and taxon names makes each stem a little different from every other.
struct Vocabulary {
    // Parallel arrays: cumulative[i] is the sum of the weights of words[0] to words[i]. Both must
    // have the same length and hold at least one word before draw is called.
    std::vector<std::string> words;
    std::vector<double> cumulative;

    const std::string& draw(Gen& gen) const {
        // The draw lands somewhere on the total weight, and the first running sum above it names
        // the word. With three words the sums are 1, 1.5 and 1.833; r = 1.2 gives index 1, and the
        // first word wins 1 / 1.833, or 55% of draws.
        double r = gen.unit() * cumulative.back();
        size_t at = static_cast<size_t>(std::upper_bound(cumulative.begin(), cumulative.end(), r) - cumulative.begin());
        // The clamp keeps the index on the last word should the search find no sum above r.
        return words[std::min(at, words.size() - 1)];
    }
};

// Position in the list is the rank, so callers must put the words meant to be common first. In a
// list of 3,500 words the sum comes to about 8.7, so the first word takes some 11% of the draws
// and the last about one in 30,000. A word listed twice keeps both weights.
Vocabulary ranked(std::vector<std::string> words) {
    Vocabulary vocabulary{std::move(words), {}};
    double total = 0.0;
    for (size_t r = 0; r < vocabulary.words.size(); ++r) {
        total += 1.0 / static_cast<double>(r + 1);
        vocabulary.cumulative.push_back(total);
    }
    return vocabulary;
}

// Technical terms made of real word parts: phytoplankton, thermocline, benthophagous.
std::vector<std::string> compounds(std::initializer_list<std::string_view> prefixes,
                                   std::initializer_list<std::string_view> roots) {
    // Roots form the outer loop, so all prefixes of the first root come before any of the second.
    // As the result is appended to a ranked list, this order also decides which compounds are more
    // common.
    std::vector<std::string> out;
    for (std::string_view root : roots) {
        for (std::string_view prefix : prefixes) {
            out.push_back(std::string(prefix) + std::string(root));
        }
    }
    return out;
}

// Latin-looking taxon names (calanus, thalassiosira), `count` of them, distinct.
std::vector<std::string> taxa(Gen& gen, size_t count, std::initializer_list<std::string_view> endings) {
    // One to three of these 30 syllables make at most 30 + 900 + 27,000 = 27,930 beginnings, and
    // each can take any of the endings. The number of names asked for must stay well below that
    // product.
    constexpr std::string_view syllables[] = {"ca", "la",  "tha", "las", "si",  "o",  "ri",  "pe", "mo",  "ne",
                                              "ty", "pho", "dra", "cy",  "lin", "po", "ma",  "xi", "sto", "gon",
                                              "ar", "te",  "mi",  "cro", "ste", "ro", "pha", "lo", "nu",  "di"};
    // Copied into a vector because pick takes a vector or an array, not an initializer list.
    const std::vector<std::string_view> ends(endings);
    std::vector<std::string> out;
    std::set<std::string> seen;
    // Runs until enough distinct names exist, so a count beyond the possible combinations would
    // loop forever. Repeats cost extra draws but add nothing.
    while (out.size() < count) {
        std::string name;
        // The number of syllables is drawn once, in the initializer; the loop then counts down.
        // "ca", "la" and the ending "us" give "calaus".
        for (size_t n = gen.between(1, 3); n > 0; --n) {
            name += gen.pick(syllables);
        }
        name += gen.pick(ends);
        // The set keeps its own copy, so the name can be moved into the result afterwards. The
        // result stays in order of drawing rather than sorted, and that order becomes the rank.
        if (seen.insert(name).second) {
            out.push_back(std::move(name));
        }
    }
    return out;
}

// How stems draw their words: `everyday` from one Zipf vocabulary of about 3,500 words;
// `topical` from a Zipf vocabulary of about 5,000 words, half of each stem from words of its own
// bank, with near-copies planted (an earlier stem of the bank with one word changed); `small` from
// a shared vocabulary of 58 words (as the duplicate-stem rule counts them: lower-cased, at least
// three characters), as many parametrized variants of one question look.
enum class Stems { Everyday, Topical, Small };

// Built once by make_words and read-only afterwards. topical has one entry per bank for the
// topical style and is empty for the others, so it may be indexed only after checking style.
struct Words {
    Vocabulary stem;
    Vocabulary answer;
    Stems style = Stems::Everyday;
    std::vector<Vocabulary> topical;  // per bank, for Stems::Topical
};

// Builds the vocabularies in rank order: everyday words first, then compounds, then taxa. The taxa
// are drawn from gen, so this must run at the same point in each run for a seed to give the same
// files.
Words make_words(Gen& gen, Stems style, size_t banks) {
    if (style == Stems::Small) {
        // 25 subject words, 22 glue words of three letters or more and 11 more words of the three
        // question openers: 58 in all.
        std::vector<std::string> stem(std::begin(kStemWords), std::begin(kStemWords) + 25);
        // Options keep the full everyday list here; only the stems are held to the small
        // vocabulary. This branch makes no draws, so gen is untouched when the units are
        // generated.
        std::vector<std::string> answer(std::begin(kAnswerWords), std::end(kAnswerWords));
        return Words{ranked(std::move(stem)), ranked(std::move(answer)), style, {}};
    }
    // The everyday words go in first and so get the heaviest weights.
    std::vector<std::string> stem(std::begin(kStemWords), std::end(kStemWords));
    for (auto& word :
         compounds({"phyto", "zoo",   "bentho", "hydro", "thermo", "halo", "chemo", "bio",  "litho", "cyano",
                    "meso",  "macro", "micro",  "pico",  "oligo",  "eu",   "hyper", "hypo", "epi",   "endo"},
                   {"plankton", "cline", "trophic", "phyte", "genic", "sphere", "morph", "phagous", "philic", "taxis",
                    "metry", "zone", "sorption", "static", "dynamic"})) {
        // 20 prefixes times 15 roots add 300 words in the middle ranks, behind the everyday words
        // and ahead of the taxa.
        stem.push_back(std::move(word));
    }
    // The taxa make up nearly all of the vocabulary, so this number sets its size: 3,000 for about
    // 3,500 words in all, 4,500 for about 5,000.
    const size_t taxon_count = style == Stems::Topical ? 4500 : 3000;
    // Must stay the last addition to stem, because the topical slices below find the taxa by
    // counting back from its end.
    for (auto& word : taxa(gen, taxon_count, {"us", "a", "um", "is", "ella", "ops", "ia", "ax"})) {
        stem.push_back(std::move(word));
    }
    // Each bank's own words: a slice of the tail, ranked again so a few of them dominate the bank.
    std::vector<Vocabulary> topical;
    if (style == Stems::Topical) {
        // Index of the first taxon, all earlier entries being everyday words and compounds.
        const size_t tail = stem.size() - taxon_count;
        for (size_t b = 0; b < banks; ++b) {
            std::vector<std::string> own;
            for (size_t k = 0; k < 150; ++k) {
                // Bank b starts 150 * b taxa into the tail. 4,500 taxa hold 30 separate slices, so
                // bank index 30 wraps round to the same words as bank index 0; with up to 30 banks
                // no slice is shared.
                own.push_back(stem[tail + (b * 150 + k) % taxon_count]);
            }
            // Ranking afresh gives the first word of the slice weight 1 again, where its rank in
            // the shared list would make it rare.
            topical.push_back(ranked(std::move(own)));
        }
    }

    // Answer words: their own everyday list and tail. Long words that stems also use are left out,
    // so no stem word is echoed by the key alone.
    std::set<std::string, std::less<>> in_stems(stem.begin(), stem.end());
    std::vector<std::string> answer;
    auto add = [&](std::string word) {
        // A word shorter than seven letters is kept even if stems use it; a longer one is kept
        // only if no stem vocabulary entry equals it.
        if (word.size() < 7 || !in_stems.contains(word)) {
            answer.push_back(std::move(word));
        }
    };
    for (std::string_view word : kAnswerWords) {
        add(std::string(word));
    }
    // 10 prefixes times 12 roots, 120 candidates, ranked after the everyday answer words.
    for (auto& word : compounds({"over", "under", "counter", "cross", "inter", "intra", "re", "de", "co", "sub"},
                                {"mixing", "grazing", "loading", "flushing", "turnover", "exchange", "transport",
                                 "settling", "feeding", "shading", "warming", "cooling"})) {
        add(std::move(word));
    }
    // Endings unlike those of the stem taxa, so the two sets of names do not meet: every one here
    // ends in "e", and none of the stem endings does.
    for (auto& word : taxa(gen, 1500, {"ine", "ate", "ide", "ose", "ene", "ite"})) {
        add(std::move(word));
    }
    // The stem words may be moved out only now, since the topical slices and the in_stems set were
    // copied from them above.
    return Words{ranked(std::move(stem)), ranked(std::move(answer)), style, std::move(topical)};
}

// A run of `count` words, content and glue mixed; now and then a measurement in a stem. A second
// content vocabulary, when given, supplies half the content words.
std::string phrase(Gen& gen, const Vocabulary& content, size_t count, const Vocabulary* also = nullptr,
                   bool numbers = true) {
    // Words are joined by single spaces with none at either end and no punctuation. near_copy
    // relies on this to find the words of a stem. A count of zero gives an empty string.
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) {
            out += ' ';
        }
        // Each test draws only if the ones before it failed. So 40% of words are glue, 60% * 3% =
        // 1.8% are numbers and 58.2% are content, which a second vocabulary splits into two halves
        // of 29.1%. With numbers off, or without a second vocabulary, that test makes no draw at
        // all.
        if (gen.chance(40)) {
            out += gen.pick(kFunctionWords);
        } else if (numbers && gen.chance(3)) {
            out += std::to_string(gen.between(2, 999));
        } else if (also != nullptr && gen.chance(50)) {
            out += also->draw(gen);
        } else {
            out += content.draw(gen);
        }
    }
    return out;
}

std::string capitalized(std::string text) {
    // Only ASCII letters are changed, independent of the locale. Empty text is left alone, and so
    // is a phrase that opens with a number.
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') {
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    }
    return text;
}

// A stem of 30-60 words: statements of 8-16 words, then the question.
std::string stem_text(Gen& gen, const Words& words, size_t bank) {
    // Points into words, which must outlive the call. bank must be below the number of banks
    // make_words was given.
    const Vocabulary* also = words.style == Stems::Topical ? &words.topical[bank] : nullptr;
    // Numbers are left out of the small style because they would add words beyond its fixed
    // vocabulary.
    const bool numbers = words.style != Stems::Small;
    // The small style uses just the first three openers, whose words are included in the count in
    // make_words. Reordering kQuestions would change that count.
    const size_t openers = words.style == Stems::Small ? 3 : std::size(kQuestions);
    const size_t total = gen.between(30, 60);
    std::string question = std::string(kQuestions[gen.below(openers)]);
    // Words kept back for the question: about five for the opener and three to six for its tail, 8
    // to 11 together.
    size_t question_words = 5 + gen.between(3, 6);
    std::string stem;
    size_t used = 0;
    // Adds a statement only while at least eight words fit ahead of the reserve, so the unsigned
    // subtraction below cannot wrap and no statement falls under eight words. With total 40 and a
    // reserve of 9, statements of 14 and 12 words leave 40 - 26 - 9 = 5, too few for a third. As
    // total is at least 30 and the reserve at most 11, there is at least one statement.
    while (used + question_words + 8 <= total) {
        size_t n = std::min(gen.between(8, 16), total - question_words - used);
        if (!stem.empty()) {
            stem += ' ';
        }
        stem += capitalized(phrase(gen, words.stem, n, also, numbers)) + ".";
        used += n;
    }
    // Words left over go to the question: total 40 with 26 used gives a tail of 40 - 26 - 5 = 9
    // words. The loop leaves at least the reserve of eight unused, so the tail has three or more;
    // the other arm guards the unsigned subtraction.
    size_t tail = total - used > 5 ? total - used - 5 : 1;
    if (!stem.empty()) {
        stem += ' ';
    }
    return stem + question + " " + phrase(gen, words.stem, tail, also, numbers) + "?";
}

// An earlier stem with one word replaced: a near-copy that the duplicate-stem rule should find.
std::string near_copy(Gen& gen, const Words& words, const std::string& stem) {
    // Offsets at which words start, found by the single spaces that phrase and stem_text put
    // between them.
    std::vector<size_t> starts{0};
    for (size_t i = 0; i < stem.size(); ++i) {
        if (stem[i] == ' ') {
            starts.push_back(i + 1);
        }
    }
    // Leaving out the last word means there is a space after the chosen one, so find succeeds and
    // the closing question mark survives. The stem needs at least two words, or below would be
    // given zero.
    size_t at = starts[gen.below(starts.size() - 1)];
    size_t end = stem.find(' ', at);
    // The replacement comes from the shared vocabulary, not from the bank's own. Punctuation
    // attached to the old word goes with it, and the new word is not capitalized.
    return stem.substr(0, at) + words.stem.draw(gen) + stem.substr(end);
}

// Draws the parts of one option in a fixed order. A correct option makes fewer draws than a wrong
// one, as it skips the misconception and the error type.
Choice option(Gen& gen, const Words& words, char letter, bool correct) {
    Choice choice;
    choice.id = std::string(1, letter);
    choice.text = capitalized(phrase(gen, words.answer, gen.between(5, 7)));
    choice.correct = correct;
    choice.explanation = capitalized(phrase(gen, words.answer, gen.between(6, 12))) + ".";
    if (!correct) {
        choice.misconception = phrase(gen, words.answer, gen.between(6, 10));
        // The null pointer carries no value, only the type that selects which list of names is
        // returned.
        auto types = model::taxonomy::names(static_cast<model::taxonomy::ErrorType*>(nullptr));
        // Turns an index into an enumerator, which relies on the error types being numbered from 0
        // without gaps and having one name each.
        choice.error_type = static_cast<model::taxonomy::ErrorType>(gen.below(types.size()));
    }
    if (gen.chance(25)) {
        choice.feedback_student = capitalized(phrase(gen, words.answer, gen.between(10, 16))) + ".";
    }
    if (gen.chance(30)) {
        // The expectation follows from correctness alone, and each option decides for itself
        // whether to state one, so an item may have it on some options only.
        choice.selection_rate_expected = correct ? 0.6 : 0.15;
    }
    return choice;
}

// What make_item needs to know about a unit, collected while run fills the course file, so that
// items name only lectures, objectives and stimuli that exist there. objectives and ceilings are
// parallel: entry i of one belongs to entry i of the other.
struct Unit {
    std::string id;
    std::vector<std::string> lectures;
    std::vector<std::string> objectives;  // ids, with the ceiling of each below
    std::vector<uint8_t> ceilings;        // 5 when the objective sets none
    std::string stimulus;
};

Status status_of(Gen& gen) {
    // One draw against cumulative limits: 70% approved, 10% draft, 8% in review, 7% needing
    // revision and the remaining 5% retired. The tests must stay in rising order.
    size_t r = gen.below(100);
    if (r < 70) {
        return Status::Approved;
    }
    if (r < 80) {
        return Status::Draft;
    }
    if (r < 88) {
        return Status::InReview;
    }
    if (r < 95) {
        return Status::NeedsRevision;
    }
    return Status::Retired;
}

// Fills the item in an order that later steps depend on: level before objectives and design,
// options before partial credit, and all text before the calibration. earlier holds the items
// already made for the same bank, so near-copies stay within a bank.
Item make_item(Gen& gen, const Words& words, const Unit& unit, size_t bank, size_t number,
               const std::vector<Item>& earlier) {
    Item item;
    // Unit u03 and number 7 give q-u03-0007. Numbers above 9999 simply get longer, so ids stay
    // unique.
    item.id = fmt::format("q-{}-{:04}", unit.id, number);
    item.status = status_of(gen);
    item.level = CognitiveLevel::from_number(static_cast<uint8_t>(gen.between(1, 5)));
    auto processes = item.level.processes();
    // Drawn from the processes of the chosen level, so the two fields agree.
    item.cognitive_process = processes[gen.below(processes.size())];
    item.format =
        gen.chance(10) ? model::taxonomy::Format::MultipleResponse : model::taxonomy::Format::SingleBestAnswer;
    if (gen.chance(10)) {
        item.points = 2.0;
    }
    if (gen.chance(40)) {
        item.title = capitalized(phrase(gen, words.stem, gen.between(3, 5)));
    }
    if (gen.chance(5)) {
        item.stimulus = unit.stimulus;
    }
    // The chance is drawn only in the topical style and once the bank has an item to copy. The
    // source may itself be a near-copy, so a chain of copies can drift several words from the
    // first stem.
    if (words.style == Stems::Topical && !earlier.empty() && gen.chance(3)) {
        item.stem = near_copy(gen, words, earlier[gen.below(earlier.size())].stem);
    } else {
        item.stem = stem_text(gen, words, bank);
    }

    // One key (two for multiple response), at an even spread of letters.
    size_t key = gen.below(4);
    // Adds 1, 2 or 3 to the key modulo 4, so it cannot equal the key: key 2 with a draw of 1 gives
    // (2 + 1 + 1) % 4 = 0, making C and A correct. Drawn for single-answer items too, where it
    // goes unused.
    size_t second = (key + 1 + gen.below(3)) % 4;
    for (size_t i = 0; i < 4; ++i) {
        bool correct = i == key || (item.format == model::taxonomy::Format::MultipleResponse && i == second);
        item.options.push_back(option(gen, words, static_cast<char>('A' + i), correct));
    }
    // Now and then a defensible distractor earns partial credit.
    if (gen.chance(2)) {
        Choice& partial = item.options[(key + 1) % 4];
        // In a multiple-response item the option after the key may be the second key, which
        // already earns full credit. Then nothing is changed.
        if (!partial.correct) {
            partial.credit = 0.5;
            partial.defensible = true;
            partial.defense = capitalized(phrase(gen, words.answer, 12)) + ".";
        }
    }

    // Objectives of the unit whose ceiling admits the item's level.
    std::vector<size_t> fitting;
    for (size_t i = 0; i < unit.objectives.size(); ++i) {
        // run gives every unit six objectives with ceiling 5, the highest level drawn here, so the
        // list cannot end up empty. The pick below depends on that, since below(0) is undefined.
        if (unit.ceilings[i] >= item.level.number()) {
            fitting.push_back(i);
        }
    }
    size_t objective_count = gen.between(1, 2);
    for (size_t n = 0; n < objective_count; ++n) {
        const std::string& id = unit.objectives[fitting[gen.below(fitting.size())]];
        // Drawing the same objective twice adds it once, so an item asked for two may have one,
        // but not zero.
        if (std::find(item.learning_objectives.begin(), item.learning_objectives.end(), id) ==
            item.learning_objectives.end()) {
            item.learning_objectives.push_back(id);
        }
    }
    if (gen.chance(85)) {
        model::item::Source source;
        source.lecture = gen.pick(unit.lectures);
        for (size_t n = gen.between(1, 3); n > 0; --n) {
            source.slides.push_back(static_cast<uint32_t>(gen.between(1, 60)));
        }
        if (gen.chance(30)) {
            // The pages follow from the item number: item 7 cites pages 17-21. The remainder is
            // the same on both sides, so the range keeps its order.
            source.readings.push_back(
                fmt::format("Chapter {}, pages {}-{}", gen.between(1, 18), 10 + number % 300, 14 + number % 300));
        }
        if (gen.chance(20)) {
            source.recording_seconds = static_cast<uint32_t>(gen.between(60, 3000));
        }
        item.sources.push_back(std::move(source));
    }
    item.topics.push_back(std::string(gen.pick(kTopics)));
    if (gen.chance(25)) {
        // Named after unit and number like the item id, so no two items share a file. run writes
        // an image at each path listed here.
        item.assets.push_back(model::item::Asset{
            .path = fmt::format("figures/{}-{:04}.png", unit.id, number),
            .alt = capitalized(phrase(gen, words.stem, 8)),
            .caption = std::nullopt,
        });
    }

    model::item::Design design;
    design.expected_difficulty = round3(0.35 + 0.1 * static_cast<double>(gen.below(6)));
    // At levels 1 and 2 a first draw gives 30% low, and the rest splits evenly, 35% moderate and
    // 35% high. From level 3 up the first test fails without a draw, leaving an even split of
    // moderate and high.
    design.expected_discrimination = item.level.number() <= 2 && gen.chance(30) ? model::taxonomy::Discrimination::Low
                                     : gen.chance(50) ? model::taxonomy::Discrimination::Moderate
                                                      : model::taxonomy::Discrimination::High;
    // Half a minute per level plus 0 to 25 seconds: level 3 gives 90 to 115.
    design.expected_time_seconds = 30.0 * item.level.number() + 5.0 * static_cast<double>(gen.below(6));
    design.rationale = capitalized(phrase(gen, words.answer, gen.between(8, 14))) + ".";
    // Copied rather than moved, because the calibration below still reads design.
    item.design = design;

    if (gen.chance(40)) {
        // The version equals the number of the last history entry, and the entries run in order of
        // number and date. Days stop at 28, which every month has.
        item.version = 2;
        item.history.push_back({1, util::date::Date{2024, 9, static_cast<uint32_t>(gen.between(1, 28))},
                                std::string(gen.pick(kAuthors)), "First version."});
        item.history.push_back({2, util::date::Date{2025, 2, static_cast<uint32_t>(gen.between(1, 28))}, std::nullopt,
                                capitalized(phrase(gen, words.answer, 10)) + "."});
    }
    if (gen.chance(20)) {
        // Designated initializers are evaluated in the order written, so the draws inside them
        // come in a fixed order too. March 2025 falls after the last date in the history.
        item.review = model::item::Review{
            .reviewed_by = std::string(gen.pick(kAuthors)),
            .reviewed_on = util::date::Date{2025, 3, static_cast<uint32_t>(gen.between(1, 28))},
            .action = gen.chance(80) ? model::taxonomy::ReviewAction::Keep : model::taxonomy::ReviewAction::Monitor,
            .notes = capitalized(phrase(gen, words.answer, 12)) + ".",
        };
    }
    if (gen.chance(10)) {
        item.notes_private = capitalized(phrase(gen, words.answer, 15)) + ".";
    }
    if (item.status == Status::Retired) {
        // Present exactly when the status is retired, and dated after any review.
        item.retired = model::item::Retirement{
            .on = util::date::Date{2025, 5, static_cast<uint32_t>(gen.between(1, 28))},
            .reason = capitalized(phrase(gen, words.answer, 8)) + ".",
            .replaced_by = std::nullopt,
        };
    }

    // A third of the approved items carry statistics from earlier terms, matching their text.
    if (item.status == Status::Approved && gen.chance(33)) {
        model::item::Calibration calibration;
        calibration.administrations = {"marin-2210-2024f-midterm", "marin-2210-2025s-final"};
        calibration.updated = util::date::Date{2025, 6, 1};
        // Taken once the text is complete; nothing below alters the item except attaching this
        // block. A step that edits the stem or options must go above this line, or the fingerprint
        // would no longer match.
        calibration.fingerprint = item.fingerprint();
        calibration.n_examinees = 80 + gen.below(200);
        // Expected difficulty runs from 0.35 to 0.85, so a shift of up to 0.1 stays within 0.25 to
        // 0.95, a valid proportion.
        calibration.p_value = round3(*design.expected_difficulty + gen.uniform(-0.1, 0.1));
        // Inside the band of the expected discrimination, as a well-behaved item would show.
        calibration.point_biserial =
            design.expected_discrimination == model::taxonomy::Discrimination::Low        ? gen.uniform(0.05, 0.2)
            : design.expected_discrimination == model::taxonomy::Discrimination::Moderate ? gen.uniform(0.2, 0.4)
                                                                                          : gen.uniform(0.3, 0.5);
        calibration.discrimination_index = gen.uniform(0.2, 0.5);
        // The shortest expected time is 30 seconds, at level 1, so the result is at least 25.
        calibration.mean_response_time_seconds = round3(*design.expected_time_seconds + gen.uniform(-5.0, 5.0));
        calibration.rapid_guess_rate = gen.uniform(0.0, 0.05);
        for (const Choice& choice : item.options) {
            // Keyed by option id, one entry per option. Correct options get the higher selection
            // rates and positive correlations, wrong ones zero or negative. Each rate is drawn by
            // itself, so the rates of an item need not add up to 1.
            calibration.option_stats[choice.id] = model::item::OptionStat{
                .selection_rate = choice.correct ? gen.uniform(0.4, 0.8) : gen.uniform(0.05, 0.25),
                .point_biserial = choice.correct ? gen.uniform(0.2, 0.5) : gen.uniform(-0.3, 0.0),
                .upper_group_rate = gen.uniform(0.0, 1.0),
                .lower_group_rate = gen.uniform(0.0, 1.0),
            };
        }
        if (gen.chance(50)) {
            // The two-parameter logistic model has a discrimination a and a difficulty b but no
            // guessing parameter, so c stays empty.
            calibration.irt = model::item::IrtParams{
                .model = model::item::IrtModel::TwoPl,
                .a = gen.uniform(0.5, 2.0),
                .b = gen.uniform(-2.0, 2.0),
                .c = std::nullopt,
                .se_a = gen.uniform(0.05, 0.2),
                .se_b = gen.uniform(0.05, 0.3),
                .n = calibration.n_examinees,
                .bayesian = false,
            };
        }
        item.calibration = std::move(calibration);
    }
    return item;
}

// Generates the course first, then one bank at a time, keeping only the current bank's items in
// memory. Returns 1 at the first failed write, leaving files already written in place. bank_total
// must be at least 1, as the item count is divided by it.
int run(const std::filesystem::path& root, size_t item_total, size_t bank_total, uint64_t seed, Stems style) {
    Gen gen{std::mt19937_64(seed)};
    const Words words = make_words(gen, style, bank_total);

    model::course::CourseFile course;
    course.course.code = "MARIN 2210";
    course.course.title = "Marine Ecology";
    course.course.term = "2026s";
    course.course.institution = "Northshore University";
    course.course.instructors = {"A. Reed", "M. Okafor"};

    // One unit per bank: units[b] supplies everything that the items of bank b refer to.
    std::vector<Unit> units;
    for (size_t u = 0; u < bank_total; ++u) {
        Unit unit;
        unit.id = fmt::format("u{:02}", u + 1);
        unit.stimulus = fmt::format("stim-{}", unit.id);
        course.units.push_back({unit.id, capitalized(phrase(gen, words.stem, 3)), std::nullopt});
        for (size_t l = 0; l < 4; ++l) {
            std::string id = fmt::format("L{:02}{}", u + 1, static_cast<char>('a' + l));
            model::course::Lecture lecture;
            lecture.title = capitalized(phrase(gen, words.stem, 4));
            lecture.date = util::date::Date{2026, 1 + static_cast<uint32_t>(u / 5), 1 + static_cast<uint32_t>(l * 7)};
            lecture.unit = unit.id;
            lecture.slides_url = fmt::format("https://example.edu/marin2210/{}.pdf", id);
            lecture.readings = {fmt::format("Chapter {}", u + 1)};
            course.lectures.emplace(id, std::move(lecture));
            unit.lectures.push_back(id);
        }
        for (size_t o = 0; o < 10; ++o) {
            std::string id = fmt::format("lo-{:02}-{:02}", u + 1, o + 1);
            model::course::Objective objective;
            objective.text = capitalized("explain " + phrase(gen, words.stem, gen.between(6, 12))) + ".";
            objective.unit = unit.id;
            // Objectives go round the four lectures, so the first two lectures get three each and
            // the last two get two.
            objective.lectures = {unit.lectures[o % 4]};
            // Half the objectives cap the level; at least two per unit stay open to level 5.
            uint8_t ceiling = o < 5 ? static_cast<uint8_t>(3 + o % 3) : 5;
            // The first five ceilings are 3, 4, 5, 3 and 4, the other five are 5. So level 5 has
            // six objectives to choose from, level 4 has eight, and the lower levels have all ten.
            if (o < 5) {
                objective.level_ceiling = CognitiveLevel::from_number(ceiling);
            }
            // The current id is added to the unit only afterwards, so back() is the preceding
            // objective. Links point backwards only, which rules out cycles.
            if (o > 0 && gen.chance(30)) {
                objective.prerequisites.push_back(unit.objectives.back());
            }
            course.learning_objectives.emplace(id, std::move(objective));
            unit.objectives.push_back(id);
            // Pushed for every objective, capped or not, to stay in step with the ids.
            unit.ceilings.push_back(ceiling);
        }
        course.stimuli.emplace(unit.stimulus, model::course::Stimulus{
                                                  .body = capitalized(phrase(gen, words.stem, 60)) + ".",
                                                  .asset = std::nullopt,
                                                  .caption = capitalized(phrase(gen, words.stem, 5)),
                                              });
        units.push_back(std::move(unit));
    }

    // Comes before the first write, so a failure here ends the run with no course or bank file
    // written.
    if (auto made = model::layout::Layout{root}.create_all(); !made) {
        fmt::print(stderr, "gen_course: {}\n", made.error().message());
        return 1;
    }
    if (auto written = util::yaml::write(root / "course.yaml", model::course::write(course)); !written) {
        fmt::print(stderr, "gen_course: {}\n", written.error().message());
        return 1;
    }

    size_t made_items = 0;
    // Gathers the image writes of all banks, to be committed once at the end instead of one by
    // one.
    platform::file::Batch images;
    for (size_t b = 0; b < bank_total; ++b) {
        const Unit& unit = units[b];
        model::bank::BankFile bank;
        bank.bank.id = fmt::format("unit-{:02}", b + 1);
        bank.bank.title = fmt::format("Unit {} items", b + 1);
        bank.bank.description = capitalized(phrase(gen, words.stem, 12)) + ".";
        // The scope lists all lectures and objectives of the unit, so whatever make_item picks
        // from the unit lies within it.
        bank.bank.scope.lectures = unit.lectures;
        bank.bank.scope.learning_objectives = unit.objectives;
        bank.bank.scope.units = {unit.id};
        bank.bank.scope.topics = {std::string(kTopics[b % std::size(kTopics)])};
        bank.bank.maintainer = std::string(kAuthors[b % std::size(kAuthors)]);
        bank.bank.created = util::date::Date{2024, 8, 20};
        bank.bank.updated = util::date::Date{2025, 6, 1};
        bank.defaults.author = std::string(kAuthors[b % std::size(kAuthors)]);
        bank.defaults.points = 1.0;
        // Matches the four options that make_item gives each item; change the two together.
        bank.defaults.options_per_item = 4;
        bank.defaults.topics = {std::string(kTopics[b % std::size(kTopics)])};
        bank.defaults.lectures = {unit.lectures.front()};
        // The items spread over the banks as evenly as the count allows.
        size_t count = item_total / bank_total + (b < item_total % bank_total ? 1 : 0);
        // The first banks take the remainder: 10 items in 3 banks give 4, 3 and 3. With fewer
        // items than banks, the last banks are written empty.
        for (size_t n = 0; n < count; ++n) {
            // The vector is both read and extended, which works because make_item returns its
            // result by value before push_back can move the elements. Numbers start at 1.
            bank.items.push_back(make_item(gen, words, unit, b, n + 1, bank.items));
        }
        made_items += count;
        if (auto saved = bank.save(root / "banks" / fmt::format("{}.yaml", bank.bank.id)); !saved) {
            fmt::print(stderr, "gen_course: {}\n", saved.error().message());
            return 1;
        }
        // The images the items name exist, as validation asks of them.
        for (const model::item::Item& item : bank.items) {
            for (const model::item::Asset& asset : item.assets) {
                if (auto written = platform::file::write(root / asset.path, kImage, {.within = {}, .batch = &images});
                    !written) {
                    fmt::print(stderr, "gen_course: {}\n", written.error().message());
                    return 1;
                }
            }
        }
    }
    // Must follow the last image write and come before success is reported.
    if (auto synced = platform::file::commit(images); !synced) {
        fmt::print(stderr, "gen_course: {}\n", synced.error().message());
        return 1;
    }

    // These size queries throw on failure instead of returning an error, unlike the writes above.
    uintmax_t bytes = std::filesystem::file_size(root / "course.yaml");
    // Adds up whatever the folder holds, so files left there from an earlier run count too. Images
    // lie elsewhere and are not included.
    for (const auto& entry : std::filesystem::directory_iterator(root / "banks")) {
        bytes += entry.file_size();
    }
    fmt::print("wrote {} item(s) in {} bank(s) under {} ({:.1f} MB of YAML)\n", made_items, bank_total, root.string(),
               static_cast<double>(bytes) / 1e6);
    return 0;
}

bool parse_count(const char* text, uint64_t& out) {
    char* end = nullptr;
    unsigned long long value = std::strtoull(text, &end, 10);
    // The first test rejects text without digits, including an empty argument; the second rejects
    // trailing characters, as in "20x". out is left unchanged on failure.
    if (end == text || *end != '\0') {
        return false;
    }
    out = value;
    return true;
}

}  // namespace

// Exit status 2 means bad arguments, 1 a failed write and 0 success.
int main(int argc, char** argv) {
    const char* usage = "usage: gen_course DIR [--items N] [--banks B] [--seed S] [--stems everyday|topical|small]\n";
    if (argc < 2) {
        std::fputs(usage, stderr);
        return 2;
    }
    std::filesystem::path root = argv[1];
    // These are 64 bits wide because the option loop hands their addresses to parse_count.
    uint64_t items = 10000;
    uint64_t banks = 20;
    uint64_t seed = 2210;
    Stems style = Stems::Everyday;
    for (int i = 2; i < argc; ++i) {
        std::string_view flag = argv[i];
        // Handled apart because its value is a name. When it is the last argument this test fails,
        // and the number branch below, which does not know the flag, prints the usage.
        if (flag == "--stems" && i + 1 < argc) {
            std::string_view name = argv[++i];
            if (name == "everyday" || name == "topical" || name == "small") {
                style = name == "topical" ? Stems::Topical : name == "small" ? Stems::Small : Stems::Everyday;
                continue;
            }
            std::fputs(usage, stderr);
            return 2;
        }
        // Picks the variable that the number goes into; null marks an unknown flag. A repeated
        // flag overwrites the earlier value.
        uint64_t* target = flag == "--items" ? &items : flag == "--banks" ? &banks : flag == "--seed" ? &seed : nullptr;
        // The order of the tests matters: the pointer is checked before it is dereferenced, and
        // the argument count before the next argument is read.
        if (target == nullptr || i + 1 >= argc || !parse_count(argv[i + 1], *target)) {
            std::fputs(usage, stderr);
            return 2;
        }
        ++i;
    }
    // Zero would divide by zero when the items are shared out, and 99 is the last number that fits
    // the two-digit ids of units, lectures and banks. Zero items is allowed and gives empty banks.
    if (banks == 0 || banks > 99) {
        std::fputs("gen_course: --banks must be 1 to 99\n", stderr);
        return 2;
    }
    return run(root, items, banks, seed, style);
}
