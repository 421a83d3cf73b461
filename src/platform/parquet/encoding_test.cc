/*
 * Checks the integer-stream decoders, the page codecs and the metadata structures, mostly by
 * encoding data and decoding it again. Hand-written byte streams pin down the exact bit layouts,
 * while the round trips cover many widths, wrapping arithmetic and empty input. Several tests also
 * compare the reported number of bytes used, because a decoder that stops at the wrong place would
 * misread whatever follows. Damaged, cut or impossible input must come back as a failed result.
 */
#include "platform/parquet/encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/parquet/codec.h"
#include "platform/parquet/metadata.h"
#include "testing/parquet.h"

namespace quillbrook::platform::parquet {
namespace {

using testing::parquet::encode_delta_binary_packed;

// Takes ints so that values such as 0x88 can be listed without a narrowing error where char is
// signed. Zero bytes are kept, as the string is built byte by byte.
std::string bytes(std::initializer_list<int> list) {
    std::string out;
    for (int b : list) {
        out.push_back(static_cast<char>(b));
    }
    return out;
}

TEST(ParquetEncoding, RleHybridReadsRunsAndBitPackedGroups) {
    // A run of 3 fives (width 3), then one bit-packed group of 0..7 (width 3: 3 bytes).
    std::string data = bytes({0x06, 0x05, 0x03, 0x88, 0xC6, 0xFA});
    // Header 0x06 is 3 << 1, a run of three; 0x03 is 1 << 1 with the low bit set, one packed
    // group. In 0x88 (1000 1000) the lowest three bits are 0, the next three are 1, and the top
    // two begin the value 2.
    std::vector<uint32_t> out(11);
    auto used = decode_rle_hybrid(data, 3, out.size(), out.data());
    ASSERT_TRUE(used) << used.error().message();
    EXPECT_EQ(*used, data.size());
    EXPECT_EQ(out, (std::vector<uint32_t>{5, 5, 5, 0, 1, 2, 3, 4, 5, 6, 7}));

    // Asking for fewer values than the group holds stops inside it.
    std::vector<uint32_t> few(5);
    ASSERT_TRUE(decode_rle_hybrid(data, 3, few.size(), few.data()));
    EXPECT_EQ(few, (std::vector<uint32_t>{5, 5, 5, 0, 1}));

    // Width 0: every value is 0 and no value bytes follow a run header.
    std::vector<uint32_t> zeros(4, 9);
    // Header 0x08 is a run of four. The output starts out as nines, so the zeros must have been
    // written by the decoder.
    ASSERT_TRUE(decode_rle_hybrid(bytes({0x08}), 0, zeros.size(), zeros.data()));
    EXPECT_EQ(zeros, (std::vector<uint32_t>{0, 0, 0, 0}));
}

TEST(ParquetEncoding, RleHybridRoundTripsEveryWidth) {
    // Long bit-packed runs (word loads) that end at the buffer's end (the bytewise tail), mixed with
    // run-length runs, at every width; values up to the width's largest.
    for (int width = 1; width <= 32; ++width) {
        // Shifted in 64 bits so that width 32 works too.
        const uint64_t top = (uint64_t{1} << width) - 1;
        std::vector<uint32_t> values;
        // A fixed seed per width makes the values the same on each run of the test; the unsigned
        // arithmetic wraps by design.
        uint64_t seed = 0x9E3779B97F4A7C15ULL * static_cast<uint64_t>(width);
        for (size_t i = 0; i < 301; ++i) {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            values.push_back(static_cast<uint32_t>(i % 50 == 7 ? top : (seed >> 17) & top));
            if (i == 100) {
                // Twelve equal values are enough for a run-length run here. With no earlier run,
                // 101 values are waiting, so three of the twelve complete the open group and nine
                // remain, above the limit of eight.
                values.insert(values.end(), 12, static_cast<uint32_t>(top / 2));
            }
        }
        std::string data;
        encode_rle_hybrid(values.data(), values.size(), width, data);
        std::vector<uint32_t> out(values.size());
        auto used = decode_rle_hybrid(data, width, out.size(), out.data());
        ASSERT_TRUE(used) << width << ": " << used.error().message();
        EXPECT_EQ(*used, data.size()) << width;
        EXPECT_EQ(out, values) << width;
    }
}

TEST(ParquetEncoding, RleHybridRefusesShortOrImpossibleData) {
    std::vector<uint32_t> out(16);
    struct Case {
        std::string data;
        int width;
        size_t count;
    };
    // The last entry is an eleven-byte varint header, where 64 bits need at most ten bytes, so it
    // must be refused as overlong.
    const Case cases[] = {
        {bytes({0x06, 0x05}), 3, 4},   // runs end before the values asked for
        {bytes({0x03, 0x88}), 3, 8},   // bit-packed group cut short
        {bytes({0x06}), 8, 2},         // run value missing
        {bytes({0x06, 0x09}), 3, 3},   // run value wider than the width
        {bytes({0x02, 0x01}), 33, 1},  // width out of range
        {bytes({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}), 1, 1},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(decode_rle_hybrid(c.data, c.width, c.count, out.data()));
    }
}

TEST(ParquetEncoding, OldBitPackedLevelsAreMostSignificantBitFirst) {
    std::vector<uint32_t> out(10);
    // 0xA0 is 1010 0000 and 0x40 is 0100 0000, so the tenth value is the second-highest bit of the
    // second byte. Ten bits round up to two bytes, and the single byte in the last check is too
    // short.
    auto used = decode_bit_packed_msb(bytes({0xA0, 0x40}), 1, out.size(), out.data());
    ASSERT_TRUE(used);
    EXPECT_EQ(*used, 2u);
    EXPECT_EQ(out, (std::vector<uint32_t>{1, 0, 1, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_FALSE(decode_bit_packed_msb(bytes({0xA0}), 1, 10, out.data()));
}

TEST(ParquetEncoding, DeltaBinaryPackedRoundTripsWithWrappingDeltas) {
    // The empty list and the single value need no block, since the first value sits in the header.
    // In the last list the step from INT64_MIN to INT64_MAX wraps to -1 in 64 bits.
    const std::vector<std::vector<int64_t>> cases = {
        {},
        {42},
        {7, 5, 3, 1, 2, 3, 4, 5},
        // Deltas that do not fit 32 bits in a 32-bit column, as some writers produce.
        {4294967295LL, 0, 2147483648LL, 1, 4294967295LL},
        {INT64_MIN, INT64_MAX, 0, INT64_MIN, -1},
    };
    for (const auto& values : cases) {
        std::string data = encode_delta_binary_packed(values.data(), values.size());
        std::vector<uint64_t> out(values.size());
        auto used = decode_delta_binary_packed(data, values.size(), out.data());
        ASSERT_TRUE(used) << used.error().message();
        EXPECT_EQ(*used, data.size());
        for (size_t i = 0; i < values.size(); ++i) {
            EXPECT_EQ(static_cast<int64_t>(out[i]), values[i]) << i;
        }
    }
    // Many blocks.
    std::vector<int64_t> many(1000);
    for (size_t i = 0; i < many.size(); ++i) {
        // The square is made signed before the subtraction, so the first values are negative. The
        // steps grow as 2i + 1, so deltas within a miniblock differ and need real bit widths.
        many[i] = static_cast<int64_t>(i * i) - 5000;
    }
    std::string data = encode_delta_binary_packed(many.data(), many.size());
    std::vector<uint64_t> out(many.size());
    ASSERT_TRUE(decode_delta_binary_packed(data, many.size(), out.data()));
    // The last value is the sum of the first one and every delta, so it depends on all blocks.
    EXPECT_EQ(static_cast<int64_t>(out[999]), many[999]);
}

TEST(ParquetEncoding, DeltaBinaryPackedRefusesBadHeadersAndShortData) {
    std::vector<int64_t> values = {1, 2, 3, 100, 5};
    std::string good = encode_delta_binary_packed(values.data(), values.size());
    std::vector<uint64_t> out(8);
    EXPECT_FALSE(decode_delta_binary_packed(good, 4, out.data()));  // count differs from header
    // Cut anywhere in the header, the block header or the first values.
    for (size_t n = 0; n < 12; ++n) {
        EXPECT_FALSE(decode_delta_binary_packed(good.substr(0, n), 5, out.data())) << n;
    }
    // Block size not a multiple of 128; miniblock of 100 values; bit width 65.
    EXPECT_FALSE(decode_delta_binary_packed(bytes({0x40, 0x04, 0x01, 0x00}), 1, out.data()));
    // Block size 128 (0x80 0x01) cannot be divided evenly among three miniblocks.
    EXPECT_FALSE(decode_delta_binary_packed(bytes({0x80, 0x01, 0x03, 0x01, 0x00}), 1, out.data()));
    std::string wide = bytes({0x80, 0x01, 0x04, 0x02, 0x00, 0x00, 65, 0, 0, 0});
    // Enough bytes follow that the miniblock is not cut short, which leaves the width of 65 as the
    // reason for refusal.
    wide += std::string(600, '\0');
    EXPECT_FALSE(decode_delta_binary_packed(wide, 2, out.data()));
}

TEST(ParquetCodec, EveryCodecRoundTrips) {
    std::string input;
    for (int i = 0; i < 5000; ++i) {
        input += "row " + std::to_string(i % 97) + " Zoë;";
    }
    for (Codec codec :
         {Codec::Uncompressed, Codec::Snappy, Codec::Gzip, Codec::Brotli, Codec::Zstd, Codec::Lz4Raw, Codec::Lz4}) {
        for (const std::string& data : {input, std::string()}) {
            auto packed = compress(codec, data);
            ASSERT_TRUE(packed) << codec_name(codec);
            auto back = decompress(codec, *packed, data.size());
            ASSERT_TRUE(back) << codec_name(codec) << ": " << back.error().message();
            EXPECT_EQ(*back, data) << codec_name(codec);
            // Skipped for the empty page, where a size one smaller would wrap around to the
            // largest size_t.
            if (!data.empty()) {
                // A page whose claimed size is wrong is refused.
                EXPECT_FALSE(decompress(codec, *packed, data.size() + 1)) << codec_name(codec);
                EXPECT_FALSE(decompress(codec, *packed, data.size() - 1)) << codec_name(codec);
                EXPECT_FALSE(decompress(codec, packed->substr(0, packed->size() / 2), data.size()))
                    << codec_name(codec);
            }
        }
    }
}

TEST(ParquetCodec, OlderLz4ReadsRawBlocksAndLzoIsRefused) {
    std::string input(3000, 'q');
    auto raw = compress(Codec::Lz4Raw, input);
    ASSERT_TRUE(raw);
    // The block was packed as Lz4Raw and so lacks the Hadoop framing that compress writes for Lz4;
    // the older codec has to accept both forms.
    auto back = decompress(Codec::Lz4, *raw, input.size());
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, input);

    auto lzo = decompress(Codec::Lzo, "abc", 3);
    ASSERT_FALSE(lzo);
    EXPECT_NE(lzo.error().message().find("LZO codec is not supported"), std::string::npos);
    // A tiny input claiming a huge output is refused before anything that size is allocated.
    EXPECT_FALSE(decompress(Codec::Snappy, bytes({0x80, 0x80, 0x80, 0x80, 0x07}), 1u << 30));
    EXPECT_FALSE(decompress(Codec::Lz4Raw, "x", 1u << 30));
}

TEST(ParquetMetadata, FooterAndPageHeadersRoundTrip) {
    FileMetaData meta;
    meta.version = 1;
    SchemaElement root;
    root.name = "schema";
    root.num_children = 2;
    SchemaElement a;
    a.name = "a";
    a.type = PhysicalType::Int32;
    a.repetition = Repetition::Required;
    a.converted_type = static_cast<int32_t>(ConvertedType::Uint32);
    a.logical = LogicalType{LogicalType::Kind::Integer, 32, false};
    SchemaElement b;
    b.name = "b";
    b.type = PhysicalType::ByteArray;
    b.repetition = Repetition::Optional;
    b.logical.kind = LogicalType::Kind::String;
    meta.schema = {root, a, b};
    meta.num_rows = 3;
    RowGroup group;
    group.num_rows = 3;
    for (int i = 0; i < 2; ++i) {
        ColumnChunk c;
        ColumnMetaData m;
        m.type = i == 0 ? PhysicalType::Int32 : PhysicalType::ByteArray;
        m.encodings = {0, 3};
        m.path = {i == 0 ? "a" : "b"};
        m.codec = Codec::Snappy;
        m.num_values = 3;
        m.total_compressed_size = 100 + i;
        // The second chunk's offset is far beyond 32 bits, so a 64-bit field that lost its upper
        // half would show.
        m.data_page_offset = 4 + 1000000000000LL * i;
        c.meta_data = m;
        group.columns.push_back(c);
    }
    meta.row_groups = {group};
    // The second key has no value and must come back as absent, not as an empty string.
    meta.key_value_metadata = {{"ARROW:schema", "xyz"}, {"k", std::nullopt}};
    meta.created_by = "me";
    // Column orders are written but not read back, so decoding also has to step over that list.
    meta.type_defined_column_orders = 2;
    auto back = decode_file_metadata(encode_file_metadata(meta));
    ASSERT_TRUE(back) << back.error().message();
    ASSERT_EQ(back->schema.size(), 3u);
    EXPECT_EQ(back->schema[1].logical.kind, LogicalType::Kind::Integer);
    EXPECT_FALSE(back->schema[1].logical.is_signed);
    EXPECT_EQ(back->schema[2].repetition, Repetition::Optional);
    EXPECT_EQ(back->schema[2].logical.kind, LogicalType::Kind::String);
    EXPECT_EQ(back->row_groups[0].columns[1].meta_data->data_page_offset, 1000000000004LL);
    EXPECT_EQ(back->key_value_metadata[0].value, "xyz");
    EXPECT_FALSE(back->key_value_metadata[1].value);
    EXPECT_EQ(back->created_by, "me");

    PageHeader page;
    page.type = static_cast<int32_t>(PageType::DataPageV2);
    page.uncompressed_page_size = 10;
    page.compressed_page_size = 8;
    page.data_page_v2 = DataPageHeaderV2{5, 1, 5, 8, 2, 0, false};
    // The extra four bytes play the part of a page body: decoding must stop at the end of the
    // header and leave them out of `consumed`.
    std::string encoded = encode_page_header(page) + "tail";
    size_t consumed = 0;
    auto header = decode_page_header(encoded, consumed);
    ASSERT_TRUE(header);
    EXPECT_EQ(consumed, encoded.size() - 4);
    ASSERT_TRUE(header->data_page_v2);
    EXPECT_EQ(header->data_page_v2->encoding, 8);
    EXPECT_FALSE(header->data_page_v2->is_compressed);

    // Every truncation of the footer fails cleanly.
    std::string footer = encode_file_metadata(meta);
    // The encoded footer ends with its stop marker, so each shorter prefix lacks at least that and
    // cannot be complete.
    for (size_t n = 0; n < footer.size(); ++n) {
        EXPECT_FALSE(decode_file_metadata(footer.substr(0, n))) << n;
    }
}

}  // namespace
}  // namespace quillbrook::platform::parquet
