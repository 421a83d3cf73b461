// libFuzzer target of the store's CSV form as the commands read it: any bytes as the CSV file of
// a store, listed as `data` lists it and read into the compact table as `analyze` reads it (the
// file streamed record by record). Every input must end in rows or a skipped file; the sanitizers
// report anything else.
#include "testing/store_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return quillbrook::testing::store_fuzz::read_as_commands_do(data, size, "bio_101_2026s_mid.csv");
}
