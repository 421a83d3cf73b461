// The inline markup of item texts (stems, options, feedback, stimuli, objectives, instructions):
// Typst symbol names ("#sym.gt.eq"), "#sub[..]" / "#sup[..]", `code`, **strong**, *emphasis*,
// _emphasis_ and blank-line paragraphs. Typst documents take it almost unchanged; HTML (QTI items,
// the analysis reports) needs a conversion. Pure text functions that never fail.
#pragma once

#include <string>
#include <string_view>

namespace quillbrook::util::markup {

// Replaces " & ' < > by their HTML entities; every other character is copied.
std::string escape_html(std::string_view text);

// Trims Unicode white space at both ends and writes "<", ">" and "@" with a backslash before them,
// so Typst reads them as text and not as a label or a reference. Everything else is Typst already.
std::string to_typst(std::string_view text);

// Escaped HTML: symbol names become entities, sub/superscripts and the paired inline marks become
// tags, and blank-line separated paragraphs become "<p>..</p>" joined by line feeds.
std::string to_html(std::string_view text);

// Replaces each "{opener}..]" by "{open_tag}..{close_tag}"; the first "]" closes (no nesting); an
// opener without a closing bracket stays as written.
std::string wrap_bracket(std::string_view text, std::string_view opener, std::string_view open_tag,
                         std::string_view close_tag);

// Replaces each "{delimiter}..{delimiter}" pair, taken left to right and shortest first, by
// "{open_tag}..{close_tag}". An empty pair does not close: its second delimiter may open the next
// pair. A final unpaired delimiter stays as written.
std::string wrap_delimited(std::string_view text, std::string_view delimiter, std::string_view open_tag,
                           std::string_view close_tag);

}  // namespace quillbrook::util::markup
