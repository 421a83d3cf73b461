// Tests of the whole-text parser input: which texts qualify, and that libyaml gives the same events,
// marks and errors with the text installed as with its own reader.
#include "platform/yaml/decoded_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillbrook::platform::yaml {
namespace {

TEST(DecodedInput, CountsCharactersOfAllowedTexts) {
    struct Case {
        std::string text;
        std::optional<size_t> count;
    };
    const std::vector<Case> cases = {
        {"", 0},
        {"a: b\r\n\tc", 8},
        {"é ключ", 6},
        {"\u0085\u00a0\ud7ff\ue000\ufffd\U00010000\U0010ffff", 7},
        {std::string("a\0b", 3), std::nullopt},  // NUL
        {"\x01", std::nullopt},                  // other C0 controls
        {"\x7f", std::nullopt},                  // DEL
        {"\u0084", std::nullopt},                // C1 controls
        {"\ufffe", std::nullopt},                // noncharacters
        {"\xc0\xaf", std::nullopt},              // overlong
        {"\xe0\x80\xaf", std::nullopt},          // overlong
        {"\xed\xa0\x80", std::nullopt},          // surrogate
        {"\xf4\x90\x80\x80", std::nullopt},      // past U+10FFFF
        {"\xe2\x82", std::nullopt},              // cut short
        {"\x80", std::nullopt},                  // stray continuation byte
        {"\xff", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(allowed_characters(c.text), c.count) << testing::PrintToString(c.text);
    }
}

// Long texts are checked several bytes at a time: a refused byte, or a character of several bytes,
// must be seen at every position within such a step.
TEST(DecodedInput, FindsEveryCharacterAtEveryPositionOfALongText) {
    struct Case {
        std::string character;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {"\t", true},     {"\n", true},         {"\r", true},
        {" ", true},      {"~", true},          {"é", true},
        {"\u20ac", true}, {"\U0001F600", true}, {std::string(1, '\0'), false},
        {"\x01", false},  {"\x1f", false},      {"\x7f", false},
        {"\x80", false},  {"\xff", false},      {"\xc3", false},
    };
    for (const auto& c : cases) {
        for (size_t at = 0; at < 40; ++at) {
            std::string text(40, 'a');
            text.replace(at, 1, c.character);
            const std::optional<size_t> expected = c.allowed ? std::optional<size_t>(40) : std::nullopt;
            EXPECT_EQ(allowed_characters(text), expected) << testing::PrintToString(text);
        }
    }
}

// Every event libyaml gives for a text (type, value, tag and both marks), then its error, if any.
std::vector<std::string> events(std::string_view text, bool whole_text) {
    yaml_parser_t parser;
    yaml_parser_initialize(&parser);
    std::vector<std::string> out;
    {
        std::optional<DecodedInput> input;
        if (whole_text) {
            input.emplace(parser, text);
            EXPECT_EQ(input->installed(), text);  // the copy is the parser's buffer
        } else {
            yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
            yaml_parser_set_encoding(&parser, YAML_UTF8_ENCODING);
        }
        while (true) {
            yaml_event_t event;
            if (yaml_parser_parse(&parser, &event) == 0) {
                out.push_back(
                    "error " + std::to_string(parser.error) + " " + (parser.problem != nullptr ? parser.problem : "") +
                    " at " + std::to_string(parser.problem_mark.line) + ":" +
                    std::to_string(parser.problem_mark.column) + " " +
                    (parser.context != nullptr ? parser.context : "") + " " + std::to_string(parser.context_mark.line) +
                    ":" + std::to_string(parser.context_mark.column));
                break;
            }
            std::string line = std::to_string(event.type) + " " + std::to_string(event.start_mark.index) + "/" +
                               std::to_string(event.start_mark.line) + ":" + std::to_string(event.start_mark.column) +
                               "-" + std::to_string(event.end_mark.line) + ":" + std::to_string(event.end_mark.column);
            if (event.type == YAML_SCALAR_EVENT) {
                line += " [" +
                        std::string(reinterpret_cast<const char*>(event.data.scalar.value), event.data.scalar.length) +
                        "] " + std::to_string(event.data.scalar.style);
                if (event.data.scalar.tag != nullptr) {
                    line += " " + std::string(reinterpret_cast<const char*>(event.data.scalar.tag));
                }
            }
            const bool end = event.type == YAML_STREAM_END_EVENT;
            yaml_event_delete(&event);
            out.push_back(line);
            if (end) {
                break;
            }
        }
    }
    yaml_parser_delete(&parser);
    return out;
}

TEST(DecodedInput, GivesTheSameEventsAndErrorsAsLibyamlsReader) {
    const std::vector<std::string> texts = {
        "",
        "a",
        "-",
        "--",
        "---",
        "...",
        "key: value\nlist: [1, 'two', \"th\\u00e9\"]\nblock: |\n  one\n  two\n\nfolded: >-\n  a\n  b\n",
        "é: ü\nnested:\n  ключ: [αβγ, x]\n",
        "a: b\r\nc: d\r\n",
        "a: &x {b: c}\nd: *x\ne: !!str 5\nf: !local\n",
        "a: b\n  c: d\n",           // bad indentation
        "a: [b, c\n",               // unclosed flow sequence
        "a: 'unterminated\n",       // unclosed quote
        "a: \"bad \\q escape\"\n",  // unknown escape
        "- a\nb: c\n",
        "key: value # comment\n# only a comment",
        "a: b\n---\nc: d\n",
        "\ttab: start\n",
        "a: \"\\\n  continued\"\n",
        "? complex\n: value\n",
        "a:\n  - b\n  -\n  - c:",
    };
    for (const auto& text : texts) {
        EXPECT_EQ(events(text, true), events(text, false)) << text;
    }
}

}  // namespace
}  // namespace quillbrook::platform::yaml
