// Reference values of the seeded generator: hash, first outputs, shuffle, bounded draws.
#include "util/rng.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace quillbrook::util::rng {
namespace {

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// Inverse of x ^ (x >> k).
uint64_t unxorshift(uint64_t y, int k) {
    uint64_t x = y;
    for (int i = 0; i < 64 / k + 1; ++i) {
        x = y ^ (x >> k);
    }
    return x;
}

// Multiplicative inverse of an odd number modulo 2^64 (Newton's iteration).
uint64_t inverse(uint64_t a) {
    uint64_t x = a;
    for (int i = 0; i < 6; ++i) {
        x *= 2 - a * x;
    }
    return x;
}

// The state whose next draw is exactly `out`: SplitMix64's mix is a bijection, run backwards.
uint64_t state_before(uint64_t out) {
    uint64_t z = unxorshift(out, 31);
    z *= inverse(0x94d049bb133111ebULL);
    z = unxorshift(z, 27);
    z *= inverse(0xbf58476d1ce4e5b9ULL);
    z = unxorshift(z, 30);
    return z - 0x9e3779b97f4a7c15ULL;
}

TEST(RngTest, Fnv1aReferenceValues) {
    EXPECT_EQ(fnv1a(std::string_view("")), 0xcbf29ce484222325ULL);
    EXPECT_EQ(fnv1a(std::string_view("abc")), 0xe71fa2190541574bULL);
    EXPECT_EQ(Rng::from_text("abc").state, 0xe71fa2190541574bULL);
    // Case and trailing space matter.
    EXPECT_NE(fnv1a(std::string_view("abc")), fnv1a(std::string_view("ABC")));
    EXPECT_NE(fnv1a(std::string_view("abc")), fnv1a(std::string_view("abc ")));
}

TEST(RngTest, FirstOutputs) {
    Rng r = Rng::from_text("abc");
    EXPECT_EQ(r.next_u64(), 0x29e32c04ec3f9c30ULL);
    EXPECT_EQ(r.next_u64(), 0x4977c9b011719f2dULL);
    EXPECT_EQ(r.next_u64(), 0x025033e36b223318ULL);
    EXPECT_EQ(Rng::from_seed(0).next_u64(), 0xe220a8397b1dcdafULL);
    // A copy continues the same sequence.
    Rng a = Rng::from_seed(42);
    a.next_u64();
    Rng b = a;
    EXPECT_EQ(a.next_u64(), b.next_u64());
}

TEST(RngTest, ShuffleReference) {
    std::vector<int> list = {0, 1, 2, 3, 4};
    Rng r = Rng::from_text("abc");
    r.shuffle(list);
    EXPECT_EQ(list, (std::vector<int>{3, 2, 0, 1, 4}));

    // Spans and arrays shuffle the same way as vectors.
    int raw[5] = {0, 1, 2, 3, 4};
    Rng::from_text("abc").shuffle(raw);
    EXPECT_EQ(std::vector<int>(raw, raw + 5), (std::vector<int>{3, 2, 0, 1, 4}));
}

TEST(RngTest, ShortListsDrawNothing) {
    for (size_t n : {0u, 1u}) {
        std::vector<std::string> list(n, "x");
        Rng r = Rng::from_seed(7);
        r.shuffle(list);
        EXPECT_EQ(r.state, 7u) << n;
    }
    // A list of length L consumes L-1 bounded draws (no rejection happens for these seeds).
    std::vector<int> five = {0, 1, 2, 3, 4};
    Rng r = Rng::from_seed(7);
    r.shuffle(five);
    Rng expect = Rng::from_seed(7);
    for (int i = 0; i < 4; ++i) {
        expect.next_u64();
    }
    EXPECT_EQ(r.state, expect.state);
}

TEST(RngTest, InverseHelperFindsTheState) {
    Rng r{state_before(0x29e32c04ec3f9c30ULL)};
    EXPECT_EQ(r.state, 0xe71fa2190541574bULL);
}

TEST(RngTest, BelowRejectsBiasedDraws) {
    struct Case {
        uint64_t bound;
        uint64_t first_draw;
        bool rejected;
    };
    const Case cases[] = {
        {1, kMax, true},                              // zone 2^64-1: only the top value is redrawn
        {1, kMax - 1, false},  {3, kMax, true},       // (2^64-1) mod 3 == 0: still only the top value
        {3, kMax - 1, false},  {10, kMax - 5, true},  // bound 10 rejects the six values from 2^64-6 up
        {10, kMax - 6, false}, {10, kMax, true},
    };
    for (const Case& c : cases) {
        Rng r{state_before(c.first_draw)};
        Rng twin = r;
        uint64_t got = r.below(c.bound);
        uint64_t first = twin.next_u64();
        ASSERT_EQ(first, c.first_draw);
        if (c.rejected) {
            EXPECT_EQ(got, twin.next_u64() % c.bound) << c.bound << " " << c.first_draw;
            EXPECT_EQ(r.state, twin.state);
        } else {
            EXPECT_EQ(got, first % c.bound) << c.bound << " " << c.first_draw;
        }
    }
    EXPECT_EQ(Rng::from_seed(5).below(0), 0u);
}

TEST(RngTest, FractionUsesTop53Bits) {
    Rng r = Rng::from_text("abc");
    double f = r.next_f64();
    EXPECT_EQ(f, static_cast<double>(0x29e32c04ec3f9c30ULL >> 11) / 9007199254740992.0);
    Rng top{state_before(kMax)};
    double g = top.next_f64();
    EXPECT_LT(g, 1.0);
    EXPECT_EQ(Rng{state_before(0)}.next_f64(), 0.0);
}

}  // namespace
}  // namespace quillbrook::util::rng
