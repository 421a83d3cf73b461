// Classical statistics of the LSAT-6 and LSAT-7 data against values computed independently with R's
// psych package (alpha: raw_alpha and the items' r.drop).
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "analysis/classical.h"
#include "data/responses.h"
#include "testing/lsat.h"
#include "testing/responses.h"

namespace quillbrook::analysis::classical {
namespace {

using testing::lsat::kItems;

// Each examinee answers A (right) or B (wrong) to every item.
data::responses::ResponseSet responses_from(std::span<const testing::lsat::Pattern> patterns) {
    data::responses::ResponseSet set;
    const auto rows = testing::lsat::expand(patterns);
    for (size_t row = 0; row < rows.size(); ++row) {
        for (size_t item = 0; item < kItems; ++item) {
            data::responses::Response response;
            // Four digits keep the 1000 keys distinct and give them the same order as text that
            // they have as rows, from s0000 to s0999.
            response.student_key = fmt::format("s{:04}", row);
            // Question numbers start at 1 and follow the pattern's columns, so analysis.items[i]
            // in the test is the question of column i.
            response.item_number = static_cast<uint32_t>(item + 1);
            const bool right = rows[row][item] == 1;
            response.selected = {right ? "A" : "B"};
            response.correct = right;
            response.credit = right ? 1.0 : 0.0;
            set.responses.push_back(std::move(response));
        }
    }
    return set;
}

// The proportions are whole thousandths of 1000 examinees, so they are compared to 1e-12. The
// coefficients are listed to twelve decimals and come out of sums and square roots, so they get
// the wider 1e-9.
TEST(ClassicalLsat, AgreesWithPsych) {
    struct Case {
        const char* name;
        std::span<const testing::lsat::Pattern> patterns;
        double alpha;
        std::array<double, kItems> p;
        std::array<double, kItems> r_drop;
    };
    const Case cases[] = {
        {"LSAT-6",
         testing::lsat::kLsat6,
         0.294997192216,
         {0.924, 0.709, 0.553, 0.763, 0.870},
         {0.112832688922, 0.153178120117, 0.172778943291, 0.144428095247, 0.121596402547}},
        {"LSAT-7",
         testing::lsat::kLsat7,
         0.453408735387,
         {0.828, 0.658, 0.772, 0.606, 0.843},
         {0.245731649926, 0.246673576712, 0.313179253380, 0.222751254071, 0.174786300909}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With neither record nor catalog the key is inferred from the full-credit answers. That
        // makes A the key, which the look-up of option A below relies on.
        const Analysis analysis =
            analyze(testing::responses::table_of(responses_from(c.patterns)), ClassicalOptions{}, nullptr, nullptr);
        EXPECT_TRUE(analysis.notes.empty());
        ASSERT_TRUE(analysis.reliability.kr20);
        // For questions scored 0 or 1, p(1-p) is the item's variance, so KR-20 and raw alpha are
        // the same number.
        EXPECT_NEAR(*analysis.reliability.kr20, c.alpha, 1e-9);
        EXPECT_EQ(analysis.reliability.examinees, 1000u);
        ASSERT_EQ(analysis.items.size(), kItems);
        for (size_t i = 0; i < kItems; ++i) {
            const ItemAnalysis& item = analysis.items[i];
            EXPECT_NEAR(item.p_value, c.p[i], 1e-12);
            ASSERT_TRUE(item.point_biserial);
            // The reference r.drop leaves the item out of the total it is correlated with, so
            // agreement shows that the point-biserial is taken against the rest score.
            EXPECT_NEAR(*item.point_biserial, c.r_drop[i], 1e-9) << "item " << item.number;
            // Choosing the key is being right, so the key option correlates alike.
            EXPECT_NEAR(*item.options.at("A").point_biserial, c.r_drop[i], 1e-9);
            ASSERT_TRUE(item.discrimination_index);
        }
    }
}

}  // namespace
}  // namespace quillbrook::analysis::classical
