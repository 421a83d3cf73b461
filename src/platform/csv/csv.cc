// The CSV reader and writer. The reader walks its window of bytes once per record; bare fields are
// copied in runs up to the next special byte, quoted fields in runs between quotes. A record that
// runs past the end of the window is read again from its start once the window holds more: the
// window keeps the record's bytes, and grows to at least twice them, so each byte is read a bounded
// number of times.
#include "platform/csv/csv.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "platform/file.h"
#include "platform/utf8.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace quillbrook::platform::csv {

namespace {

// Bytes that end a run of a bare field.
constexpr std::array<bool, 256> kBareStop = [] {
    std::array<bool, 256> stop{};
    stop[','] = stop['\r'] = stop['\n'] = true;
    return stop;
}();

bool bare_stop(char c) {
    return kBareStop[static_cast<unsigned char>(c)];
}

// The first byte at or after `at` that ends a bare run, else `size`.
size_t bare_end(const char* p, size_t at, size_t size) {
#ifdef __SSE2__
    const __m128i comma = _mm_set1_epi8(',');
    const __m128i feed = _mm_set1_epi8('\n');
    const __m128i ret = _mm_set1_epi8('\r');
    while (at + 16 <= size) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
        const __m128i hits =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, comma), _mm_cmpeq_epi8(v, feed)), _mm_cmpeq_epi8(v, ret));
        if (const int mask = _mm_movemask_epi8(hits)) {
            return at + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
        }
        at += 16;
    }
#endif
    while (at < size && !bare_stop(p[at])) {
        ++at;
    }
    return at;
}

// Counts line breaks in a run, a carriage return followed by a line feed as one.
uint64_t line_breaks(std::string_view run) {
    uint64_t count = 0;
    for (size_t i = 0; i < run.size(); ++i) {
        if (run[i] == '\n') {
            ++count;
        } else if (run[i] == '\r' && (i + 1 == run.size() || run[i + 1] != '\n')) {
            ++count;
        }
    }
    return count;
}

// The 1-based character column of byte `at` on its line (UTF-8 continuation bytes do not count).
// The line starts no earlier than `from`, the start of the record, which follows a line break.
uint64_t column_of(std::string_view text, size_t from, size_t at) {
    size_t start = at;
    while (start > from && text[start - 1] != '\n' && text[start - 1] != '\r') {
        --start;
    }
    uint64_t column = 1;
    for (size_t i = start; i < at; ++i) {
        column += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    }
    return column;
}

// A size in messages: in MiB when it is a whole number of them.
std::string size_text(size_t bytes) {
    constexpr size_t mib = size_t{1} << 20;
    if (bytes >= mib && bytes % mib == 0) {
        return fmt::format("{} MiB", bytes / mib);
    }
    return fmt::format("{} bytes", bytes);
}

// Where a record's reading stopped.
enum class Step : uint8_t { Done, More, Failed };

// What reading one record found.
struct Scan {
    size_t at = 0;        // Done: the first byte after the record and its line break
    size_t end = 0;       // Done: the end of the record's bytes, before its line break
    uint64_t line = 0;    // Done: the line after the record
    bool quoted = false;  // More, or Done at the end of the input: inside a quoted field
    size_t open = 0;      // that field's opening quote
    uint64_t open_line = 0;
    std::optional<Error> error;  // Failed
};

Error quote_error(const Reader& r, size_t from, size_t open, uint64_t line, std::string_view what) {
    return Error::csv(r.path, fmt::format("quoted field opened at line {}, column {} {}", line,
                                          column_of(r.window, from, open), what));
}

// Reads the record that starts at `start` of the window into `record`, looking no further than
// byte `size` of the window. More when the record runs on past that and the input may have more
// (`last` false).
Step scan_record(const Reader& r, size_t start, size_t size, bool last, Record& record, Scan& scan) {
    const char* p = r.window.data();
    uint64_t line = r.line;
    size_t at = start;
    while (true) {
        if (at < size && p[at] == '"') {
            const size_t open = at;
            const uint64_t open_line = line;
            bool closed = false;
            ++at;
            while (true) {
                const void* quote = std::memchr(p + at, '"', size - at);
                const size_t stop = quote ? static_cast<size_t>(static_cast<const char*>(quote) - p) : size;
                if (stop == size && !last) {
                    scan.quoted = true;
                    scan.open = open;
                    scan.open_line = open_line;
                    return Step::More;
                }
                const std::string_view run(p + at, stop - at);
                line += line_breaks(run);
                record.bytes.append(run);
                at = stop;
                if (at == size) {
                    break;  // a quote left open runs to the end
                }
                if (at + 1 == size && !last) {
                    scan.quoted = true;
                    scan.open = open;
                    scan.open_line = open_line;
                    return Step::More;  // a closing quote, or the first of two
                }
                if (at + 1 < size && p[at + 1] == '"') {
                    record.bytes.push_back('"');
                    at += 2;
                    continue;
                }
                ++at;  // the closing quote; leniently, anything up to the separator joins the field
                closed = true;
                break;
            }
            if (!closed) {
                scan.quoted = true;
                scan.open = open;
                scan.open_line = open_line;
            }
            if (r.quotes == Quotes::Strict) {
                if (!closed) {
                    scan.error = quote_error(r, start, open, open_line, "is not closed");
                    return Step::Failed;
                }
                if (at == size && !last) {
                    return Step::More;
                }
                if (at < size && !bare_stop(p[at])) {
                    scan.error = quote_error(r, start, open, open_line,
                                             "has text after its closing quote (a quote inside a quoted field is "
                                             "written twice)");
                    return Step::Failed;
                }
            }
        }
        const size_t run = at;
        at = bare_end(p, at, size);
        if (at == size && !last) {
            return Step::More;
        }
        record.bytes.append(p + run, at - run);
        record.ends.push_back(record.bytes.size());
        if (at < size && p[at] == ',') {
            ++at;
            continue;
        }
        scan.end = at;
        if (at < size) {  // a line break ends the record
            if (p[at] == '\r') {
                if (at + 1 == size && !last) {
                    return Step::More;
                }
                if (at + 1 < size && p[at + 1] == '\n') {
                    ++at;
                }
            }
            ++at;
            ++line;
        }
        break;
    }
    scan.at = at;
    scan.line = line;
    return Step::Done;
}

// Moves the window to start at byte `keep` of it and fills the rest of the buffer from the source.
// The buffer holds at least a chunk of new bytes and grows with the bytes kept, up to the longest
// record and a chunk.
Status refill(Reader& r, size_t keep) {
    const size_t held = r.window.size() - keep;
    const size_t chunk = std::max<size_t>(r.chunk, 1);
    const size_t room = std::max(chunk, std::min(held, r.max_record + 2 > held ? r.max_record + 2 - held : 0));
    const size_t wanted = held + room;
    if (wanted > r.capacity) {
        const size_t capacity = (wanted / chunk + 1) * chunk;
        auto grown = std::make_unique_for_overwrite<char[]>(capacity);
        if (held > 0) {
            std::memcpy(grown.get(), r.window.data() + keep, held);
        }
        r.store = std::move(grown);
        r.capacity = capacity;
    } else if (held > 0) {
        std::memmove(r.store.get(), r.window.data() + keep, held);
    }
    r.base += keep;
    r.offset -= keep;
    size_t filled = held;
    while (filled < r.capacity) {
        QB_TRY_ASSIGN(n, r.pull(r.store.get() + filled, r.capacity - filled));
        if (n == 0) {
            r.ended = true;
            break;
        }
        filled += n;
    }
    r.window = std::string_view(r.store.get(), filled);
    return {};
}

// Takes the first bytes of the input and drops its byte-order mark.
Status begin(Reader& r) {
    r.started = true;
    while (r.window.size() < 3 && !r.ended) {
        QB_TRY(refill(r, 0));
    }
    if (r.window.starts_with("\xEF\xBB\xBF")) {
        r.mark = 3;
        r.offset = 3;
    }
    return {};
}

Error too_long(const Reader& r, const Position& position, size_t start, const Scan& scan) {
    if (scan.quoted) {
        return quote_error(r, start, scan.open, scan.open_line,
                           fmt::format("runs on for more than {} without closing", size_text(r.max_record)));
    }
    return Error::csv(r.path, fmt::format("record {} (line: {}, byte: {}) is longer than {}", position.record,
                                          position.line, position.byte, size_text(r.max_record)));
}

}  // namespace

Reader reader(std::filesystem::path path, std::string_view text, Lengths lengths, Quotes quotes) {
    Reader r;
    r.path = std::move(path);
    r.window = text;
    r.ended = true;
    r.lengths = lengths;
    r.quotes = quotes;
    return r;
}

Reader stream(std::filesystem::path path, Pull pull, Lengths lengths, Quotes quotes) {
    Reader r;
    r.path = std::move(path);
    r.pull = std::move(pull);
    r.lengths = lengths;
    r.quotes = quotes;
    return r;
}

Result<Reader> open(const std::filesystem::path& path, Lengths lengths, Quotes quotes) {
    // The reasons of the file layer, without its "cannot read" wording: the reader's error names the file.
    auto reason = [path](const Error& error) {
        return Error::csv(path,
                          error.is<Error::ReadWrite>() ? error.as<Error::ReadWrite>().source.text() : error.message());
    };
    auto input = file::open(path);
    if (!input) {
        return fail(reason(input.error()));
    }
    auto shared = std::make_shared<file::Input>(std::move(*input));
    Pull pull = [shared, reason](char* into, size_t size) -> Result<size_t> {
        auto n = file::read_some(*shared, into, size);
        if (!n) {
            return fail(reason(n.error()));
        }
        return *n;
    };
    return stream(path, std::move(pull), lengths, quotes);
}

Result<bool> next(Reader& r, Record& record) {
    record.bytes.clear();
    record.ends.clear();
    if (!r.started) {
        QB_TRY(begin(r));
    }
    // Empty lines are no records.
    while (true) {
        const size_t size = r.window.size();
        if (r.offset == size) {
            if (r.ended) {
                return false;
            }
            QB_TRY(refill(r, r.offset));
            continue;
        }
        const char c = r.window[r.offset];
        if (c == '\n') {
            ++r.offset;
            ++r.line;
            continue;
        }
        if (c != '\r') {
            break;
        }
        if (r.offset + 1 == size && !r.ended) {
            QB_TRY(refill(r, r.offset));
            continue;
        }
        r.offset += r.offset + 1 < size && r.window[r.offset + 1] == '\n' ? 2 : 1;
        ++r.line;
    }
    Scan scan;
    while (true) {
        const size_t start = r.offset;
        record.position = Position{r.records, r.line, r.base + start - r.mark};
        scan = Scan{};
        // Never more than one byte past the longest record and its line break is looked at, so that a
        // text in memory and one streamed fail alike.
        const size_t size = std::min(r.window.size(), start + r.max_record + 2);
        const bool last = r.ended && size - start <= r.max_record + 1;
        const Step step = scan_record(r, start, size, last, record, scan);
        if (step == Step::Done) {
            if (scan.end - start > r.max_record) {
                return fail(too_long(r, record.position, start, scan));
            }
            break;
        }
        if (step == Step::Failed) {
            return fail(std::move(*scan.error));
        }
        // The window ended inside the record: keep its bytes and read on, unless they are too many.
        if (size - start > r.max_record + 1) {
            return fail(too_long(r, record.position, start, scan));
        }
        QB_TRY(refill(r, start));
        record.bytes.clear();
        record.ends.clear();
    }
    r.offset = scan.at;
    r.line = scan.line;
    if (r.records == 0) {
        r.first_length = record.size();
    } else if (r.lengths == Lengths::Strict && record.size() != r.first_length) {
        const Position& p = record.position;
        return fail(Error::csv(r.path, fmt::format("CSV error: record {} (line: {}, byte: {}): found record with {} "
                                                   "fields, but the previous record has {} fields",
                                                   p.record, p.line, p.byte, record.size(), r.first_length)));
    }
    ++r.records;
    return true;
}

Status check_utf8(const Reader& r, const Record& record) {
    const std::string_view all = record.bytes;
    if (utf8::is_valid(all)) {
        return {};
    }
    for (size_t i = 0; i < record.size(); ++i) {
        const std::string_view field = record[i];
        const size_t valid = utf8::valid_prefix(field);
        if (valid != field.size()) {
            const Position& p = record.position;
            return fail(Error::csv(r.path, fmt::format("CSV parse error: record {} (line {}, field: {}, byte: {}): "
                                                       "invalid utf-8: invalid UTF-8 in field {} near byte index {}",
                                                       p.record, p.line, i, p.byte, i, valid)));
        }
    }
    return {};
}

Error deserialize_error(const Reader& r, const Position& p, std::string_view what) {
    return Error::csv(r.path, fmt::format("CSV deserialize error: record {} (line: {}, byte: {}): {}", p.record, p.line,
                                          p.byte, what));
}

// Bytes that make a written field need quotes.
constexpr std::array<bool, 256> kNeedsQuotes = [] {
    std::array<bool, 256> need{};
    need[','] = need['"'] = need['\r'] = need['\n'] = true;
    return need;
}();

void write_field(std::string& out, std::string_view field) {
    if (std::ranges::none_of(field, [](char c) { return kNeedsQuotes[static_cast<unsigned char>(c)]; })) {
        out.append(field);
        return;
    }
    out.push_back('"');
    size_t start = 0;
    while (true) {
        const size_t quote = field.find('"', start);
        if (quote == std::string_view::npos) {
            out.append(field.substr(start));
            break;
        }
        out.append(field.substr(start, quote + 1 - start));
        out.push_back('"');
        start = quote + 1;
    }
    out.push_back('"');
}

}  // namespace quillbrook::platform::csv
