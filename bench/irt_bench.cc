// Benchmark of the IRT fit: a simulated 2PL administration of 10,000 students by 50 questions
// (fixed seed) written to a Parquet response store, then fitted with the 2PL (the store read into
// the compact table and the grid included), the 3PL and the Rasch model, each timed once with a plain clock.
//
// When QB_BENCH_OUT names a directory, the program leaves there the 0/1 answer matrix and its
// timings (irt_bench.csv, irt_bench.json) for bench/irt_peers.mjs, which times the conditional
// Rasch fits of R's psychotools and eRm on the same matrix and prints the ratios.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "analysis/grid.h"
#include "analysis/irt.h"
#include "data/responses.h"
#include "data/store.h"
#include "testing/responses.h"
#include "util/rng.h"

namespace {

namespace irt = quillbrook::analysis::irt;
namespace fs = std::filesystem;
using quillbrook::data::responses::Response;
using quillbrook::data::responses::ResponseSet;

constexpr size_t kStudents = 10000;
constexpr size_t kItems = 50;

// One response per student and question, drawn from a 2PL with log-normal slopes, difficulties
// uniform on [-2, 2] and standard-normal abilities.
ResponseSet simulate() {
    quillbrook::util::rng::Rng rng = quillbrook::util::rng::Rng::from_seed(2026);
    auto normal = [&rng] {
        double u1 = 1.0 - rng.next_f64();
        double u2 = rng.next_f64();
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
    };
    std::vector<double> a(kItems), b(kItems);
    for (size_t i = 0; i < kItems; ++i) {
        a[i] = std::exp(0.3 * normal());
        b[i] = -2.0 + 4.0 * rng.next_f64();
    }
    ResponseSet set;
    set.responses.reserve(kStudents * kItems);
    for (size_t s = 0; s < kStudents; ++s) {
        double theta = normal();
        char key[16];
        std::snprintf(key, sizeof key, "s%05zu", s);
        for (size_t i = 0; i < kItems; ++i) {
            Response r;
            r.administration_id = "BENCH/2026/irt";
            r.course = "BENCH";
            r.term = "2026";
            r.assessment_id = "irt";
            r.student_key = key;
            r.item_number = static_cast<uint32_t>(i + 1);
            bool right = rng.next_f64() < 1.0 / (1.0 + std::exp(-a[i] * (theta - b[i])));
            r.correct = right;
            r.credit = right ? 1.0 : 0.0;
            r.points_possible = 1.0;
            r.score = r.credit;
            set.responses.push_back(std::move(r));
        }
    }
    return set;
}

template <class F>
double seconds(F&& work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

irt::Options with_model(irt::IrtModel model) {
    irt::Options options;
    options.model = model;
    return options;
}

}  // namespace

int main() {
    const char* out = std::getenv("QB_BENCH_OUT");
    fs::path dir = out != nullptr ? fs::path(out) : fs::temp_directory_path() / "quillbrook_irt_bench";
    auto store = quillbrook::data::store::Store::open(dir / "irt_store");
    if (!store || !store->write(quillbrook::testing::responses::table_of(simulate()))) {
        std::fprintf(stderr, "irt_bench: cannot write the response store in %s\n", dir.c_str());
        return 1;
    }
    irt::Fit two_pl, three_pl, rasch;
    quillbrook::data::responses::Matrix matrix;
    double two_pl_seconds = seconds([&] {
        auto table = quillbrook::data::store::read_table(*store, "BENCH/2026/irt");
        if (!table) std::exit(1);
        matrix = quillbrook::analysis::grid::matrix(quillbrook::analysis::grid::build(*table), false);
        two_pl = irt::fit(matrix, with_model(irt::IrtModel::TwoPl));
    });
    // The store read into the compact table, as `analyze irt` does it, alone for the reader of the
    // ratios.
    double read_seconds = seconds([&] { (void)quillbrook::data::store::read_table(*store, "BENCH/2026/irt"); });
    double three_pl_seconds = seconds([&] { three_pl = irt::fit(matrix, with_model(irt::IrtModel::ThreePl)); });
    double rasch_seconds = seconds([&] { rasch = irt::fit(matrix, with_model(irt::IrtModel::Rasch)); });
    std::printf("IRT fits of %zu students x %zu questions:\n", kStudents, kItems);
    std::printf("  2pl   %.3f s (%u iterations, store read and matrix included)\n", two_pl_seconds, two_pl.iterations);
    std::printf("  (of which about %.3f s reading the store)\n", read_seconds);
    std::printf("  3pl   %.3f s (%u iterations)\n", three_pl_seconds, three_pl.iterations);
    std::printf("  rasch %.3f s (%u iterations)\n", rasch_seconds, rasch.iterations);

    if (out == nullptr) return 0;
    std::ofstream csv(dir / "irt_bench.csv");
    for (const auto& row : matrix.correct) {
        for (size_t i = 0; i < row.size(); ++i) csv << (i ? "," : "") << static_cast<int>(row[i].value_or(0));
        csv << '\n';
    }
    std::ofstream json(dir / "irt_bench.json");
    json << "{\"students\": " << kStudents << ", \"items\": " << kItems << ", \"two_pl_seconds\": " << two_pl_seconds
         << ", \"store_read_seconds\": " << read_seconds << ", \"three_pl_seconds\": " << three_pl_seconds
         << ", \"rasch_seconds\": " << rasch_seconds << "}\n";
    return csv && json ? 0 : 1;
}
