// libFuzzer target of the item markup: any bytes as an item text, through the parser and every
// writer. Texts come from course files written by others; the sanitizers report a crash, a read out
// of bounds or a stack exhausted by nesting.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "util/markup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace markup = quillbrook::util::markup;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string html = markup::to_html(text);
    const std::string typst = markup::to_typst(text);
    const std::string markdown = markup::to_markdown(text);
    const std::string line = markup::to_markdown_line(text);
    const std::string plain = markup::escape_markdown(text);
    // Every writer gives the empty text exactly for a text without a non-blank paragraph.
    if (html.empty() != typst.empty() || html.empty() != markdown.empty() || markdown.empty() != line.empty()) {
        __builtin_trap();
    }
    return 0;
}
