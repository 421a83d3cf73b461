// The text measures of the linter: whole-word search, lower-cased word sets and their Jaccard
// similarity, syllables and the Flesch-Kincaid reading grade, and the stem word that only the key
// echoes. Character classes are Unicode's (through util::text); texts are walked as UTF-8 with
// byte positions so that pieces are cut out of the original bytes.
#include <algorithm>
#include <cstdint>
#include <iterator>

#include <unicode/utf8.h>

#include "authoring/lint.h"
#include "util/text.h"

namespace quillbrook::authoring::lint {

namespace {

bool is_letter_or_digit(char32_t c) {
    if (c < 0x80) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    }
    return util::text::is_alphabetic(c) || util::text::is_numeric(c);
}

// Unicode's Alphabetic and White_Space properties, answered without ICU for ASCII, where they are
// exactly the Latin letters and tab, line feed, vertical tab, form feed, carriage return and space.
bool is_alpha(char32_t c) {
    if (c < 0x80) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }
    return util::text::is_alphabetic(c);
}

bool is_space(char32_t c) {
    if (c < 0x80) {
        return util::text::is_ascii_white_space(c);
    }
    return util::text::is_white_space(c);
}

bool is_vowel(char32_t c) {
    return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u' || c == 'y';
}

// A letter, digit or apostrophe: what the words of word_runs are made of.
bool is_word_char(char32_t c) {
    return is_letter_or_digit(c) || c == U'\'';
}

// Calls on_run(piece) for each maximal run of characters that `in_run` accepts, in order. The
// characters are those of util::text::chars; ASCII bytes are taken as they are, without decoding.
template <class In, class Fn>
void each_run(std::string_view text, In in_run, Fn on_run) {
    size_t run_begin = 0;
    bool inside = false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size() > INT32_MAX ? INT32_MAX : text.size());
    int32_t next = 0;
    while (next < length) {
        const auto begin = static_cast<size_t>(next);
        char32_t code = bytes[next];
        if (code < 0x80) {
            ++next;
        } else {
            UChar32 c = 0;
            U8_NEXT(bytes, next, length, c);
            code = c >= 0 ? static_cast<char32_t>(c) : U'\uFFFD';
        }
        if (in_run(code)) {
            if (!inside) {
                inside = true;
                run_begin = begin;
            }
        } else if (inside) {
            on_run(text.substr(run_begin, begin - run_begin));
            inside = false;
        }
    }
    if (inside) {
        on_run(text.substr(run_begin, static_cast<size_t>(length) - run_begin));
    }
}

}  // namespace

std::vector<std::string_view> word_runs(std::string_view text) {
    std::vector<std::string_view> runs;
    each_run(text, is_word_char, [&](std::string_view run) { runs.push_back(run); });
    return runs;
}

namespace {

// The lower-cased pieces of word_list that are at least `min_chars` characters long, sorted by
// bytes and without duplicates. The pieces are lower-cased into one buffer and sorted as views, so
// only the distinct words become strings.
WordList pieces(std::string_view text, size_t min_chars) {
    std::string lowered;
    lowered.reserve(text.size());
    std::vector<std::pair<size_t, size_t>> spans;  // (start, length) in `lowered`
    each_run(text, is_letter_or_digit, [&](std::string_view run) {
        const size_t start = lowered.size();
        if (util::text::is_ascii(run)) {
            // One character per byte, lower-cased byte by byte (what to_lower does with ASCII).
            if (run.size() < min_chars) {
                return;
            }
            lowered.resize(start + run.size());
            std::transform(run.begin(), run.end(), lowered.begin() + static_cast<std::ptrdiff_t>(start),
                           [](char c) { return util::text::ascii_lower(c); });
        } else {
            std::string piece = util::text::to_lower(run);
            if (util::text::char_count(piece) < min_chars) {
                return;
            }
            lowered += piece;
        }
        spans.emplace_back(start, lowered.size() - start);
    });
    // Sorted by their first eight bytes as a number first (the same order as the bytes, since
    // words hold no NUL), the whole views only on a tie.
    auto prefix = [](std::string_view word) {
        uint64_t key = 0;
        for (size_t i = 0; i < 8; ++i) {
            key = key << 8 | (i < word.size() ? static_cast<unsigned char>(word[i]) : 0U);
        }
        return key;
    };
    std::vector<std::pair<uint64_t, std::string_view>> keyed;
    keyed.reserve(spans.size());
    for (const auto& [start, length] : spans) {
        const std::string_view word = std::string_view(lowered).substr(start, length);
        keyed.emplace_back(prefix(word), word);
    }
    std::sort(keyed.begin(), keyed.end());
    WordList words;
    words.reserve(keyed.size());
    for (size_t i = 0; i < keyed.size(); ++i) {
        if (i == 0 || keyed[i].second != keyed[i - 1].second) {
            words.emplace_back(keyed[i].second);
        }
    }
    return words;
}

// Size of the intersection over size of the union of two byte-ordered ranges without duplicates.
template <class Range>
double sorted_similarity(const Range& a, const Range& b) {
    if (a.empty() && b.empty()) {
        return 0.0;
    }
    size_t shared = 0;
    auto i = a.begin();
    auto j = b.begin();
    while (i != a.end() && j != b.end()) {
        int c = i->compare(*j);
        if (c == 0) {
            ++shared;
            ++i;
            ++j;
        } else if (c < 0) {
            ++i;
        } else {
            ++j;
        }
    }
    size_t either = a.size() + b.size() - shared;
    return static_cast<double>(shared) / static_cast<double>(either);
}

}  // namespace

WordList word_list(std::string_view text) {
    return pieces(text, 3);
}

double list_similarity(const WordList& a, const WordList& b) {
    return sorted_similarity(a, b);
}

ItemWords item_words(const model::item::Item& item) {
    ItemWords words;
    words.stem = word_list(item.stem);
    words.options.reserve(item.options.size());
    for (const auto& option : item.options) {
        words.options.push_back(word_list(option.text));
    }
    return words;
}

namespace {

// Counts a word's syllables from its letters, fed one at a time lower-cased: one per group of
// vowels, a final silent e taken off when there are two groups or more, at least one for a word
// with letters.
struct SyllableCount {
    size_t groups = 0;
    size_t letters = 0;
    bool previous_vowel = false;
    char32_t last = 0;

    void add(char32_t letter) {
        const bool vowel = is_vowel(letter);
        if (vowel && !previous_vowel) {
            ++groups;
        }
        previous_vowel = vowel;
        last = letter;
        ++letters;
    }

    size_t result() const {
        if (letters == 0) {
            return 0;
        }
        return std::max<size_t>(groups >= 2 && last == U'e' ? groups - 1 : groups, 1);
    }
};

}  // namespace

size_t syllables(std::string_view word) {
    SyllableCount count;
    if (util::text::is_ascii(word)) {
        // ASCII words, nearly all of them, are counted without decoding.
        for (char raw : word) {
            const char c = util::text::ascii_lower(raw);
            if (c >= 'a' && c <= 'z') {
                count.add(static_cast<char32_t>(c));
            }
        }
        return count.result();
    }
    for (const auto ch : util::text::chars(word)) {
        char32_t c = ch.code;
        if (!is_alpha(c)) {
            continue;
        }
        if (c >= 'A' && c <= 'Z') {
            c = c - U'A' + U'a';
        }
        count.add(c);
    }
    return count.result();
}

double flesch_kincaid_grade(std::string_view text) {
    size_t words = 0;
    size_t syllable_total = 0;
    size_t sentences = 0;
    size_t word_begin = 0;
    bool in_word = false;
    auto close_word = [&](size_t end) {
        if (in_word) {
            ++words;
            syllable_total += syllables(text.substr(word_begin, end - word_begin));
        }
        in_word = false;
    };
    auto step = [&](char32_t code, size_t begin) {
        if (code == U'.' || code == U'!' || code == U'?' || code == U';') {
            ++sentences;
        }
        if (is_space(code)) {
            close_word(begin);
        } else if (!in_word) {
            in_word = true;
            word_begin = begin;
        }
    };
    if (util::text::is_ascii(text)) {
        for (size_t i = 0; i < text.size(); ++i) {
            step(static_cast<unsigned char>(text[i]), i);
        }
    } else {
        for (const auto ch : util::text::chars(text)) {
            step(ch.code, ch.begin);
        }
    }
    close_word(text.size());
    if (words == 0) {
        return 0.0;
    }
    sentences = std::max<size_t>(sentences, 1);
    const double w = static_cast<double>(words);
    return 0.39 * (w / static_cast<double>(sentences)) + 11.8 * (static_cast<double>(syllable_total) / w) - 15.59;
}

std::optional<std::string> repeated_cue_word(const model::item::Item& item, const ItemWords& words) {
    // Only words of seven characters or more can be the cue. The answer is the first such key word,
    // in byte order, that the stem has and no distractor has.
    constexpr size_t cue_length = 7;
    auto is_long = [](const std::string& word) { return util::text::char_count(word) >= cue_length; };
    WordList keys;
    WordList distractors;
    for (size_t i = 0; i < item.options.size() && i < words.options.size(); ++i) {
        WordList& into = item.options[i].correct ? keys : distractors;
        for (const std::string& word : words.options[i]) {
            if (is_long(word)) {
                into.push_back(word);
            }
        }
    }
    if (keys.empty()) {
        return std::nullopt;
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    std::sort(distractors.begin(), distractors.end());
    for (const std::string& word : keys) {
        // A stem word equal to a long key word is itself long, so the stem's full list will do.
        if (!std::binary_search(distractors.begin(), distractors.end(), word) &&
            std::binary_search(words.stem.begin(), words.stem.end(), word)) {
            return word;
        }
    }
    return std::nullopt;
}

}  // namespace quillbrook::authoring::lint
