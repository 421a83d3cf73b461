// libFuzzer target of the Parquet reader: any bytes as a whole file of any columns, parsed and
// decoded page by page under a small memory budget, with the page handlers the store's reader
// uses (dictionary pages of REQUIRED columns handed on as their dictionary and indices, each index
// checked against the dictionary). Every input must end in pages or an error; the sanitizers
// report anything else.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/arrow/ipc.h"
#include "platform/parquet/reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace parquet = quillbrook::platform::parquet;
    parquet::ReadOptions options;
    options.max_decoded_bytes = 64u << 20;
    options.max_page_bytes = 16u << 20;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    auto reader = parquet::parse(bytes, options);
    if (reader) {
        parquet::PageHandlers handlers;
        handlers.values = [](size_t, size_t, const quillbrook::platform::arrow::Array&) {};
        handlers.text_indices = [](size_t, size_t, const parquet::TextIndices& page) {
            for (uint32_t index : page.indices) {
                if (index >= page.dictionary.size()) {
                    __builtin_trap();
                }
            }
        };
        handlers.value_indices = [](size_t, size_t, const parquet::ValueIndices& page) {
            const size_t size = page.dictionary.length();
            for (uint32_t index : page.indices) {
                if (index >= size) {
                    __builtin_trap();
                }
            }
        };
        (void)parquet::for_each_page(*reader, std::vector<bool>(reader->columns.size(), true), handlers);
    }
    // The same bytes as an Arrow schema message, the other decoder of footer data.
    (void)quillbrook::platform::arrow::decode_schema_message(bytes);
    return 0;
}
