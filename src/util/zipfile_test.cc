// The stored ZIP writer: exact bytes of small archives, name normalisation, offsets in the central
// directory, determinism, the format's limits, and writing into a missing directory.
#include "util/zipfile.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <string>

#include "platform/file.h"

namespace quillbrook::util::zipfile {
namespace {

namespace fs = std::filesystem;

// Reads two bytes low byte first, the order ZIP uses for its numbers, so the bytes 21 00 give
// 0x0021. The cast through uint8_t matters where char is signed: a byte such as 0xc2 would
// otherwise widen to a negative value and spoil the upper bits. The caller must make sure that at
// + 1 is inside the string.
uint32_t u16(const std::string& bytes, size_t at) {
    return static_cast<uint8_t>(bytes[at]) | static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8;
}

// Low half first again, so the signature bytes "PK\x03\x04" read as 0x04034b50. u16 returns
// uint32_t, which keeps the shift by 16 in unsigned arithmetic.
uint32_t u32(const std::string& bytes, size_t at) {
    return u16(bytes, at) | u16(bytes, at + 2) << 16;
}

// Adds the files in list order and returns the finished bytes. A refused entry is reported with
// its name but doesn't stop the build, because gtest's ASSERT macros can't be used in a function
// that returns a value.
std::string build(std::initializer_list<std::pair<std::string_view, std::string_view>> files) {
    ZipBuilder zip;
    for (auto [name, text] : files) {
        EXPECT_TRUE(zip.add_text(name, text).has_value()) << name;
    }
    // finish() is called on an rvalue, so the builder is given up here and must not be used again.
    return std::move(zip).finish();
}

// The end record's fields, read from the last 22 bytes.
struct End {
    // Keep this order: end_record fills the struct by position, in the order the fields have in
    // the record.
    uint32_t entries_here, entries_total, directory_size, directory_offset, comment;
};
// Finds the record by counting 22 bytes back from the end, which holds only for an archive without
// a trailing comment; the signature check catches other cases. The string must have at least 22
// bytes, or the subtraction wraps. Offsets 4 and 6 are the disk numbers, zero for a single-file
// archive.
End end_record(const std::string& zip) {
    size_t at = zip.size() - 22;
    EXPECT_EQ(u32(zip, at), 0x06054b50u);
    EXPECT_EQ(u16(zip, at + 4), 0u);
    EXPECT_EQ(u16(zip, at + 6), 0u);
    return {u16(zip, at + 8), u16(zip, at + 10), u32(zip, at + 12), u32(zip, at + 16), u16(zip, at + 20)};
}

TEST(ZipFile, EmptyArchiveIsTheEndRecordAlone) {
    std::string zip = build({});
    ASSERT_EQ(zip.size(), 22u);
    End end = end_record(zip);
    EXPECT_EQ(end.entries_here, 0u);
    EXPECT_EQ(end.entries_total, 0u);
    EXPECT_EQ(end.directory_size, 0u);
    EXPECT_EQ(end.directory_offset, 0u);
}

// Every byte of a one-entry archive, field by field.
TEST(ZipFile, OneEntryArchiveByteForByte) {
    std::string zip = build({{"a.txt", "abc"}});
    // The lengths are passed explicitly because the pieces contain zero bytes, at which a plain C
    // string would end. After the signature come version 20, flags, method 0 (stored), time and
    // date; the date 0x0021 is 1 January 1980, the first day the DOS format can hold.
    const std::string local = std::string("PK\x03\x04", 4) +
                              std::string(
                                  "\x14\x00"
                                  "\x00\x00"
                                  "\x00\x00"
                                  "\x00\x00"
                                  "\x21\x00",
                                  10) +
                              std::string("\xc2\x41\x24\x35", 4) +  // CRC-32 of "abc"
                              std::string(
                                  "\x03\x00\x00\x00"
                                  "\x03\x00\x00\x00"
                                  "\x05\x00"
                                  "\x00\x00",
                                  12) +
                              "a.txt" + "abc";
    // Differs from the local header in starting with a second version field, the maker's, and in
    // ending with comment length, disk number, attributes and the local header's offset, here 0 as
    // the entry comes first.
    const std::string central = std::string("PK\x01\x02", 4) +
                                std::string(
                                    "\x14\x00"
                                    "\x14\x00"
                                    "\x00\x00"
                                    "\x00\x00"
                                    "\x00\x00"
                                    "\x21\x00",
                                    12) +
                                std::string("\xc2\x41\x24\x35", 4) +
                                std::string(
                                    "\x03\x00\x00\x00"
                                    "\x03\x00\x00\x00"
                                    "\x05\x00"
                                    "\x00\x00"
                                    "\x00\x00"
                                    "\x00\x00"
                                    "\x00\x00"
                                    "\x00\x00\x00\x00"
                                    "\x00\x00\x00\x00",
                                    26) +
                                "a.txt";
    // 0x33 is 51, the size of the central directory, and 0x26 is 38, its offset, which equals the
    // length of the local part.
    const std::string end = std::string("PK\x05\x06", 4) + std::string(
                                                               "\x00\x00"
                                                               "\x00\x00"
                                                               "\x01\x00"
                                                               "\x01\x00"
                                                               "\x33\x00\x00\x00"
                                                               "\x26\x00\x00\x00"
                                                               "\x00\x00",
                                                               18);
    // Checks the hand-written pieces before they are compared: 30 + 5 + 3 = 38 for the local part
    // and 46 + 5 = 51 for the central one. With the 22 bytes of the end record that makes 111.
    ASSERT_EQ(local.size(), 38u);
    ASSERT_EQ(central.size(), 51u);
    EXPECT_EQ(zip, local + central + end);
    EXPECT_EQ(zip.size(), 111u);
}

TEST(ZipFile, BackslashesBecomeSlashesInBothHeaders) {
    std::string zip = build({{"dir\\file.xml", "x"}});
    // The name follows the fixed part of its header, which is 30 bytes long in the local header
    // and 46 in the central one.
    EXPECT_EQ(zip.substr(30, 12), "dir/file.xml");
    size_t central = end_record(zip).directory_offset;
    EXPECT_EQ(zip.substr(central + 46, 12), "dir/file.xml");
    EXPECT_EQ(zip.find('\\'), std::string::npos);
}

// Without the UTF-8 flag (bit 11) readers decode a name as code page 437; with it, and made on NTFS
// rather than MS-DOS (whose names unzip converts regardless), they list the name the manifest
// names. ASCII names keep flags 0 in both headers and MS-DOS as their maker.
TEST(ZipFile, NamesBeyondAsciiCarryTheUtf8Flag) {
    const std::string name = "web_resources/images/Gr\u00f6\u00dfe.png";
    std::string zip = build({{name, "png"}, {"a.txt", "abc"}});
    // Start of the second local header: 30 fixed bytes, the name and the 3 bytes of "png".
    // name.size() counts bytes, as the offsets need, so each of the two non-ASCII letters counts
    // as two in UTF-8.
    const size_t second = 30 + name.size() + 3;
    EXPECT_EQ(u16(zip, 6), 0x0800u);
    EXPECT_EQ(u16(zip, second + 6), 0u);
    size_t central = end_record(zip).directory_offset;
    EXPECT_EQ(u16(zip, central + 8), 0x0800u);
    // The low byte 0x14 is version 20 and the high byte 0x0B is 11, the number for NTFS. The ASCII
    // entry below has plain 20, whose high byte 0 means MS-DOS.
    EXPECT_EQ(u16(zip, central + 4), 0x0B14u);
    EXPECT_EQ(u16(zip, central + 46 + name.size() + 8), 0u);
    EXPECT_EQ(u16(zip, central + 46 + name.size() + 4), 20u);
    auto listed = list(zip);
    ASSERT_TRUE(listed.has_value()) << listed.error().message();
    EXPECT_EQ(listed->at(0).name, name);
}

TEST(ZipFile, EmptyTextHasCrcAndSizesZero) {
    std::string zip = build({{"e", ""}});
    // Offsets 14, 18 and 22 hold the CRC, the stored size and the original size. The CRC-32 of no
    // bytes is 0.
    EXPECT_EQ(u32(zip, 14), 0u);
    EXPECT_EQ(u32(zip, 18), 0u);
    EXPECT_EQ(u32(zip, 22), 0u);
}

// The central directory lists entries in the order added, each pointing at its own local header;
// a repeated name is stored twice.
TEST(ZipFile, CentralDirectoryFollowsAddOrderWithOwnOffsets) {
    std::string zip = build({{"imsmanifest.xml", "<m/>"}, {"quiz.xml", "<q/>\n"}, {"quiz.xml", ""}});
    End end = end_record(zip);
    EXPECT_EQ(end.entries_here, 3u);
    EXPECT_EQ(end.entries_total, 3u);
    // Each term is header, name and text: 49 + 43 + 38 = 130. The directory adds 61 + 2 * 54 =
    // 169, and the end record brings the whole to 321 bytes.
    EXPECT_EQ(end.directory_offset, (30u + 15 + 4) + (30u + 8 + 5) + (30u + 8));
    EXPECT_EQ(end.directory_size, (46u + 15) * 1 + (46u + 8) * 2);
    EXPECT_EQ(end.directory_offset + end.directory_size + 22, zip.size());

    size_t at = end.directory_offset;
    // Expected local offsets are running sums of the sizes above: 0, then 49, then 49 + 43 = 92.
    for (auto [name, offset] :
         {std::pair<std::string, uint32_t>{"imsmanifest.xml", 0}, {"quiz.xml", 49}, {"quiz.xml", 92}}) {
        ASSERT_EQ(u32(zip, at), 0x02014b50u);
        uint32_t name_length = u16(zip, at + 28);
        EXPECT_EQ(zip.substr(at + 46, name_length), name);
        EXPECT_EQ(u32(zip, at + 42), offset);
        EXPECT_EQ(u32(zip, offset), 0x04034b50u);
        EXPECT_EQ(zip.substr(offset + 30, name_length), name);
        EXPECT_EQ(u32(zip, at + 16), u32(zip, offset + 14)) << "same CRC in both headers";
        // An entry is its 46 fixed bytes plus the name, with no extra field or comment. If either
        // were written, the signature check of the next round would fail.
        at += 46 + name_length;
    }
}

TEST(ZipFile, SameInputsSameBytesAndOrderMatters) {
    std::string first = build({{"a", "one"}, {"b", "two"}});
    EXPECT_EQ(build({{"a", "one"}, {"b", "two"}}), first);
    std::string swapped = build({{"b", "two"}, {"a", "one"}});
    EXPECT_NE(swapped, first);
    EXPECT_EQ(swapped.substr(30, 1), "b");
    EXPECT_EQ(swapped.substr(end_record(swapped).directory_offset + 46, 1), "b");
}

TEST(ZipFile, RefusesWhatTheFormatCannotRecord) {
    ZipBuilder zip;
    // The limit itself is accepted and one byte more is refused. Both headers store the name
    // length in 16 bits.
    EXPECT_TRUE(zip.add_text(std::string(max_name_bytes, 'n'), "").has_value());
    auto long_name = zip.add_text(std::string(max_name_bytes + 1, 'n'), "");
    ASSERT_FALSE(long_name.has_value());
    EXPECT_TRUE(long_name.error().is<Error::Other>());
    EXPECT_EQ(zip.entries.size(), 1u) << "a refused entry leaves the builder unchanged";

    ZipBuilder many;
    // Empty names and texts keep this large archive down to its headers, and repeated names are
    // allowed. ASSERT ends the test at the first refusal instead of reporting thousands.
    for (uint64_t i = 0; i < max_entries; ++i) {
        ASSERT_TRUE(many.add_text("", "").has_value());
    }
    size_t size = many.bytes.size();
    auto one_more = many.add_text("last", "");
    ASSERT_FALSE(one_more.has_value());
    EXPECT_EQ(one_more.error().message(),
              "cannot add `last` to a zip archive: it already holds 65535 entries, the most it can");
    // A refused entry must not leave a partial local header in the buffer, as later offsets would
    // count it.
    EXPECT_EQ(many.bytes.size(), size);
    std::string archive = std::move(many).finish();
    // 65535 is the largest value the 16-bit count can hold, so the full archive still records it
    // without wrapping.
    EXPECT_EQ(end_record(archive).entries_total, 65535u);
}

TEST(ZipFile, WriteToCreatesTheMissingDirectory) {
    std::string pattern = (fs::temp_directory_path() / "qb-zip-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so from here on pattern is the path of the new
    // directory.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    fs::path target = fs::path(pattern) / "build" / "deep" / "q.zip";
    ZipBuilder zip;
    ASSERT_TRUE(zip.add_text("a.txt", "abc").has_value());
    ASSERT_TRUE(std::move(zip).write_to(target).has_value());
    auto written = platform::file::read(target);
    ASSERT_TRUE(written.has_value());
    // The file must hold the same bytes that finish() returns for the same entries.
    EXPECT_EQ(*written, build({{"a.txt", "abc"}}));
    // The error_code overload keeps a failed cleanup from throwing.
    std::error_code ignored;
    fs::remove_all(pattern, ignored);
}

}  // namespace
}  // namespace quillbrook::util::zipfile
