// libFuzzer target of the store's Parquet form as the commands read it: any bytes as the Parquet
// file of a store, listed as `data` lists it (one decoded page at a time) and read into the compact
// table as `analyze` reads it (dictionary pages kept as their indices, bit-packed runs unpacked a
// word at a time). Every input must end in rows or a skipped file; the sanitizers report anything
// else.
#include "testing/store_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return quillbrook::testing::store_fuzz::read_as_commands_do(data, size, "bio_101_2026s_mid.parquet");
}
