// The Markdown-to-HTML conversion of the reports: one line at a time with one line of look-ahead,
// for the few constructs the report writers produce. Nothing of the input passes unescaped.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "export/report.h"
#include "util/markup.h"
#include "util/text.h"

namespace quillbrook::export_::report {

namespace {

// The page's style sheet: 26 lines, each with its own line feed. Table cells are left-aligned here;
// a column that the Markdown aligns otherwise carries its alignment on each cell.
constexpr std::string_view kStyle =
    ":root { color-scheme: light dark; }\n"
    "body { font-family: -apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, sans-serif;\n"
    "  max-width: 46rem; margin: 2.5rem auto; padding: 0 1.25rem; line-height: 1.55;\n"
    "  color: #1a1a1a; background: #fff; }\n"
    "h1 { font-size: 1.6rem; margin-bottom: 0.2rem; }\n"
    "h2 { font-size: 1.15rem; margin-top: 2rem; border-bottom: 1px solid #e5e5e5;\n"
    "  padding-bottom: 0.3rem; }\n"
    "h3 { font-size: 1rem; margin-top: 1.5rem; }\n"
    "table { border-collapse: collapse; width: 100%; margin: 1rem 0; font-size: 0.92rem; }\n"
    "th, td { border-bottom: 1px solid #e5e5e5; padding: 0.4rem 0.6rem; text-align: left; }\n"
    "th { background: #fafafa; font-weight: 600; }\n"
    "code { background: #f5f5f5; padding: 0.1rem 0.3rem; border-radius: 3px;\n"
    "  font-size: 0.9em; }\n"
    "blockquote { border-left: 3px solid #d0d0d0; margin: 1rem 0; padding: 0.3rem 0 0.3rem 1rem;\n"
    "  color: #555; font-size: 0.95rem; }\n"
    "hr { border: none; border-top: 1px solid #e5e5e5; margin: 2rem 0; }\n"
    "em { color: #555; }\n"
    "ul, ol { padding-left: 1.4rem; }\n"
    "@media (prefers-color-scheme: dark) {\n"
    "  body { color: #e8e8e8; background: #1a1a1a; }\n"
    "  th { background: #262626; }\n"
    "  th, td { border-bottom-color: #333; }\n"
    "  code { background: #2a2a2a; }\n"
    "  h2 { border-bottom-color: #333; }\n"
    "  blockquote { border-left-color: #444; color: #aaa; }\n"
    "}\n";

// Closes the open list, if any.
void close_list(std::string& body, std::string_view& open_list) {
    if (!open_list.empty()) {
        fmt::format_to(std::back_inserter(body), "</{}>\n", open_list);
        open_list = {};
    }
}

// Opens a list of the given kind unless one of that kind is open already.
void open_list_of(std::string& body, std::string_view& open_list, std::string_view tag) {
    if (open_list != tag) {
        close_list(body, open_list);
        fmt::format_to(std::back_inserter(body), "<{}>\n", tag);
        open_list = tag;
    }
}

bool starts_table_row(std::string_view trimmed) {
    return trimmed.starts_with('|');
}

// The separator under a table header: only bars, hyphens, colons, blanks and tabs, with a hyphen,
// and a bar first once trimmed.
bool is_separator(std::string_view line) {
    return starts_table_row(util::text::trim(line)) && line.find_first_not_of("|-: \t") == std::string_view::npos &&
           line.find('-') != std::string_view::npos;
}

bool all_hyphens(std::string_view line) {
    return line.size() >= 3 && line.find_first_not_of('-') == std::string_view::npos;
}

// The number of "#" of a heading line ("## Title"), or 0 when the line is no heading.
size_t heading_level(std::string_view line) {
    const size_t hashes = line.find_first_not_of('#');
    if (hashes == 0 || hashes > 6 || hashes == std::string_view::npos || line[hashes] != ' ') {
        return 0;
    }
    return hashes;
}

// The text of a numbered item ("12. Text" gives "Text"), or nothing.
std::optional<std::string_view> numbered_item(std::string_view line) {
    const size_t stop = line.find(". ");
    if (stop == 0 || stop == std::string_view::npos ||
        line.substr(0, stop).find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    return line.substr(stop + 2);
}

// The pieces of one table row: outer bars removed, cut at every bar without a backslash before it,
// trimmed.
std::vector<std::string_view> split_cells(std::string_view row) {
    const size_t first = row.find_first_not_of('|');
    row = first == std::string_view::npos ? std::string_view() : row.substr(first);
    while (row.ends_with('|')) {
        row.remove_suffix(1);
    }
    std::vector<std::string_view> cells;
    size_t start = 0;
    for (size_t i = 0; i <= row.size(); ++i) {
        if (i < row.size() && (row[i] != '|' || (i > 0 && row[i - 1] == '\\'))) {
            continue;
        }
        cells.push_back(util::text::trim(row.substr(start, i - start)));
        start = i + 1;
    }
    return cells;
}

// The alignment of each column as the separator row marks it: "--:" right, ":-:" centre, ":--" or
// no colon left. Left is the style sheet's own, so it needs no attribute; the others are written on
// each cell, where they win over the style sheet.
std::vector<std::string_view> column_alignments(std::string_view separator) {
    std::vector<std::string_view> attributes;
    for (std::string_view cell : split_cells(util::text::trim(separator))) {
        const bool right = cell.size() >= 2 && cell.ends_with(':');
        const bool centre = right && cell.starts_with(':');
        attributes.push_back(centre ? R"( style="text-align: center")" : right ? R"( style="text-align: right")" : "");
    }
    return attributes;
}

// The cells of one table row, each converted with its column's alignment ("\|" shown as a plain
// bar); a cell beyond the separator's columns keeps the default.
void append_cells(std::string& body, std::string_view row, std::string_view tag,
                  std::span<const std::string_view> alignments) {
    const std::vector<std::string_view> cells = split_cells(row);
    for (size_t column = 0; column < cells.size(); ++column) {
        std::string cell(cells[column]);
        for (size_t at = cell.find("\\|"); at != std::string::npos; at = cell.find("\\|", at + 1)) {
            cell.erase(at, 1);
        }
        fmt::format_to(std::back_inserter(body), "<{}{}>{}</{}>", tag,
                       column < alignments.size() ? alignments[column] : "", inline_(cell), tag);
    }
}

}  // namespace

std::string wrap(std::string_view text, std::string_view delimiter, std::string_view open, std::string_view close) {
    std::string result;
    std::string_view rest = text;
    while (true) {
        const size_t first = rest.find(delimiter);
        if (first == std::string_view::npos) {
            break;
        }
        const size_t after_first = first + delimiter.size();
        const size_t second = rest.find(delimiter, after_first);
        if (second == std::string_view::npos) {
            break;
        }
        if (second == after_first) {
            result += rest.substr(0, after_first);
            rest.remove_prefix(after_first);
            continue;
        }
        result += rest.substr(0, first);
        result += open;
        result += rest.substr(after_first, second - after_first);
        result += close;
        rest.remove_prefix(second + delimiter.size());
    }
    result += rest;
    return result;
}

std::string inline_(std::string_view text) {
    std::string html = util::markup::escape_html(text);
    html = wrap(html, "**", "<strong>", "</strong>");
    html = wrap(html, "`", "<code>", "</code>");
    return wrap(html, "*", "<em>", "</em>");
}

std::string to_html(std::string_view markdown, std::string_view title) {
    const std::vector<std::string_view> lines = util::text::split_lines(markdown);
    std::string body;
    auto out = std::back_inserter(body);
    std::string_view open_list;
    for (size_t next = 0; next < lines.size();) {
        const std::string_view line = util::text::trim(lines[next++]);
        if (line.empty()) {
            close_list(body, open_list);
        } else if (all_hyphens(line)) {
            close_list(body, open_list);
            body += "<hr>\n";
        } else if (line.starts_with("> ")) {
            close_list(body, open_list);
            fmt::format_to(out, "<blockquote>{}</blockquote>\n", inline_(line.substr(2)));
        } else if (const size_t level = heading_level(line); level > 0) {
            close_list(body, open_list);
            fmt::format_to(out, "<h{}>{}</h{}>\n", level, inline_(util::text::trim(line.substr(level + 1))), level);
        } else if (starts_table_row(line) && next < lines.size() && is_separator(lines[next])) {
            close_list(body, open_list);
            const std::vector<std::string_view> alignments = column_alignments(lines[next++]);
            body += "<table>\n<thead><tr>";
            append_cells(body, line, "th", alignments);
            body += "</tr></thead>\n<tbody>\n";
            for (; next < lines.size() && starts_table_row(util::text::trim(lines[next])); ++next) {
                body += "<tr>";
                append_cells(body, util::text::trim(lines[next]), "td", alignments);
                body += "</tr>\n";
            }
            body += "</tbody>\n</table>\n";
        } else if (line.size() >= 2 && line.starts_with("- ")) {
            open_list_of(body, open_list, "ul");
            fmt::format_to(out, "<li>{}</li>\n", inline_(line.substr(2)));
        } else if (const auto item = numbered_item(line)) {
            open_list_of(body, open_list, "ol");
            fmt::format_to(out, "<li>{}</li>\n", inline_(*item));
        } else {
            close_list(body, open_list);
            fmt::format_to(out, "<p>{}</p>\n", inline_(line));
        }
    }
    close_list(body, open_list);
    return fmt::format(
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>{}</title>\n<style>\n{}\n</style>\n</head>\n<body>\n{}</body>\n</html>\n",
        util::markup::escape_html(title), kStyle, body);
}

}  // namespace quillbrook::export_::report
