/*
 * Tests how batches are checked and how schemas survive encoding. The batch tests start from one
 * matching pair of schema and arrays, and the refusal test damages a fresh copy of it for each
 * case, then looks for the expected words in the error. The schema tests send a schema through the
 * message form and the base64 footer form and compare the result with the original. They also feed
 * in truncated and altered messages, and check base64 against known pairs in both directions.
 */
#include "platform/arrow/arrow.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/arrow/ipc.h"
#include "testing/parquet.h"

namespace quillbrook::platform::arrow {
namespace {

using testing::parquet::boolean_array;
using testing::parquet::float64_array;
using testing::parquet::uint32_array;
using testing::parquet::utf8_array;

// Each field is non-nullable, and the order matches four_arrays, so the position in one is the
// position in the other. The refusal test names columns by these positions.
Schema four_fields() {
    return Schema{{{"id", Type::UInt32, false},
                   {"score", Type::Float64, false},
                   {"ok", Type::Boolean, false},
                   {"name", Type::Utf8, false}}};
}

// Two rows per column. The largest uint32 would show a narrowing or a signed conversion, and "Zoë"
// has more bytes than letters.
std::vector<Array> four_arrays() {
    return {uint32_array({1, 4294967295u}), float64_array({0.5, -1.5}), boolean_array({1, 0}),
            utf8_array({"a", "Zoë"})};
}

TEST(ArrowBatch, JoinsMatchingArraysAndLooksColumnsUpByName) {
    auto batch = make_batch(four_fields(), four_arrays());
    // Fatal on failure, because the lines below dereference the batch.
    ASSERT_TRUE(batch) << batch.error().message();
    EXPECT_EQ(batch->num_rows, 2u);
    ASSERT_NE(batch->column("name"), nullptr);
    EXPECT_EQ(utf8_values(*batch->column("name")).at(1), "Zoë");
    EXPECT_EQ(uint32_values(*batch->column("id"))[1], 4294967295u);
    EXPECT_EQ(batch->column("Name"), nullptr);  // lookup is case-sensitive
    EXPECT_EQ(batch->column("missing"), nullptr);
}

TEST(ArrowBatch, RefusesArraysThatDoNotFitTheSchema) {
    struct Case {
        const char* what;
        // Receives both halves of the pair, though the cases here alter just the arrays.
        std::function<void(Schema&, std::vector<Array>&)> damage;
        const char* message_part;
    };
    std::vector<Case> cases = {
        {"one array too few", [](Schema&, std::vector<Array>& a) { a.pop_back(); },
         "the schema has 4 fields but 3 arrays were given"},
        {"wrong type",
         [](Schema&, std::vector<Array>& a) {
             // Two entries again, so the length stays right and the type is the only fault.
             a[0] = float64_array({1, 2});
         },
         "column 0 `id` is declared uint32 but its array holds float64"},
        {"short array", [](Schema&, std::vector<Array>& a) { a[3] = utf8_array({"x"}); },
         "column 3 `name` has 1 entries but column 0 has 2"},
        {"null in non-nullable",
         [](Schema&, std::vector<Array>& a) {
             // The map has the right length for two rows, so the check that fires is the one on
             // nulls.
             a[2].validity = {1, 0};
         },
         "column 2 `ok` is not nullable but holds 1 nulls"},
        {"storage of another kind",
         [](Schema&, std::vector<Array>& a) {
             // Only the storage changes. The type tag remains UInt32, which takes the batch past
             // the type check to the storage check.
             a[0].values = std::vector<int32_t>{1, 2};
         },
         "column 0 `id` holds values of another storage than uint32 needs"},
    };
    for (const auto& c : cases) {
        // Built anew in each round, so that the damage of one case cannot leak into the next.
        Schema schema = four_fields();
        std::vector<Array> arrays = four_arrays();
        c.damage(schema, arrays);
        auto batch = make_batch(schema, std::move(arrays));
        ASSERT_FALSE(batch) << c.what;
        EXPECT_NE(batch.error().message().find(c.message_part), std::string::npos)
            << c.what << ": " << batch.error().message();
    }
    // A nullable field may hold nulls.
    Schema schema = four_fields();
    // Index 2 is "ok", the same column and validity map that were refused above.
    schema.fields[2].nullable = true;
    std::vector<Array> arrays = four_arrays();
    arrays[2].validity = {1, 0};
    EXPECT_TRUE(make_batch(schema, std::move(arrays)));
}

TEST(ArrowBatch, TextBeyondThirtyTwoBitOffsetsIsRefused) {
    BinaryValues<int32_t> values;
    ASSERT_TRUE(append_text(values, "abc"));
    // Only the length is looked at before refusing, so a view of the claimed size is enough.
    std::string small(8, 'x');
    // 2147483647 - 2 is 2147483645; with the 3 bytes of "abc" that makes 2147483648, one more than
    // the limit.
    std::string_view huge(small.data(), kMaxBinaryBytes - 2);
    auto result = append_text(values, huge);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message().find("32-bit offsets"), std::string::npos);
    // The refused append added no offset, so "abc" is still the only value.
    EXPECT_EQ(values.size(), 1u);
}

TEST(ArrowIpc, SchemaMessageRoundTripsEveryType) {
    Schema schema;
    int i = 0;
    for (Type t :
         {Type::Boolean, Type::Int8, Type::Int16, Type::Int32, Type::Int64, Type::UInt8, Type::UInt16, Type::UInt32,
          Type::UInt64, Type::Float32, Type::Float64, Type::Utf8, Type::LargeUtf8, Type::Binary, Type::LargeBinary}) {
        // Odd positions are nullable, so the round trip covers both settings of the flag.
        schema.fields.push_back(Field{"f" + std::to_string(i), t, (i % 2) == 1});
        ++i;
    }
    // Ends up with a byte length that differs from its letter count, which the string's length
    // prefix must get right.
    schema.fields.push_back(Field{"ünïcode name", Type::Utf8, false});
    std::string message = encode_schema_message(schema);
    EXPECT_EQ(message.substr(0, 4), std::string(4, '\xff'));
    // Holds because the 8 bytes of framing precede a flatbuffer that is itself padded to a
    // multiple of 8.
    EXPECT_EQ(message.size() % 8, 0u);
    auto decoded = decode_schema_message(message);
    ASSERT_TRUE(decoded) << decoded.error().message();
    EXPECT_EQ(*decoded, schema);

    // The legacy framing without the continuation marker reads too.
    auto legacy = decode_schema_message(message.substr(4));
    ASSERT_TRUE(legacy) << legacy.error().message();
    EXPECT_EQ(*legacy, schema);

    auto via_footer = schema_from_footer_value(schema_to_footer_value(schema));
    ASSERT_TRUE(via_footer);
    EXPECT_EQ(*via_footer, schema);
    // A schema without fields is written with an empty vector and must still decode.
    EXPECT_TRUE(decode_schema_message(encode_schema_message(Schema{})));
}

TEST(ArrowIpc, DamagedMessagesGiveErrors) {
    std::string message = encode_schema_message(four_fields());
    // Every truncation and every single-byte change either decodes or fails cleanly.
    for (size_t n = 0; n < message.size(); ++n) {
        (void)decode_schema_message(message.substr(0, n));
        // Adding 1 gives the neighbouring value, adding 0x80 flips the top bit; in offsets and
        // sizes these make small and large errors.
        for (int delta : {1, 0x80}) {
            std::string copy = message;
            copy[n] = static_cast<char>(copy[n] + delta);
            (void)decode_schema_message(copy);
        }
    }
    EXPECT_FALSE(decode_schema_message(""));
    // The marker is followed by a length of 64 and then nothing. The explicit size 8 is needed
    // because the literal contains zero bytes.
    EXPECT_FALSE(decode_schema_message(std::string("\xff\xff\xff\xff\x40\x00\x00\x00", 8)));
    EXPECT_FALSE(schema_from_footer_value("%%%"));
}

TEST(ArrowIpc, Base64FollowsTheStandardVectors) {
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (auto [plain, encoded] : vectors) {
        EXPECT_EQ(base64_encode(plain), encoded);
        auto back = base64_decode(encoded);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, plain);
    }
    EXPECT_EQ(*base64_decode("Zm8"), "fo");  // padding may be left out
    // Five characters leave one over after a full group, so the length check refuses this before
    // the "!" is looked up.
    EXPECT_FALSE(base64_decode("Zm9v!"));
    EXPECT_FALSE(base64_decode("Z"));
    // The text does not end in "=", so no padding is stripped and the "=" at offset 2 fails as an
    // invalid character.
    EXPECT_FALSE(base64_decode("Zg=a"));
}

}  // namespace
}  // namespace quillbrook::platform::arrow
