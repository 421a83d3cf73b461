// Times `quillbrook analyze items` on 10,000 students by 100 questions read from a Parquet store
// file, the whole command as a child process (course load and store read included), and, when R
// with the psych package is on the machine, psych::alpha alone on the same 0/1 matrix (the matrix
// read into R is not timed). Prints the best of three runs of each and the ratio; the target is
// analyze items at least 10 times faster than psych::alpha. A ratio under its target is reported,
// not failed: this is a benchmark, not a timed test.
//
// It works in the directory named by QB_BENCH_OUT (else a new temporary one) and runs the quillbrook
// program that lies beside it, or the one named by its one argument.
//
// Exit status 0 when the command ran, 1 when something failed.
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <fmt/format.h>

#include "analysis/classical.h"
#include "data/responses.h"
#include "data/store.h"
#include "platform/file.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
namespace responses = quillbrook::data::responses;

constexpr size_t kStudents = 10000;
constexpr uint32_t kQuestions = 100;
constexpr int kRuns = 3;
constexpr double kTarget = 10.0;
constexpr const char* kLetters[] = {"A", "B", "C", "D"};

constexpr const char* kCourse = "course:\n  code: BENCH 100\n  title: Benchmark course\n  term: 2026 Fall\n";

// The psych side: reads the matrix, then times alpha alone and prints the best of three in seconds.
constexpr const char* kScript = R"(suppressMessages(library(psych))
m <- as.matrix(read.csv(commandArgs(TRUE)[1], header = FALSE))
best <- Inf
for (i in 1:3) {
  t <- system.time(psych::alpha(m, warnings = FALSE, check.keys = FALSE))[["elapsed"]]
  best <- min(best, t)
}
cat(sprintf("%.6f\n", best))
)";

// Students of normal ability answering questions of spread difficulty (a logistic model); the key
// is A, wrong answers spread over B to D, one response in fifty blank.
void generate(responses::ResponseSet& set, std::string& matrix_csv) {
    std::mt19937_64 rng(20261217);
    std::normal_distribution<double> ability;
    std::uniform_real_distribution<double> uniform;
    for (size_t student = 0; student < kStudents; ++student) {
        const double theta = ability(rng);
        const std::string key = fmt::format("s-{:012x}", student * 2654435761u % 0xffffffffffffu);
        for (uint32_t number = 1; number <= kQuestions; ++number) {
            const double difficulty = (static_cast<double>(number) - 50.0) / 25.0;
            const bool right = uniform(rng) < 1.0 / (1.0 + std::exp(difficulty - theta));
            const bool blank = !right && uniform(rng) < 0.02;
            responses::Response r;
            r.administration_id = "BENCH 100/2026 Fall/mid";
            r.course = "BENCH 100";
            r.term = "2026 Fall";
            r.assessment_id = "mid";
            r.student_key = key;
            r.item_number = number;
            r.item_ref = fmt::format("bench::q{:03}", number);
            if (!blank) {
                r.selected = {right ? "A" : kLetters[1 + rng() % 3]};
            }
            r.correct = right;
            r.credit = right ? 1.0 : 0.0;
            r.points_possible = 1.0;
            r.score = r.credit;
            r.response_time_seconds = 10.0 + 60.0 * uniform(rng);
            set.responses.push_back(std::move(r));
            matrix_csv += right ? '1' : '0';
            matrix_csv += number == kQuestions ? '\n' : ',';
        }
    }
}

std::string record_yaml() {
    std::string text = "assessment:\n  id: mid\n  title: Midterm\nitems:\n";
    for (uint32_t number = 1; number <= kQuestions; ++number) {
        text += fmt::format("- number: {}\n  item: bench::q{:03}\n  key: [A]\n", number, number);
    }
    return text;
}

// Best wall time of `command` over kRuns runs, or a negative value when it fails.
double best_time(const std::string& command, int accepted_status) {
    double best = -1.0;
    for (int run = 0; run < kRuns; ++run) {
        const auto start = Clock::now();
        const int status = std::system(command.c_str());
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (status == -1 || !WIFEXITED(status) ||
            (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != accepted_status)) {
            return -1.0;
        }
        best = best < 0.0 ? seconds : std::min(best, seconds);
    }
    return best;
}

bool write_file(const fs::path& path, const std::string& text) {
    auto written = quillbrook::platform::file::write(path, text);
    if (!written) {
        std::fprintf(stderr, "classical_bench: %s\n", written.error().message().c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::error_code error;
    const char* out = std::getenv("QB_BENCH_OUT");
    const fs::path work = out != nullptr ? fs::path(out) : fs::temp_directory_path() / "quillbrook-classical-bench";
    const std::string quillbrook =
        argc > 1 ? std::string(argv[1])
                 : (fs::read_symlink("/proc/self/exe", error).parent_path() / "quillbrook").string();
    const fs::path course = work / "classical-course";

    responses::ResponseSet set;
    std::string matrix_csv;
    generate(set, matrix_csv);
    if (!write_file(course / "course.yaml", kCourse) ||
        !write_file(course / "assessments" / "mid.yaml", record_yaml()) ||
        !write_file(work / "classical-matrix.csv", matrix_csv) || !write_file(work / "classical-alpha.R", kScript)) {
        return 1;
    }
    auto store = quillbrook::data::store::Store::open(course / "data");
    if (!store) {
        std::fprintf(stderr, "classical_bench: %s\n", store.error().message().c_str());
        return 1;
    }
    auto paths = store->write(set);
    if (!paths) {
        std::fprintf(stderr, "classical_bench: %s\n", paths.error().message().c_str());
        return 1;
    }
    set = {};

    // analyze items ends with status 2 when it lists items to look at.
    const double ours =
        best_time(fmt::format("'{}' -C '{}' analyze items mid > /dev/null", quillbrook, course.string()), 2);
    if (ours < 0.0) {
        std::fprintf(stderr, "classical_bench: analyze items failed\n");
        return 1;
    }
    std::printf("analyze items, %zu students x %u questions from Parquet: %.3f s (best of %d)\n", kStudents, kQuestions,
                ours, kRuns);

    // Where the time goes, in this process: the store read, then the analysis of what it read.
    const auto read_start = Clock::now();
    auto read = store->read("BENCH 100/2026 Fall/mid");
    const auto read_end = Clock::now();
    if (!read) {
        std::fprintf(stderr, "classical_bench: %s\n", read.error().message().c_str());
        return 1;
    }
    const auto analysis = quillbrook::analysis::classical::analyze(
        *read, quillbrook::analysis::classical::ClassicalOptions{}, nullptr, nullptr);
    const auto analysis_end = Clock::now();
    std::printf("  of which: store read %.3f s, classical analysis %.3f s (KR-20 %.4f)\n",
                std::chrono::duration<double>(read_end - read_start).count(),
                std::chrono::duration<double>(analysis_end - read_end).count(),
                analysis.reliability.kr20.value_or(0.0));

    if (std::system("Rscript -e 'library(psych)' > /dev/null 2>&1") != 0) {
        std::printf("psych::alpha: R with the psych package is not installed; no ratio\n");
        return 0;
    }
    const std::string command = fmt::format("Rscript '{}' '{}'", (work / "classical-alpha.R").string(),
                                            (work / "classical-matrix.csv").string());
    FILE* pipe = popen(command.c_str(), "r");
    double alpha = -1.0;
    if (pipe != nullptr) {
        if (std::fscanf(pipe, "%lf", &alpha) != 1) {
            alpha = -1.0;
        }
        pclose(pipe);
    }
    if (alpha <= 0.0) {
        std::fprintf(stderr, "classical_bench: psych::alpha did not run\n");
        return 1;
    }
    const double ratio = alpha / ours;
    std::printf("psych::alpha alone on the same 0/1 matrix: %.3f s (best of %d)\n", alpha, kRuns);
    std::printf("ratio psych::alpha / analyze items: %.1fx (target at least %.0fx)%s\n", ratio, kTarget,
                ratio >= kTarget ? "" : "  BELOW TARGET");
    return 0;
}
