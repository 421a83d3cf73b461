// The inline markup of item texts (stems, options, feedback, stimuli, objectives, instructions):
// Typst symbol names ("#sym.gt.eq"), "#sub[..]" / "#sup[..]", `code`, **strong**, *emphasis*,
// _emphasis_, backslash escapes and blank-line paragraphs. One parser reads it into paragraphs of
// inline pieces and one writer each turns them into Typst (the exam documents) and HTML (QTI items),
// so paper and Canvas show the same text with the same emphasis. Everything else is plain text and
// is escaped for the target. Pure text functions that never fail.
#pragma once

#include <string>
#include <string_view>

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

// The text as written, for Markdown: every "<" outside a code span gains a backslash, so that a
// Markdown viewer shows it rather than reading it as HTML. Backslash escapes and code spans are
// found as the parser finds them; everything else, markup included, is kept.
std::string to_markdown(std::string_view text);

}  // namespace quillbrook::util::markup
