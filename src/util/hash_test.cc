// SHA-256 and HMAC-SHA256 against published vectors, and the pseudonym's normalisation.
#include "util/hash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillbrook::util::hash {
namespace {

// Tests the hash functions in two ways: against fixed expected digests, and against each other
// where two routes must agree, such as streaming and one call. Inputs cluster around the points
// where the code changes path: the padding limit, the 64-byte block, the longest key used unhashed
// and the digit count of a pseudonym. Results are compared as hex text, so hex is exercised by
// nearly everything here and also has a test of its own. This helper is the one-call route from
// text to hex.
std::string sha_hex(std::string_view text) {
    return hex(sha256(text));
}

TEST(Hash, Sha256PublishedVectors) {
    EXPECT_EQ(sha_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // This message is 56 bytes long, the shortest length whose padding spills into a second block.
    EXPECT_EQ(sha_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    // 112 bytes: one full block, then 48 bytes that still leave room for the padding.
    EXPECT_EQ(sha_hex("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrs"
                      "mnopqrstnopqrstu"),
              "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1");
    // A million bytes is exactly 15625 blocks, so nothing is left in buffer and the final block is
    // padding alone.
    EXPECT_EQ(sha_hex(std::string(1'000'000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// Messages around the padding boundaries (55, 56, 63, 64, 65 bytes) and fed in odd pieces must
// give the same digest as one call.
TEST(Hash, Sha256StreamingMatchesOneShot) {
    // Length 0 skips the feeding loop, so finish also runs on a hasher that was never updated.
    for (size_t length : {0, 1, 55, 56, 57, 63, 64, 65, 127, 128, 129, 1000}) {
        std::string message(length, 'x');
        for (size_t i = 0; i < length; ++i) {
            // Varying the letters makes lost or reordered bytes show up, which a run of one
            // character could hide.
            message[i] = static_cast<char>('a' + i % 26);
        }
        Sha256 hasher;
        // Since 7 does not divide 64, pieces straddle block ends: nine of them buffer 63 bytes,
        // and a full tenth gives 1 byte to that block and 6 to the next.
        for (size_t pos = 0; pos < length; pos += 7) {
            const std::string_view piece = std::string_view(message).substr(pos, 7);
            hasher.update(std::span(reinterpret_cast<const uint8_t*>(piece.data()), piece.size()));
        }
        EXPECT_EQ(hex(hasher.finish()), sha_hex(message)) << "length " << length;
    }
    // The loop compares the code only with itself, so these fixed digests catch an error that both
    // routes share.
    EXPECT_EQ(sha_hex(std::string(56, 'a')), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a");
    EXPECT_EQ(sha_hex(std::string(64, 'a')), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb");
}

TEST(Hash, HmacRfc4231Cases) {
    struct Case {
        std::string key;
        std::string data;
        std::string digest;  // case 5 is compared on its first 128 bits, as published
    };
    std::string key4;
    // Builds a 25-byte key of the values 0x01 to 0x19.
    for (char c = 1; c <= 25; ++c) {
        key4.push_back(c);
    }
    // The keys of 4 to 25 bytes take the zero-padding path; the two of 131 bytes exceed the block
    // and are hashed first.
    const Case cases[] = {
        {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {std::string(20, '\xaa'), std::string(50, '\xdd'),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {key4, std::string(50, '\xcd'), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {std::string(20, '\x0c'), "Test With Truncation", "a3b6167473100ee06e0c796c2955552b"},
        {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {std::string(131, '\xaa'),
         "This is a test using a larger than block-size key and a larger than block-size data. The key needs to "
         "be hashed before being used by the HMAC algorithm.",
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    };
    int number = 1;
    for (const auto& c : cases) {
        std::string got = hex(hmac_sha256(c.key, c.data));
        // Cutting to the expected length lets one check serve all cases: case 5 compares 32 hex
        // digits, the others the full 64.
        EXPECT_EQ(got.substr(0, c.digest.size()), c.digest) << "case " << number;
        ++number;
    }
}

// A 64-byte key is used as it is; a 65-byte key is hashed first (vectors from an independent
// implementation).
TEST(Hash, HmacKeyAtBlockSize) {
    // Holds the values 0 to 64, so the 64-byte key below is a prefix of the 65-byte one.
    std::vector<uint8_t> key;
    for (uint8_t i = 0; i < 65; ++i) {
        key.push_back(i);
    }
    std::string_view message = "msg";
    // Converted by hand because no overload mixes a byte key with a text message.
    auto bytes = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(message.data()), message.size());
    EXPECT_EQ(hex(hmac_sha256(std::span(key).first(64), bytes)),
              "a5347accf12c5c3edf87ddb44e5b3a1c6957591c7092e527c2e63a5e48f8ebc5");
    EXPECT_EQ(hex(hmac_sha256(key, bytes)), "0b4330970a8c3347598324cd9a56100c0c95ad46a30ae4de0011a39cc6c31dfe");
}

TEST(Hash, HexKeepsLeadingZeros) {
    // 0x00 and 0x0f would lose a digit if high zeros were dropped, and 0xa0 would if low ones
    // were.
    const std::vector<uint8_t> bytes{0x00, 0x0f, 0xa0, 0xff};
    EXPECT_EQ(hex(bytes), "000fa0ff");
    EXPECT_EQ(hex(std::span<const uint8_t>()), "");
}

TEST(Hash, PseudonymNormalisesTheIdentifier) {
    const std::string key = "0123456789abcdef";
    EXPECT_EQ(pseudonym(key, " Alice.Smith@Example.EDU ", 12), "s-51ecd8988b64");
    // Case and Unicode white space around the id do not matter.
    EXPECT_EQ(pseudonym(key, "alice.smith@example.edu", 12), "s-51ecd8988b64");
    // The no-break space and the em space take several bytes in UTF-8, so trimming has to work on
    // characters, not single bytes.
    EXPECT_EQ(pseudonym(key, "\u00a0\tALICE.SMITH@EXAMPLE.EDU\u2003\n", 12), "s-51ecd8988b64");
    // A different key gives a different name.
    EXPECT_NE(pseudonym("another key of 16", "alice.smith@example.edu", 12), "s-51ecd8988b64");
    // Full lower-casing: a final capital sigma becomes the final small sigma, and dotted capital
    // I becomes "i" followed by the combining dot.
    EXPECT_EQ(pseudonym(key, "ΟΔΟΣ", 12), pseudonym(key, "οδος", 12));
    // Pins the value itself, since the comparison above would still hold if both spellings were
    // lower-cased wrongly in the same way.
    EXPECT_EQ(pseudonym(key, "ΟΔΟΣ", 12), "s-b60e49c72e9e");
    EXPECT_EQ(pseudonym(key, "İstanbul", 12), "s-1aca078188ed");
}

TEST(Hash, PseudonymDigitCount) {
    const std::string key = "0123456789abcdef";
    // "alice" is already trimmed and lower-case, so its plain HMAC is what pseudonym computes
    // before cutting.
    std::string full = hex(hmac_sha256(key, "alice"));
    EXPECT_EQ(pseudonym(key, "alice", 0), "s-");
    EXPECT_EQ(pseudonym(key, "alice", 64), "s-" + full);
    // A request beyond the 64 available digits is capped, with no padding and no error.
    EXPECT_EQ(pseudonym(key, "alice", 500), "s-" + full);
}

}  // namespace
}  // namespace quillbrook::util::hash
