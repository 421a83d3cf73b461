// Reading archives of other programs: stored and deflated entries, comments after the end record,
// and every kind of damage ending in an error rather than a read past the bytes.
#include <zlib.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "util/zipfile.h"

namespace quillbrook::util::zipfile {
namespace {

void put16(std::string& out, uint32_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void put32(std::string& out, uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

std::string deflate_raw(std::string_view text) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&stream, text.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// An entry as another program writes it: its method, the bytes it stores and what its headers say.
struct Raw {
    std::string name;
    uint16_t method = 8;
    std::string data;
    uint32_t crc = 0;
    uint32_t size = 0;
    uint16_t flags = 0;
};

Raw deflated(std::string name, std::string_view text) {
    return {
        std::move(name), 8, deflate_raw(text),
        static_cast<uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size()))),
        static_cast<uint32_t>(text.size())};
}

// The archive of the entries, its central directory listing them in the order of `listed` (every
// entry once, in order, when empty).
std::string archive(const std::vector<Raw>& entries, std::string_view comment = "", std::vector<size_t> listed = {}) {
    if (listed.empty()) {
        for (size_t i = 0; i < entries.size(); ++i) {
            listed.push_back(i);
        }
    }
    std::string out;
    std::vector<uint32_t> offsets;
    for (const Raw& e : entries) {
        offsets.push_back(static_cast<uint32_t>(out.size()));
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, e.flags);
        put16(out, e.method);
        put32(out, 0);
        put32(out, e.crc);
        put32(out, static_cast<uint32_t>(e.data.size()));
        put32(out, e.size);
        put16(out, static_cast<uint32_t>(e.name.size()));
        put16(out, 4);  // an extra field, which the reader steps over
        out += e.name;
        out += "xxxx";
        out += e.data;
    }
    const size_t directory = out.size();
    for (const size_t i : listed) {
        const Raw& e = entries[i];
        put32(out, 0x02014b50);
        put16(out, 20);
        put16(out, 20);
        put16(out, e.flags);
        put16(out, e.method);
        put32(out, 0);
        put32(out, e.crc);
        put32(out, static_cast<uint32_t>(e.data.size()));
        put32(out, e.size);
        put16(out, static_cast<uint32_t>(e.name.size()));
        put16(out, 0);
        put16(out, 0);
        put16(out, 0);
        put16(out, 0);
        put32(out, 0);
        put32(out, offsets[i]);
        out += e.name;
    }
    const size_t directory_size = out.size() - directory;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<uint32_t>(listed.size()));
    put16(out, static_cast<uint32_t>(listed.size()));
    put32(out, static_cast<uint32_t>(directory_size));
    put32(out, static_cast<uint32_t>(directory));
    put16(out, static_cast<uint32_t>(comment.size()));
    out += comment;
    return out;
}

std::string read_one(const std::string& zip, size_t index = 0, uint64_t limit = 1 << 20) {
    auto entries = list(zip);
    if (!entries) {
        return "list: " + entries.error().message();
    }
    std::string inflated;
    auto bytes = view(zip, entries->at(index), limit, inflated);
    return bytes ? std::string(*bytes) : "extract: " + bytes.error().message();
}

TEST(ZipRead, StoredAndDeflatedEntries) {
    const std::string text = "SID,Score\n" + std::string(500, 'x') + "\n";
    ZipBuilder ours;
    ASSERT_TRUE(ours.add_text("dir/1.csv", text));
    ASSERT_TRUE(ours.add_text("2.csv", ""));
    const std::string stored = std::move(ours).finish();
    auto listed = list(stored);
    ASSERT_TRUE(listed.has_value());
    ASSERT_EQ(listed->size(), 2u);
    EXPECT_EQ((*listed)[0].name, "dir/1.csv");
    EXPECT_EQ(read_one(stored), text);
    EXPECT_EQ(read_one(stored, 1), "");

    const std::string zip = archive({deflated("a.csv", text), deflated("empty.csv", "")}, "a comment");
    EXPECT_EQ(read_one(zip), text);
    EXPECT_EQ(read_one(zip, 1), "");

    // A view gives the same bytes: a stored entry's inside the archive, a deflated one's inflated.
    std::string inflated;
    auto in_place = view(stored, (*listed)[0], 1 << 20, inflated);
    ASSERT_TRUE(in_place.has_value());
    EXPECT_EQ(*in_place, text);
    EXPECT_TRUE(in_place->data() >= stored.data() &&
                in_place->data() + in_place->size() <= stored.data() + stored.size());
    EXPECT_TRUE(inflated.empty());
    auto deflated_entries = list(zip);
    ASSERT_TRUE(deflated_entries.has_value());
    auto unpacked = view(zip, deflated_entries->at(0), 1 << 20, inflated);
    ASSERT_TRUE(unpacked.has_value());
    EXPECT_EQ(*unpacked, text);
    EXPECT_EQ(unpacked->data(), inflated.data());
    EXPECT_FALSE(view(zip, deflated_entries->at(0), 10, inflated).has_value());  // over the limit
}

TEST(ZipRead, DamageIsAnError) {
    const std::string text = "hello, hello, hello";
    Raw good = deflated("a.csv", text);
    Raw crc = good;
    crc.crc ^= 1;
    Raw longer = good;
    longer.size -= 1;  // the data inflates to more than declared
    Raw shorter = good;
    shorter.size += 1;
    Raw locked = good;
    locked.flags = 1;
    Raw method = good;
    method.method = 12;
    Raw stored_size{"s.csv", 0, "abc", 0, 4};
    struct Case {
        std::string zip;
        std::string error;
    };
    std::string cut = archive({good});
    cut.erase(10, 30);  // the local header and data shifted under the directory
    std::string zip64 = archive({good});
    zip64[zip64.size() - 12] = '\xFF';  // directory size 0xFFFFFFFF
    zip64[zip64.size() - 11] = '\xFF';
    zip64[zip64.size() - 10] = '\xFF';
    zip64[zip64.size() - 9] = '\xFF';
    const Case cases[] = {
        {"", "list: it is not a zip archive (no end of central directory record)"},
        {"PK\x03\x04 and nothing more", "list: it is not a zip archive (no end of central directory record)"},
        {archive({good}) + "trailing", "list: it is not a zip archive (no end of central directory record)"},
        {zip64, "list: ZIP64 archives are not supported"},
        {archive({crc}), "extract: the data of entry a.csv does not match its checksum"},
        {archive({longer}), "extract: the data of entry a.csv is damaged"},
        {archive({shorter}), "extract: the data of entry a.csv is damaged"},
        {archive({locked}), "list: entry a.csv is encrypted"},
        {archive({method}),
         "extract: entry a.csv uses compression method 12; only stored and deflated entries can be read"},
        {archive({stored_size}), "extract: the data of entry s.csv is damaged"},
        {cut, "list: the central directory runs past the end record"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read_one(c.zip), c.error) << c.error;
    }
    EXPECT_EQ(read_one(archive({good}), 0, 5), "extract: entry a.csv is larger than 5 bytes");
    // A directory entry whose local header lies past the bytes.
    std::string far = archive({good});
    far[far.size() - 22 - 5 - 1] = '\x7F';  // the high byte of the entry's local header offset
    EXPECT_EQ(read_one(far), "extract: the local header of entry a.csv is damaged");
}

// Entries that share bytes are refused as unzip and Python's zipfile refuse them: one stored entry
// listed three times would otherwise read as three files.
TEST(ZipRead, OverlappingEntriesAreRefused) {
    const Raw one{"1.csv", 0, "SID,Score\n", 0, 10};
    Raw checked = one;
    checked.crc = static_cast<uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(one.data.data()), 10));
    const Raw two = deflated("2.csv", "SID,Score\n");
    EXPECT_EQ(read_one(archive({checked}, "", {0, 0, 0})),
              "list: entries 1.csv and 1.csv overlap one another in the archive");
    // An entry's data said to run on into the next entry's header.
    std::string longer = archive({checked, two});
    const size_t first_central = longer.find("PK\x01\x02");
    longer[first_central + 20] = 40;  // the first entry's compressed size
    EXPECT_EQ(read_one(longer), "list: entries 1.csv and 2.csv overlap one another in the archive");
    std::string into_directory = archive({checked});
    into_directory[into_directory.find("PK\x01\x02") + 20] = 12;
    EXPECT_EQ(read_one(into_directory), "list: entry 1.csv overlaps the central directory");
    EXPECT_EQ(read_one(archive({checked, two}), 1), "SID,Score\n");
}

// A few bytes that declare a large entry take memory for what they inflate to, not for the size
// they declare, and fail as damaged data.
TEST(ZipRead, DeclaredSizeIsNotAllocated) {
    Raw huge = deflated("a.csv", "SID,Score\n");
    huge.size = 256u << 20;
    const std::string zip = archive({huge});
    auto entries = list(zip);
    ASSERT_TRUE(entries.has_value());
    std::string inflated;
    auto bytes = view(zip, entries->at(0), 1u << 30, inflated);
    ASSERT_FALSE(bytes.has_value());
    EXPECT_EQ(bytes.error().message(), "the data of entry a.csv is damaged");
    EXPECT_LT(inflated.capacity(), 1u << 20);
    // An entry larger than the first piece of the buffer still inflates whole.
    std::string text;
    for (int i = 0; i < 40000; ++i) {
        text += std::to_string(i * 7919 % 100003) + ",";
    }
    EXPECT_EQ(read_one(archive({deflated("big.csv", text)}), 0, 1 << 22), text);
}

}  // namespace
}  // namespace quillbrook::util::zipfile
