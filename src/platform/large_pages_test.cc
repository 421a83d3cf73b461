// Vectors in large pages: contents survive growth, copies, moves and swaps between vectors made
// before and after large blocks were turned on, and a large block starts at a large page.
#include "platform/large_pages.h"

#include <cstdint>
#include <numeric>

#include <gtest/gtest.h>

namespace quillbrook::platform::large_pages {
namespace {

TEST(LargePages, VectorsMadeBeforeAndAfterTheSwitchTradeTheirBlocks) {
    constexpr size_t kCount = 3 * kLargePage / sizeof(uint32_t) + 7;  // mapped, and not a whole page
    Vector<uint32_t> before(kCount);
    std::iota(before.begin(), before.end(), uint32_t{0});
    enable();
    Vector<uint32_t> after;
    for (uint32_t i = 0; i < kCount; ++i) {
        after.push_back(i * 3);
    }
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_EQ(reinterpret_cast<uintptr_t>(after.data()) % kLargePage, 0u);
#endif
    Vector<uint32_t> copy = before;
    std::swap(before, after);
    EXPECT_EQ(after, copy);
    copy = std::move(before);  // each block goes back as it was taken when the vectors die
    ASSERT_EQ(copy.size(), kCount);
    EXPECT_EQ(copy.back(), (kCount - 1) * 3);
    after.resize(10);
    after.shrink_to_fit();
    EXPECT_EQ(after.back(), 9u);
    Vector<double> small(10, 1.5);
    EXPECT_EQ(std::accumulate(small.begin(), small.end(), 0.0), 15.0);
}

}  // namespace
}  // namespace quillbrook::platform::large_pages
