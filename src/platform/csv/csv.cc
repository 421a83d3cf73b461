// The CSV reader and writer. The reader walks the text once; bare fields are copied in runs up to
// the next special byte, quoted fields in runs between quotes.
#include "platform/csv/csv.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <fmt/format.h>

#include "platform/utf8.h"

namespace quillbrook::platform::csv {

namespace {

// Bytes that end a run of a bare field.
constexpr std::array<bool, 256> kBareStop = [] {
    std::array<bool, 256> stop{};
    stop[','] = stop['\r'] = stop['\n'] = true;
    return stop;
}();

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
uint64_t column_of(std::string_view text, size_t at) {
    size_t start = at;
    while (start > 0 && text[start - 1] != '\n' && text[start - 1] != '\r') {
        --start;
    }
    uint64_t column = 1;
    for (size_t i = start; i < at; ++i) {
        column += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    }
    return column;
}

Error quote_error(const Reader& r, size_t open, uint64_t line, std::string_view what) {
    return Error::csv(r.path,
                      fmt::format("quoted field opened at line {}, column {} {}", line, column_of(r.text, open), what));
}

}  // namespace

Reader reader(std::filesystem::path path, std::string_view text, Lengths lengths, Quotes quotes) {
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    Reader r;
    r.path = std::move(path);
    r.text = text;
    r.lengths = lengths;
    r.quotes = quotes;
    return r;
}

Result<bool> next(Reader& r, Record& record) {
    record.bytes.clear();
    record.ends.clear();
    const std::string_view text = r.text;
    const size_t size = text.size();
    size_t at = r.offset;
    // Empty lines are no records.
    while (at < size && (text[at] == '\n' || text[at] == '\r')) {
        if (text[at] == '\r' && at + 1 < size && text[at + 1] == '\n') {
            ++at;
        }
        ++at;
        ++r.line;
    }
    if (at == size) {
        r.offset = at;
        return false;
    }
    record.position = Position{r.records, r.line, at};
    while (true) {
        if (at < size && text[at] == '"') {
            const size_t open = at;
            const uint64_t open_line = r.line;
            bool closed = false;
            ++at;
            while (true) {
                const char* quote = static_cast<const char*>(std::memchr(text.data() + at, '"', size - at));
                const size_t stop = quote ? static_cast<size_t>(quote - text.data()) : size;
                const std::string_view run = text.substr(at, stop - at);
                r.line += line_breaks(run);
                record.bytes.append(run);
                at = stop;
                if (at == size) {
                    break;  // a quote left open runs to the end
                }
                if (at + 1 < size && text[at + 1] == '"') {
                    record.bytes.push_back('"');
                    at += 2;
                    continue;
                }
                ++at;  // the closing quote; leniently, anything up to the separator joins the field
                closed = true;
                break;
            }
            if (r.quotes == Quotes::Strict) {
                if (!closed) {
                    return fail(quote_error(r, open, open_line, "is not closed"));
                }
                if (at < size && !kBareStop[static_cast<unsigned char>(text[at])]) {
                    return fail(quote_error(r, open, open_line,
                                            "has text after its closing quote (a quote inside a quoted field is "
                                            "written twice)"));
                }
            }
        }
        const size_t start = at;
        while (at < size && !kBareStop[static_cast<unsigned char>(text[at])]) {
            ++at;
        }
        record.bytes.append(text.substr(start, at - start));
        record.ends.push_back(record.bytes.size());
        if (at < size && text[at] == ',') {
            ++at;
            continue;
        }
        if (at < size) {  // a line break ends the record
            if (text[at] == '\r' && at + 1 < size && text[at + 1] == '\n') {
                ++at;
            }
            ++at;
            ++r.line;
        }
        break;
    }
    r.offset = at;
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

void write_record(std::string& out, const std::vector<std::string_view>& fields) {
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            out.push_back(',');
        }
        write_field(out, fields[i]);
    }
    out.push_back('\n');
}

}  // namespace quillbrook::platform::csv
