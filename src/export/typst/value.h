// The Typst values the export writes into templates (the meta and data dictionaries, one
// dictionary per question), and the one writer that turns them into Typst source. Building a tree
// first and writing it in one place keeps every exported document's layout identical: two-space
// indentation, a trailing comma after every element, "()" and "(:)" for empty collections.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/yaml/emitter.h"

namespace quillbrook::export_::typst::value {

struct Value {
    enum class Kind : uint8_t { None, Bool, Int, Float, Str, Content, Array, Dict };

    Kind kind = Kind::None;
    bool boolean = false;  // Bool
    int64_t integer = 0;   // Int
    double real = 0.0;     // Float
    // Str: any text (written as a string literal); Content: Typst markup (written in square
    // brackets).
    std::string text;
    std::vector<Value> items;                          // Array
    std::vector<std::pair<std::string, Value>> pairs;  // Dict, in insertion (= written) order

    // Defined in value.cc, where Value is complete (the pair vector holds Value itself).
    Value();
    Value(const Value&);
    Value(Value&&) noexcept;
    Value& operator=(const Value&);
    Value& operator=(Value&&) noexcept;
    ~Value();

    static Value none();
    static Value flag(bool value);
    static Value int64(int64_t value);
    static Value f64(double value);
    static Value str(std::string value);
    static Value content(std::string markup);
    static Value array(std::vector<Value> items = {});
    static Value dict();

    // Appends a pair to a dictionary (no check for a key already there); on any other kind the
    // value is dropped.
    void insert(std::string_view key, Value value);
    // Appends an element to an array; on any other kind the value is dropped.
    void push(Value value);
};

// Appends the Typst source of `value`, nested `depth` levels deep (0 for the outermost value).
// No line break follows the closing parenthesis of a collection.
void write_value(std::string& out, const Value& value, unsigned depth = 0);

// Appends a Typst string literal: backslash, double quote, line feed, carriage return and tab are
// escaped, and so are the other characters Typst starts a line at (vertical tab, form feed, NEL,
// U+2028, U+2029, as "\u{..}"); every other character is copied as UTF-8.
void write_string(std::string& out, std::string_view text);

// True when a dictionary key can be written without quotes: a letter or "_", then letters,
// digits, "-" or "_" (Unicode letters and digits included), as far as Typst reads them as an
// identifier; Typst's keywords (none, true, if, show, ...) and "_" alone are quoted.
bool is_bare_key(std::string_view key);

// The text a YAML mapping key gives a dictionary key: texts as they are, booleans as "true" or
// "false", numbers as the YAML writer prints them; none for null and collection keys.
std::optional<std::string> key_text(const platform::yaml::Out& key);

// A YAML value as a Typst value: null -> none, booleans, integers (a non-negative one beyond the
// signed 64-bit range becomes a float), floats, texts (content when `strings_as_content`, else
// strings; never converted from item markup), lists, and mappings with their keys as text (null
// and collection keys are left out).
Value from_yaml(const platform::yaml::Out& yaml, bool strings_as_content);

}  // namespace quillbrook::export_::typst::value
