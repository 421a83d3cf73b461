// The item markup read into a tree: the paragraphs of a text, each a list of inline pieces (text,
// code spans, symbols, sub/superscript groups, strong and emphasis). The writers of util::markup
// (HTML, Typst, Markdown) walk it; nothing else needs it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillbrook::util::markup_tree {

struct Symbol {
    std::string_view name;       // as authors write it
    std::string_view entity;     // in HTML
    std::string_view typst;      // the name Typst knows, after "#sym."
    std::string_view character;  // what a reader sees, in UTF-8
};

// A name is taken only when it is the whole name written; any other is text.
inline constexpr std::array<Symbol, 27> kSymbols{{
    {"#sym.gt.eq", "&ge;", "gt.eq", "\u2265"},
    {"#sym.lt.eq", "&le;", "lt.eq", "\u2264"},
    {"#sym.eq.not", "&ne;", "eq.not", "\u2260"},
    {"#sym.plus.minus", "&plusmn;", "plus.minus", "\u00b1"},
    {"#sym.arrow.r", "&rarr;", "arrow.r", "\u2192"},
    {"#sym.arrow.lr", "&harr;", "arrow.l.r", "\u2194"},
    {"#sym.arrow.l", "&larr;", "arrow.l", "\u2190"},
    {"#sym.rightarrow", "&rarr;", "arrow.r", "\u2192"},
    {"#sym.leftarrow", "&larr;", "arrow.l", "\u2190"},
    {"#sym.times", "&times;", "times", "\u00d7"},
    {"#sym.dot", "&middot;", "dot.c", "\u00b7"},  // Typst's plain "dot" is the operator U+22C5
    {"#sym.degree", "&deg;", "degree", "\u00b0"},
    {"#sym.infinity", "&infin;", "infinity", "\u221e"},
    {"#sym.approx", "&asymp;", "approx", "\u2248"},
    {"#sym.alpha", "&alpha;", "alpha", "\u03b1"},
    {"#sym.beta", "&beta;", "beta", "\u03b2"},
    {"#sym.gamma", "&gamma;", "gamma", "\u03b3"},
    {"#sym.delta.cap", "&Delta;", "Delta", "\u0394"},
    {"#sym.delta", "&delta;", "delta", "\u03b4"},
    {"#sym.epsilon", "&epsilon;", "epsilon", "\u03b5"},
    {"#sym.lambda", "&lambda;", "lambda", "\u03bb"},
    {"#sym.mu", "&mu;", "mu", "\u03bc"},
    {"#sym.pi", "&pi;", "pi", "\u03c0"},
    {"#sym.sigma", "&sigma;", "sigma", "\u03c3"},
    {"#sym.tau", "&tau;", "tau", "\u03c4"},
    {"#sym.phi", "&phi;", "phi", "\u03c6"},
    {"#sym.omega", "&omega;", "omega", "\u03c9"},
}};

enum class Kind : uint8_t { Text, Code, Symbol, Sub, Sup, Strong, Emphasis };

// One piece of a paragraph. Text and Code carry `text`; Symbol its table row; the groups their
// content. Strong and Emphasis keep in `text` the marks they were written with ("**", "*" or
// "_"), so that a writer of the same marks can write them back.
struct Inline {
    Kind kind = Kind::Text;
    std::string text = {};
    const Symbol* symbol = nullptr;
    std::vector<Inline> children = {};
};
using Inlines = std::vector<Inline>;

// ASCII punctuation: what a backslash escapes, in the markup as in CommonMark.
bool is_ascii_punctuation(char c);

// What CommonMark sees beside a run of "*" or "_": white space (Unicode Zs, tab, line feed, form
// feed, carriage return), punctuation (ASCII punctuation and Unicode P*), or anything else.
// `first_class` and `last_class` give the class of the first and the last character of a text,
// white space for the empty text (as at the start or the end of a line).
enum class Class : uint8_t { Space, Punctuation, Other };
Class class_of(char32_t c);
Class first_class(std::string_view s);
Class last_class(std::string_view s);

// The non-blank paragraphs of a text, each read into its pieces.
std::vector<Inlines> parse(std::string_view text);

}  // namespace quillbrook::util::markup_tree
