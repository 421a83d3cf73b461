// Test data shared by the analysis tests: the LSAT-6 and LSAT-7 response patterns of Bock and
// Lieberman (1970), 1000 examinees by 5 dichotomous items each, given as the count of examinees per
// pattern of right (1) and wrong (0) answers. Published figures computed from these tables serve as
// independent expected values.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace quillbrook::testing::lsat {

constexpr size_t kItems = 5;

struct Pattern {
    std::array<uint8_t, kItems> answers;  // item 1 first; 1 right, 0 wrong
    uint32_t count;
};

// LSAT section 6: p-values 0.924, 0.709, 0.553, 0.763, 0.870.
inline constexpr std::array<Pattern, 32> kLsat6 = {{
    {{0, 0, 0, 0, 0}, 3},  {{0, 0, 0, 0, 1}, 6},   {{0, 0, 0, 1, 0}, 2},   {{0, 0, 0, 1, 1}, 11}, {{0, 0, 1, 0, 0}, 1},
    {{0, 0, 1, 0, 1}, 1},  {{0, 0, 1, 1, 0}, 3},   {{0, 0, 1, 1, 1}, 4},   {{0, 1, 0, 0, 0}, 1},  {{0, 1, 0, 0, 1}, 8},
    {{0, 1, 0, 1, 0}, 0},  {{0, 1, 0, 1, 1}, 16},  {{0, 1, 1, 0, 0}, 0},   {{0, 1, 1, 0, 1}, 3},  {{0, 1, 1, 1, 0}, 2},
    {{0, 1, 1, 1, 1}, 15}, {{1, 0, 0, 0, 0}, 10},  {{1, 0, 0, 0, 1}, 29},  {{1, 0, 0, 1, 0}, 14}, {{1, 0, 0, 1, 1}, 81},
    {{1, 0, 1, 0, 0}, 3},  {{1, 0, 1, 0, 1}, 28},  {{1, 0, 1, 1, 0}, 15},  {{1, 0, 1, 1, 1}, 80}, {{1, 1, 0, 0, 0}, 16},
    {{1, 1, 0, 0, 1}, 56}, {{1, 1, 0, 1, 0}, 21},  {{1, 1, 0, 1, 1}, 173}, {{1, 1, 1, 0, 0}, 11}, {{1, 1, 1, 0, 1}, 61},
    {{1, 1, 1, 1, 0}, 28}, {{1, 1, 1, 1, 1}, 298},
}};

// LSAT section 7: p-values 0.828, 0.658, 0.772, 0.606, 0.843.
inline constexpr std::array<Pattern, 32> kLsat7 = {{
    {{0, 0, 0, 0, 0}, 12}, {{0, 0, 0, 0, 1}, 19},  {{0, 0, 0, 1, 0}, 1},  {{0, 0, 0, 1, 1}, 7},  {{0, 0, 1, 0, 0}, 3},
    {{0, 0, 1, 0, 1}, 19}, {{0, 0, 1, 1, 0}, 3},   {{0, 0, 1, 1, 1}, 17}, {{0, 1, 0, 0, 0}, 10}, {{0, 1, 0, 0, 1}, 5},
    {{0, 1, 0, 1, 0}, 3},  {{0, 1, 0, 1, 1}, 7},   {{0, 1, 1, 0, 0}, 7},  {{0, 1, 1, 0, 1}, 23}, {{0, 1, 1, 1, 0}, 8},
    {{0, 1, 1, 1, 1}, 28}, {{1, 0, 0, 0, 0}, 7},   {{1, 0, 0, 0, 1}, 39}, {{1, 0, 0, 1, 0}, 11}, {{1, 0, 0, 1, 1}, 34},
    {{1, 0, 1, 0, 0}, 14}, {{1, 0, 1, 0, 1}, 51},  {{1, 0, 1, 1, 0}, 15}, {{1, 0, 1, 1, 1}, 90}, {{1, 1, 0, 0, 0}, 6},
    {{1, 1, 0, 0, 1}, 25}, {{1, 1, 0, 1, 0}, 7},   {{1, 1, 0, 1, 1}, 35}, {{1, 1, 1, 0, 0}, 18}, {{1, 1, 1, 0, 1}, 136},
    {{1, 1, 1, 1, 0}, 32}, {{1, 1, 1, 1, 1}, 308},
}};

// One row per examinee, patterns in table order, each repeated by its count.
inline std::vector<std::array<uint8_t, kItems>> expand(std::span<const Pattern> patterns) {
    std::vector<std::array<uint8_t, kItems>> rows;
    for (const Pattern& pattern : patterns) {
        rows.insert(rows.end(), pattern.count, pattern.answers);
    }
    return rows;
}

}  // namespace quillbrook::testing::lsat
