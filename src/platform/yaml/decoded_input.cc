// The whole-text input of the YAML parser (see decoded_input.h). What it relies on in libyaml
// 0.2.5: the reader returns at once when the end of input was reached and its raw buffer is empty;
// otherwise it decodes into `buffer`, counting decoded characters in `unread` and, at the end of
// input, appending one NUL, which the scanner takes as the end of the stream. The scanner reads
// only through `buffer.pointer` and never past that NUL.
#include "platform/yaml/decoded_input.h"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillbrook::platform::yaml {

namespace {

// Bytes after the end marker, all zero, so that no look-ahead of the scanner can leave the buffer.
constexpr size_t kPadding = 16;

bool same_reader_as_0_2_5() {
    static const bool same = [] {
        int major = 0;
        int minor = 0;
        int patch = 0;
        yaml_get_version(&major, &minor, &patch);
        return major == 0 && minor == 2 && patch == 5;
    }();
    return same;
}

bool allowed(char32_t c) {
    return c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c <= 0x7E) || c == 0x85 || (c >= 0xA0 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

}  // namespace

std::optional<size_t> allowed_characters(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    size_t count = 0;
    while (p < end) {
#if defined(__SSE2__)
        // Sixteen ASCII bytes at a time: as signed bytes, those at or above 0x80 are negative, so
        // one comparison flags them together with the controls below 0x20; tab, line feed and
        // carriage return are taken back out and DEL added.
        while (end - p >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i below_space = _mm_cmplt_epi8(v, _mm_set1_epi8(0x20));
            const __m128i white = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(0x09)), _mm_cmpeq_epi8(v, _mm_set1_epi8(0x0A))),
                _mm_cmpeq_epi8(v, _mm_set1_epi8(0x0D)));
            const __m128i refused =
                _mm_or_si128(_mm_andnot_si128(white, below_space), _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F)));
            if (_mm_movemask_epi8(refused) != 0) {
                break;
            }
            p += 16;
            count += 16;
        }
#endif
        // Eight ASCII bytes at a time: none at or above 0x80 or equal to 0x7F, and those below 0x20
        // only tab, line feed or carriage return. (Each test flags the high bit of a byte; a
        // borrow can flag a byte above a flagged one, so the bytes below 0x20 are looked at one by
        // one from the lowest flagged byte up.)
        while (end - p >= 8) {
            uint64_t word = 0;
            std::memcpy(&word, p, 8);
            constexpr uint64_t ones = 0x0101010101010101ULL;
            constexpr uint64_t highs = 0x8080808080808080ULL;
            const uint64_t is_delete = ((word ^ (ones * 0x7F)) - ones) & ~(word ^ (ones * 0x7F)) & highs;
            if (((word & highs) | is_delete) != 0) {
                break;
            }
            const uint64_t below_space = (word - ones * 0x20) & ~word & highs;
            if (below_space != 0) {
                bool clean = true;
                for (size_t k = static_cast<size_t>(std::countr_zero(below_space)) / 8; k < 8; ++k) {
                    const unsigned char byte = p[k];
                    if (byte < 0x20 && byte != 0x09 && byte != 0x0A && byte != 0x0D) {
                        clean = false;
                        break;
                    }
                }
                if (!clean) {
                    break;
                }
            }
            p += 8;
            count += 8;
        }
        if (p == end) {
            break;
        }
        const unsigned char lead = *p;
        if (lead < 0x80) {
            if (!(lead >= 0x20 ? lead != 0x7F : lead == 0x09 || lead == 0x0A || lead == 0x0D)) {
                return std::nullopt;
            }
            ++p;
            ++count;
            continue;
        }
        size_t width = 0;
        char32_t value = 0;
        char32_t least = 0;
        if ((lead & 0xE0) == 0xC0) {
            width = 2;
            value = lead & 0x1F;
            least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            width = 3;
            value = lead & 0x0F;
            least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            width = 4;
            value = lead & 0x07;
            least = 0x10000;
        } else {
            return std::nullopt;
        }
        if (static_cast<size_t>(end - p) < width) {
            return std::nullopt;
        }
        for (size_t k = 1; k < width; ++k) {
            if ((p[k] & 0xC0) != 0x80) {
                return std::nullopt;
            }
            value = (value << 6) | (p[k] & 0x3F);
        }
        // Overlong forms and surrogates are invalid UTF-8; allowed() refuses values past U+10FFFF.
        if (value < least || (value >= 0xD800 && value <= 0xDFFF) || !allowed(value)) {
            return std::nullopt;
        }
        p += width;
        ++count;
    }
    return count;
}

DecodedInput::DecodedInput(yaml_parser_t& parser, std::string_view text, const Storage& storage) : parser_(parser) {
    yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    yaml_parser_set_encoding(&parser, YAML_UTF8_ENCODING);
    if (!same_reader_as_0_2_5()) {
        return;
    }
    const std::optional<size_t> characters = allowed_characters(text);
    if (!characters) {
        return;
    }
    const size_t size = text.size() + 1 + kPadding;
    unsigned char* buffer = nullptr;
    if (storage) {
        buffer = storage(size);
    } else {
        bytes_.resize(size);
        buffer = bytes_.data();
    }
    if (!text.empty()) {
        std::memcpy(buffer, text.data(), text.size());
    }
    std::memset(buffer + text.size(), 0, 1 + kPadding);
    own_buffer_ = parser.buffer;
    parser.buffer.start = buffer;
    parser.buffer.pointer = buffer;
    parser.buffer.last = buffer + text.size() + 1;  // the text and its end marker
    parser.buffer.end = buffer + size;
    parser.unread = *characters + 1;
    // The raw input is used up: the reader has nothing more to decode.
    parser.raw_buffer.pointer = parser.raw_buffer.last;
    parser.offset = text.size();
    parser.eof = 1;
    installed_ = std::string_view(reinterpret_cast<const char*>(buffer), text.size());
    ascii_ = *characters == text.size();
    preloaded_ = true;
}

DecodedInput::~DecodedInput() {
    if (preloaded_) {
        parser_.buffer = own_buffer_;
    }
}

}  // namespace quillbrook::platform::yaml
