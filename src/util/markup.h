// The inline markup of item texts (stems, options, feedback, stimuli, objectives, instructions):
// Typst symbol names ("#sym.gt.eq"), "#sub[..]" / "#sup[..]", `code`, **strong**, *emphasis*,
// _emphasis_ (paired by CommonMark's rules, so "_" inside a word and "*" between spaces are text),
// backslash escapes and blank-line paragraphs. One parser reads it into paragraphs of inline pieces
// and one writer each turns them into Typst (the exam documents), HTML (QTI items) and Markdown
// (the review), so paper, Canvas and the review show the same text with the same emphasis.
// Everything else is plain text and is escaped for the target. Every line break Typst reads
// (text::with_line_feeds) counts as a line feed. Pure text functions that never fail.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillbrook::util::markup {

// Replaces " & ' < > by their HTML entities; every other character is copied.
std::string escape_html(std::string_view text);

// Typst markup that shows the text: symbol names in the names Typst knows, "#sub[..]",
// "#super[..]", `raw`, #strong[..] and #emph[..], paragraphs separated by a blank line, and every
// other character that Typst would read as markup or code written with a backslash. White space
// at both ends is trimmed; a text without any non-blank paragraph gives the empty text.
std::string to_typst(std::string_view text);

// Escaped HTML: symbol names become entities, sub/superscripts, code spans and the paired marks
// become tags, and blank-line separated paragraphs become "<p>..</p>" joined by line feeds.
std::string to_html(std::string_view text);

// What a reader sees of the text, as plain text: symbols as their characters, the content of
// sub/superscripts, code spans, strong text and emphasis without their marks, escapes resolved,
// and the paragraphs joined by one space.
std::string to_plain_text(std::string_view text);

// CommonMark that a Markdown viewer (cmark, raw HTML allowed) shows as to_html shows the text:
// paragraphs one to a line, separated by a blank line; symbols as their characters, sub- and
// superscripts as HTML tags, strong text and emphasis with CommonMark's marks where CommonMark
// reads them alike (else as HTML tags), and every other
// character that CommonMark would read as markup escaped, so that no paragraph begins a heading,
// a list, a quote or a code block.
std::string to_markdown(std::string_view text);

// The same on one line, for a heading: the paragraphs joined by one space, every "#" escaped.
std::string to_markdown_line(std::string_view text);

// Plain text (not markup), such as a title or an image's alt text, as CommonMark that shows it as
// written, on one line: white space at both ends dropped, line feeds made spaces, characters that
// CommonMark would read as markup escaped.
std::string escape_markdown(std::string_view text);

// What the text holds that an author may mean as markup the item markup does not have, each as
// a sentence saying how it prints (at most one per kind, in this order): a fenced code block (a
// line starting with ```), math between dollar signs ("$x$", but not "$5 and $10"), a raw Typst
// call ("#text(", "#box(", "#set "), and a line that a paragraph joins to the line before it
// although it starts with a roman numeral and a period, a list marker or two or more spaces.
// Escapes and code spans are as written; empty when there is nothing to say.
std::vector<std::string> literal_markup(std::string_view text);

}  // namespace quillbrook::util::markup
