// The Arrow IPC form of a schema: a flatbuffer Schema message framed by the continuation marker
// and its length, as Parquet files carry it (base64-encoded) under the "ARROW:schema" key so that
// readers can restore the exact Arrow types. Both directions are written by hand from the public
// format description; the decoder checks every offset and length against the buffer.
#pragma once

#include <string>
#include <string_view>

#include "error.h"
#include "platform/arrow/arrow.h"

namespace quillbrook::platform::arrow {

// The framed Schema message: 0xFFFFFFFF, the flatbuffer length (little-endian, a multiple of
// 8), the flatbuffer. Fields of type Unsupported cannot be encoded and are written as Null.
std::string encode_schema_message(const Schema& schema);

// Decodes a framed Schema message; the older framing without the continuation marker (length
// first) is accepted too. Types outside the ones of Type decode as Unsupported; dictionary-encoded
// fields decode as their value type. Failure: Error::Other naming the fault.
Result<Schema> decode_schema_message(std::string_view bytes);

// Standard base64 with padding.
std::string base64_encode(std::string_view bytes);
// Standard base64; padding may be left out. Failure: Error::Other.
Result<std::string> base64_decode(std::string_view text);

// The value of the "ARROW:schema" entry for a schema, and back.
std::string schema_to_footer_value(const Schema& schema);
Result<Schema> schema_from_footer_value(std::string_view value);

}  // namespace quillbrook::platform::arrow
