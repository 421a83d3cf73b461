// The one walk over the characters of a UTF-8 text, and the one UTF-8 check. They sit at the bottom
// of the layers so that the YAML reader and emitter, the command-line layer, the CSV reader and the
// error texts can use them; code above the platform reaches them as util::text::chars and
// util::text::is_valid_utf8.
//
//     for (const auto ch : utf8::chars(text)) { ... ch.code ... text.substr(ch.begin, ch.size()) ... }
//
// A malformed sequence (ICU's rules: overlong forms, surrogates and values past U+10FFFF included)
// is one character with `valid` false and the code U+FFFD; the walk goes on after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string_view>

#include <unicode/utf8.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillbrook::platform::utf8 {

struct Char {
    char32_t code = 0;      // the code point; U+FFFD for a malformed sequence
    std::size_t begin = 0;  // byte offset of the first byte
    std::size_t end = 0;    // byte offset just past the last byte
    bool valid = true;

    std::size_t size() const { return end - begin; }
};

// The characters of a text, as a range for `for`. Texts are walked with 32-bit offsets, as ICU
// does; bytes past 2 GiB are not reached.
class Chars {
public:
    class iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = Char;
        using difference_type = std::ptrdiff_t;
        using pointer = const Char*;
        using reference = const Char&;

        iterator() = default;
        iterator(std::string_view text, int32_t at) : text_(text), next_(at) { advance(); }

        reference operator*() const { return current_; }
        pointer operator->() const { return &current_; }
        iterator& operator++() {
            advance();
            return *this;
        }
        iterator operator++(int) {
            iterator before = *this;
            advance();
            return before;
        }
        // Iterators compare by position; the end iterator has none left to read.
        bool operator==(const iterator& other) const { return done_ == other.done_ && next_ == other.next_; }

    private:
        void advance() {
            const auto length = static_cast<int32_t>(text_.size() > INT32_MAX ? INT32_MAX : text_.size());
            if (next_ >= length) {
                done_ = true;
                next_ = length;
                return;
            }
            const auto* bytes = reinterpret_cast<const uint8_t*>(text_.data());
            int32_t start = next_;
            UChar32 c = 0;
            U8_NEXT(bytes, next_, length, c);
            current_.begin = static_cast<std::size_t>(start);
            current_.end = static_cast<std::size_t>(next_);
            current_.valid = c >= 0;
            current_.code = c >= 0 ? static_cast<char32_t>(c) : U'\uFFFD';
        }

        std::string_view text_;
        int32_t next_ = 0;
        bool done_ = false;
        Char current_;
    };

    explicit Chars(std::string_view text) : text_(text) {}
    iterator begin() const { return iterator(text_, 0); }
    iterator end() const {
        iterator last(text_, static_cast<int32_t>(text_.size() > INT32_MAX ? INT32_MAX : text_.size()));
        return last;
    }

private:
    std::string_view text_;
};

inline Chars chars(std::string_view text) {
    return Chars(text);
}

// The length in bytes of the longest prefix of `text` that is valid UTF-8 by the rules of the walk:
// the offset of the first malformed sequence, or the whole size. ASCII runs, the common case, are
// skipped sixteen bytes at a time where SSE2 is there, else eight. Like the walk, it reads no
// further than 2 GiB.
inline std::size_t valid_prefix(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size() > INT32_MAX ? INT32_MAX : text.size());
    int32_t at = 0;
    while (at < length) {
#if defined(__SSE2__)
        if (length - at >= 16) {
            // The byte mask holds the high bit of each byte: none set, sixteen ASCII bytes.
            if (_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at))) == 0) {
                at += 16;
                continue;
            }
        }
#endif
        if (length - at >= 8) {
            uint64_t word = 0;
            std::memcpy(&word, bytes + at, sizeof word);
            if ((word & 0x8080808080808080ULL) == 0) {
                at += 8;
                continue;
            }
        }
        if (bytes[at] < 0x80) {
            ++at;
            continue;
        }
        const int32_t start = at;
        UChar32 c = 0;
        U8_NEXT(bytes, at, length, c);
        if (c < 0) {
            return static_cast<std::size_t>(start);
        }
    }
    return text.size();
}

// True when the whole text is valid UTF-8.
inline bool is_valid(std::string_view text) {
    return valid_prefix(text) == text.size();
}

}  // namespace quillbrook::platform::utf8
