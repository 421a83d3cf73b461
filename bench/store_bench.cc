// Benchmark of the response store: one large administration (20,000 students by 50 items, so
// 1,000,000 responses with realistic texts, then 10,000 by 50) written through data::store from
// the compact table (as ingest writes) and read back, in both file forms, and the `data` listing of
// each form's store, run in a process of its own (this program again, as `store_bench --list DIR`)
// for its time and peak memory. Times are the best of three with a plain clock; when QB_BENCH_OUT
// names a directory, the store files of each class (store-1m/, store-10k/) and the timings
// (store_bench.json) are left there for bench/store_duckdb.mjs and bench/listing_duckdb.mjs, which
// time DuckDB on the same rows and print ratios.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "best_time.h"
#include "data/store.h"
#include "testing/responses.h"
#include "util/rng.h"

namespace {

namespace fs = std::filesystem;
using quillbrook::data::responses::Response;
using quillbrook::data::responses::ResponseSet;
using quillbrook::data::store::Store;

constexpr size_t kItems = 50;

struct Case {
    const char* name;
    size_t students;
};
constexpr Case kCases[] = {{"1m", 20000}, {"10k", 10000}};

ResponseSet build_set(size_t students) {
    static const char* const kTopics[] = {"mitosis",     "cell cycle",     "membranes", "enzymes",
                                          "respiration", "photosynthesis", "genetics"};
    ResponseSet set;
    set.responses.reserve(students * kItems);
    uint64_t state = 0x9e3779b97f4a7c15u;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (size_t s = 0; s < students; ++s) {
        char key[32];
        std::snprintf(key, sizeof key, "s-%012llx", static_cast<unsigned long long>(next() & 0xffffffffffffull));
        const std::string sid = std::to_string(100000000 + next() % 900000000);
        const std::string section = "L0" + std::to_string(s % 6 + 1);
        const std::string form = s % 2 == 0 ? "A" : "B";
        for (size_t i = 0; i < kItems; ++i) {
            Response r;
            r.administration_id = "BIOL 2150/Fall 2025/midterm-2";
            r.course = "BIOL 2150";
            r.term = "Fall 2025";
            r.assessment_id = "midterm-2";
            r.date = quillbrook::util::date::Date{2025, 10, 14};
            r.form = form;
            r.student_key = key;
            r.sid = sid;
            r.section = section;
            r.item_number = static_cast<uint32_t>(i + 1);
            r.item_ref = "cell-biology::q-" + std::string(kTopics[i % 7]).substr(0, 5) + "-" + std::to_string(100 + i);
            r.item_version = static_cast<uint32_t>(i % 3 + 1);
            const uint64_t roll = next();
            const char choice = static_cast<char>('A' + roll % 4);
            r.selected = roll % 17 == 0 ? std::vector<std::string>{} : std::vector<std::string>{std::string(1, choice)};
            if (roll % 11 == 0) {
                r.selected.push_back("D");
            }
            if (roll % 5 == 0) {
                r.eliminated = {"B"};
            }
            r.correct = roll % 3 != 0;
            r.points_possible = i % 10 == 0 ? 2.0 : 1.0;
            r.credit = *r.correct ? 1.0 : (roll % 7 == 0 ? 0.5 : 0.0);
            r.score = r.credit * r.points_possible;
            r.level = quillbrook::model::taxonomy::CognitiveLevel::from_number(static_cast<uint8_t>(i % 5 + 1));
            r.learning_objectives = {"lo-cell-" + std::to_string(i % 12), "lo-cell-" + std::to_string(i % 7 + 12)};
            r.topics = {kTopics[i % 7], kTopics[(i + 3) % 7]};
            r.bonus = i == kItems - 1;
            set.responses.push_back(std::move(r));
        }
    }
    return set;
}

struct Timing {
    double write = 0;
    double read = 0;
    fs::path file;
    double list = 0;        // the listing of the store, process start included
    long list_peak_kb = 0;  // its largest peak resident set
};

// Runs `store_bench --list DIR` in a fresh process: its wall time in seconds and its peak resident
// set in KiB, which it reports itself (the peak a parent sees of its children includes the
// parent's own memory, which the child shared until it started afresh).
std::pair<double, long> run_listing(const fs::path& dir) {
    const std::string command =
        fmt::format("'{}' --list '{}'", fs::read_symlink("/proc/self/exe").string(), dir.string());
    const auto start = std::chrono::steady_clock::now();
    FILE* child = ::popen(command.c_str(), "r");
    long peak = -1;
    if (child == nullptr || std::fscanf(child, "%ld", &peak) != 1 || ::pclose(child) != 0 || peak < 0) {
        std::fprintf(stderr, "the listing of %s failed\n", dir.c_str());
        std::exit(1);
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return {took.count(), peak};
}

// The child's part: the listing's work, printing nothing unless it fails.
int list_store(const fs::path& dir) {
    auto store = Store::open(dir);
    if (!store) {
        std::fprintf(stderr, "%s\n", store.error().message().c_str());
        return 1;
    }
    auto summaries = quillbrook::data::store::summarize(*store);
    if (!summaries) {
        std::fprintf(stderr, "%s\n", summaries.error().message().c_str());
        return 1;
    }
    if (summaries->files.size() != 1 || !summaries->warnings.empty()) {
        std::fprintf(stderr, "%s does not list one readable file\n", dir.c_str());
        return 1;
    }
    // The peak resident set of this process, in KiB.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:")) {
            std::printf("%ld\n", std::strtol(line.c_str() + 6, nullptr, 10));
            return 0;
        }
    }
    return 1;
}

Timing time_form(const fs::path& dir, const ResponseSet& set, bool csv) {
    Store store = Store::open(dir / (csv ? "csv" : "parquet")).value();
    store.csv = csv;
    Timing t;
    t.file = store.path_for(set.responses.front().administration_id);
    // Ingest hands the store the compact table of its responses: that write is the one timed.
    const quillbrook::data::responses::Table table = quillbrook::testing::responses::table_of(set);
    t.write = quillbrook::bench::best_time([&] {
        fs::remove(t.file);  // a fresh ingest: nothing to merge with
        auto paths = store.write(table);
        if (!paths) {
            std::fprintf(stderr, "%s\n", paths.error().message().c_str());
            std::exit(1);
        }
    });
    size_t rows = 0;
    t.read = quillbrook::bench::best_time([&] {
        auto back = quillbrook::data::store::read_table(store, set.responses.front().administration_id);
        if (!back) {
            std::fprintf(stderr, "%s\n", back.error().message().c_str());
            std::exit(1);
        }
        rows = back->size();
    });
    if (rows != set.responses.size()) {
        std::fprintf(stderr, "read %zu rows of %zu\n", rows, set.responses.size());
        std::exit(1);
    }
    t.list = 1e30;
    for (int i = 0; i < 3; ++i) {
        const auto [took, peak] = run_listing(store.root);
        t.list = std::min(t.list, took);
        t.list_peak_kb = std::max(t.list_peak_kb, peak);
    }
    std::printf(
        "quillbrook %s store: %zu rows, write %.3f s, read %.3f s, %ju bytes; data listing %.3f s, peak %.1f MB\n",
        csv ? "CSV" : "Parquet", rows, t.write, t.read, static_cast<uintmax_t>(fs::file_size(t.file)), t.list,
        static_cast<double>(t.list_peak_kb) / 1024);
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == "--list") {
        return list_store(argv[2]);
    }
    const char* out = std::getenv("QB_BENCH_OUT");
    const fs::path dir = out != nullptr && *out != '\0' ? fs::path(out) : fs::temp_directory_path() / "qb-store-bench";
    fs::create_directories(dir);
    std::ofstream json(dir / "store_bench.json");
    json << "{\"cases\": [";
    for (const Case& c : kCases) {
        const fs::path work = dir / fmt::format("store-{}", c.name);
        const ResponseSet set = build_set(c.students);
        std::printf("%zu students x %zu items:\n", c.students, kItems);
        const Timing parquet = time_form(work, set, false);
        const Timing csv = time_form(work, set, true);
        json << (&c == kCases ? "" : ", ") << "{\"name\": \"" << c.name << "\", \"students\": " << c.students
             << ", \"items\": " << kItems << ", \"rows\": " << set.responses.size()
             << ", \"parquet\": {\"file\": " << parquet.file << ", \"write\": " << parquet.write
             << ", \"read\": " << parquet.read << ", \"bytes\": " << fs::file_size(parquet.file)
             << ", \"list\": " << parquet.list << ", \"list_peak_kb\": " << parquet.list_peak_kb
             << "}, \"csv\": {\"file\": " << csv.file << ", \"write\": " << csv.write << ", \"read\": " << csv.read
             << ", \"bytes\": " << fs::file_size(csv.file) << ", \"list\": " << csv.list
             << ", \"list_peak_kb\": " << csv.list_peak_kb << "}}";
    }
    json << "]}\n";
    if (out == nullptr || *out == '\0') {
        fs::remove_all(dir);
    }
    return json ? 0 : 1;
}
