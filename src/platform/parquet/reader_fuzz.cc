// libFuzzer target of the Parquet reader: any bytes as a whole file, parsed and fully decoded
// under a small memory budget. Every input must end in rows or an error; the sanitizers report
// anything else.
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
        (void)parquet::read_batches(*reader);
    }
    // The same bytes as an Arrow schema message, the other decoder of footer data.
    (void)quillbrook::platform::arrow::decode_schema_message(bytes);
    return 0;
}
