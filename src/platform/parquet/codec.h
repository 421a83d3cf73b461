// Page compression codecs of Parquet over the system libraries (Snappy, zlib, Brotli, Zstandard,
// LZ4). Decompression never allocates much more than the data can really produce: streams grow
// their output as it appears, and block codecs check the claimed size against the largest ratio
// the codec can reach.
#pragma once

#include <string>
#include <string_view>

#include "error.h"
#include "platform/parquet/metadata.h"

namespace quillbrook::platform::parquet {

// Compresses one page body. LZO is refused; LZ4 (the older codec) is written in the Hadoop
// framing. Failure: Error::Other.
Result<std::string> compress(Codec codec, std::string_view input);

// Decompresses one page body that must come out exactly `expected_size` bytes long. Failure:
// Error::Other naming the codec and the fault.
Result<std::string> decompress(Codec codec, std::string_view input, size_t expected_size);

}  // namespace quillbrook::platform::parquet
