// Times the commands that read the response store, each as a child process (course load and store
// read included), on two simulated classes of four-option questions: 20,000 students by 50
// questions (1,000,000 responses) and 10,000 by 50. Each class is a Canvas Student Analysis
// export that `quillbrook ingest canvas` reads into a Parquet store and, in a second course, into
// a CSV store. Timed on each store: `ingest canvas --dry-run` of the export, `analyze items` and
// the `data` listing (best of three, with the peak resident memory of the process; the ingest that
// fills the store is run once, for its peak memory, and so is the same ingest again into the store
// that now holds the administration); on the smaller class also `analyze irt` with the 2PL
// and the Rasch model. When R with the psych package is on the machine, psych::alpha alone on the
// smaller class's 0/1 matrix (the matrix read into R is not timed) and the ratio to `analyze
// items` (target: at most 0.5).
//
// It works in the directory named by QB_BENCH_OUT (else a new temporary one) and runs the quillbrook
// program that lies beside it, or the one named by its one argument. In QB_BENCH_OUT it leaves the
// exports, the store files, the 0/1 matrices and the timings (classical_bench.json) for
// bench/classical_duckdb.mjs (DuckDB reading the export, and running the same classical statistics
// in SQL) and bench/irt_peers.mjs (R's Rasch fits).
//
// Exit status 0 when the commands ran, 1 when something failed.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "platform/file.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 3;
constexpr size_t kOptions = 4;

struct Case {
    const char* name;
    size_t students;
    uint32_t questions;
    bool irt;  // also time the IRT fits and compare with R
};

constexpr Case kCases[] = {
    {"1m", 20000, 50, false},
    {"10k", 10000, 50, true},
};

constexpr const char* kCourse = "course:\n  code: BENCH 100\n  title: Benchmark course\n  term: 2026 Fall\n";
constexpr const char* kAdministration = "BENCH 100/2026 Fall/mid";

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

std::string stem(uint32_t q) {
    return fmt::format("Which statement about topic {} holds for a cell under condition {}?", q, q * 7 % 13);
}
std::string option_text(uint32_t q, size_t o) {
    return fmt::format("Statement {} on topic {} with some words", static_cast<char>('A' + o), q);
}

std::string bank_yaml(const Case& c) {
    std::string text = "schema_version: \"1.0\"\nbank:\n  id: bench\n  title: Benchmark bank\nitems:\n";
    for (uint32_t q = 1; q <= c.questions; ++q) {
        text += fmt::format("- id: q{}\n  status: approved\n  level: {}\n  stem: \"{}\"\n  options:\n", q, q % 5 + 1,
                            stem(q));
        for (size_t o = 0; o < kOptions; ++o) {
            text += fmt::format("  - {{id: {}, text: \"{}\"{}}}\n", static_cast<char>('A' + o), option_text(q, o),
                                o == 0 ? ", correct: true" : "");
        }
    }
    return text;
}

std::string record_yaml(const Case& c) {
    std::string text =
        "schema_version: \"1.0\"\nassessment:\n  id: mid\n  title: Midterm\n  kind: exam\n  date: 2026-10-14\n"
        "items:\n";
    for (uint32_t q = 1; q <= c.questions; ++q) {
        text += fmt::format("- number: {}\n  item: bench::q{}\n  points: 1.0\n  key: [A]\n", q, q);
    }
    return text;
}

// Students of normal ability answering questions of spread difficulty (a logistic model); the key
// is A, wrong answers spread over B to D, one wrong answer in fifty left blank. The export and the
// 0/1 matrix of the same answers.
void generate(const Case& c, std::string& export_csv, std::string& matrix_csv) {
    std::mt19937_64 rng(20261217 + c.students);
    std::normal_distribution<double> ability;
    std::uniform_real_distribution<double> uniform;
    export_csv = "name,id,sis_id,section,section_id,submitted,attempt";
    for (uint32_t q = 1; q <= c.questions; ++q) {
        export_csv += fmt::format(",\"{}: <p>{}</p>\",1.0", 880000 + q, stem(q));
    }
    export_csv += ",n correct,n incorrect,score\n";
    for (size_t s = 0; s < c.students; ++s) {
        const double theta = ability(rng);
        export_csv += fmt::format("Student {},{},{},Section {},{},2026-10-14 10:00:00 UTC,1", s, 100000 + s,
                                  2026000000 + s, s % 8, s % 8);
        size_t right_count = 0;
        for (uint32_t q = 1; q <= c.questions; ++q) {
            const double difficulty = (static_cast<double>(q) - c.questions / 2.0) / (c.questions / 4.0);
            const bool right = uniform(rng) < 1.0 / (1.0 + std::exp(difficulty - theta));
            const bool blank = !right && uniform(rng) < 0.02;
            const size_t choice = right ? 0 : 1 + rng() % 3;
            right_count += right;
            export_csv += ',';
            if (!blank) {
                export_csv += option_text(q, choice);
            }
            export_csv += right ? ",1" : ",0";
            matrix_csv += right ? '1' : '0';
            matrix_csv += q == c.questions ? '\n' : ',';
        }
        export_csv += fmt::format(",{},{},{}\n", right_count, c.questions - right_count, right_count);
    }
}

// One child process: its wall time, peak resident memory and exit status.
struct Run {
    double seconds = -1.0;
    long max_rss_kb = 0;
    int status = -1;
};

// The measuring side, `classical_bench --measure PROGRAM ARGS...`: runs the program with its output
// thrown away and prints its wall time, peak resident memory (KiB) and exit status on one line.
int measure(char** argv) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return 1;
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid) return 1;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%.6f %ld %d\n", seconds, usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return 0;
}

// Runs a command through `classical_bench --measure`. A command spawned straight from here would be
// charged this process's own peak memory (the kernel carries the peak of the memory a child starts
// from into the child's), and this process holds the generated exports; the small measuring
// process in between starts afresh.
Run run(const std::vector<std::string>& args) {
    std::error_code error;
    const std::string self = fs::read_symlink("/proc/self/exe", error).string();
    std::vector<char*> argv = {const_cast<char*>(self.c_str()), const_cast<char*>("--measure")};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0) return Run{};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string report;
    char buffer[256];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    Run out;
    if (spawned != 0) return out;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return out;
    if (std::sscanf(report.c_str(), "%lf %ld %d", &out.seconds, &out.max_rss_kb, &out.status) != 3) return Run{};
    return out;
}

// Best wall time and the largest peak memory of kRuns runs; a negative time when a run fails
// (status other than 0 or `accepted`).
Run best_run(const std::vector<std::string>& args, int accepted = 0) {
    Run best;
    for (int i = 0; i < kRuns; ++i) {
        const Run r = run(args);
        if (r.seconds < 0.0 || (r.status != 0 && r.status != accepted)) {
            std::fprintf(stderr, "classical_bench: `%s` failed (status %d)\n",
                         fmt::format("{}", fmt::join(args, " ")).c_str(), r.status);
            return Run{};
        }
        best.seconds = best.seconds < 0.0 ? r.seconds : std::min(best.seconds, r.seconds);
        best.max_rss_kb = std::max(best.max_rss_kb, r.max_rss_kb);
        best.status = r.status;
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

std::string json_run(const Run& r) {
    return fmt::format("{{\"seconds\": {}, \"max_rss_kb\": {}}}", r.seconds, r.max_rss_kb);
}

std::string line(const Run& r) {
    return fmt::format("{:.3f} s, peak {:.0f} MB", r.seconds, static_cast<double>(r.max_rss_kb) / 1024.0);
}

// The times of one store form of one class, and the file the store holds.
struct FormResult {
    fs::path file;
    Run ingest, reingest, dry_run, items, data, two_pl, rasch;
};

bool time_form(const std::string& quillbrook, const fs::path& course, const Case& c, bool csv, FormResult& out) {
    const std::string dir = course.string();
    const std::vector<std::string> ingest = {quillbrook,
                                             "-C",
                                             dir,
                                             "ingest",
                                             "canvas",
                                             (course / "export.csv").string(),
                                             "--assessment",
                                             "mid",
                                             "--format",
                                             csv ? "csv" : "parquet"};
    // The dry run (read and match the export, write nothing) is timed on the empty store first.
    std::vector<std::string> dry_run = ingest;
    dry_run.push_back("--dry-run");
    out.dry_run = best_run(dry_run);
    out.ingest = run(ingest);
    if (out.dry_run.seconds < 0.0 || out.ingest.status != 0) {
        std::fprintf(stderr, "classical_bench: ingest into %s failed\n", dir.c_str());
        return false;
    }
    out.file = course / "data" / (csv ? "bench_100_2026_fall_mid.csv" : "bench_100_2026_fall_mid.parquet");
    // The same export again, into the store that holds its administration: the stored rows are
    // read and replaced.
    out.reingest = run(ingest);
    if (out.reingest.status != 0) {
        std::fprintf(stderr, "classical_bench: ingest again into %s failed\n", dir.c_str());
        return false;
    }
    // analyze items ends with status 2 when it lists items to look at.
    out.items = best_run({quillbrook, "-C", dir, "analyze", "items", "mid"}, 2);
    out.data = best_run({quillbrook, "-C", dir, "data"});
    if (out.items.seconds < 0.0 || out.data.seconds < 0.0) return false;
    const char* form = csv ? "CSV" : "Parquet";
    std::printf("  %-8s ingest canvas --dry-run %s; ingest %s; again %s\n", form, line(out.dry_run).c_str(),
                line(out.ingest).c_str(), line(out.reingest).c_str());
    std::printf("  %-8s analyze items %s; data %s\n", form, line(out.items).c_str(), line(out.data).c_str());
    if (c.irt) {
        out.two_pl = best_run({quillbrook, "-C", dir, "analyze", "irt", "mid", "--model", "two-pl"});
        out.rasch = best_run({quillbrook, "-C", dir, "analyze", "irt", "mid", "--model", "rasch"});
        if (out.two_pl.seconds < 0.0 || out.rasch.seconds < 0.0) return false;
        std::printf("  %-8s analyze irt --model two-pl %s; --model rasch %s\n", form, line(out.two_pl).c_str(),
                    line(out.rasch).c_str());
    }
    return true;
}

std::string json_form(const FormResult& f, bool irt) {
    std::string text = fmt::format(
        "{{\"file\": \"{}\", \"ingest\": {}, \"reingest\": {}, \"ingest_dry_run\": {}, "
        "\"analyze_items\": {}, \"data\": {}",
        f.file.string(), json_run(f.ingest), json_run(f.reingest), json_run(f.dry_run), json_run(f.items),
        json_run(f.data));
    if (irt) {
        text += fmt::format(", \"irt_two_pl\": {}, \"irt_rasch\": {}", json_run(f.two_pl), json_run(f.rasch));
    }
    return text + "}";
}

// psych::alpha on the matrix, best of three in seconds; negative when R or psych is missing.
double psych_alpha(const fs::path& work, const fs::path& matrix) {
    if (std::system("Rscript -e 'library(psych)' > /dev/null 2>&1") != 0) return -1.0;
    if (!write_file(work / "classical-alpha.R", kScript)) return -1.0;
    const std::string command =
        fmt::format("Rscript '{}' '{}'", (work / "classical-alpha.R").string(), matrix.string());
    FILE* pipe = popen(command.c_str(), "r");
    double alpha = -1.0;
    if (pipe != nullptr) {
        if (std::fscanf(pipe, "%lf", &alpha) != 1) alpha = -1.0;
        pclose(pipe);
    }
    return alpha;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::string_view(argv[1]) == "--measure") return measure(argv + 2);
    std::error_code error;
    const char* out = std::getenv("QB_BENCH_OUT");
    const bool keep = out != nullptr && *out != '\0';
    const fs::path work = keep ? fs::path(out) : fs::temp_directory_path() / "quillbrook-classical-bench";
    const std::string quillbrook =
        argc > 1 ? std::string(argv[1])
                 : (fs::read_symlink("/proc/self/exe", error).parent_path() / "quillbrook").string();

    std::string json = "{\"administration\": \"" + std::string(kAdministration) + "\", \"cases\": [";
    double alpha = -1.0;
    double alpha_items = 0.0;
    for (const Case& c : kCases) {
        std::string export_csv;
        std::string matrix_csv;
        generate(c, export_csv, matrix_csv);
        const fs::path matrix = work / fmt::format("classical-{}-matrix.csv", c.name);
        std::printf("%zu students x %u questions (%zu responses), from a Canvas export:\n", c.students, c.questions,
                    c.students * c.questions);
        FormResult forms[2];
        for (int csv = 0; csv < 2; ++csv) {
            const fs::path course = work / fmt::format("classical-{}-{}", c.name, csv ? "csv" : "parquet");
            fs::remove_all(course, error);
            if (!write_file(course / "course.yaml", kCourse) ||
                !write_file(course / "banks" / "bench.yaml", bank_yaml(c)) ||
                !write_file(course / "assessments" / "mid.yaml", record_yaml(c)) ||
                !write_file(course / "export.csv", export_csv) ||
                !time_form(quillbrook, course, c, csv != 0, forms[csv])) {
                return 1;
            }
        }
        if (!write_file(matrix, matrix_csv)) return 1;
        if (c.irt) {
            alpha = psych_alpha(work, matrix);
            alpha_items = forms[1].items.seconds;
            if (alpha > 0.0) {
                std::printf(
                    "  psych::alpha alone on the same 0/1 matrix: %.3f s; analyze items (CSV store) / "
                    "psych::alpha: %.3f (target at most 0.5)%s\n",
                    alpha, alpha_items / alpha, alpha_items / alpha <= 0.5 ? "" : "  MISSED");
            } else {
                std::printf("  psych::alpha: R with the psych package is not installed; no ratio\n");
            }
        }
        json += fmt::format(
            "{}{{\"name\": \"{}\", \"students\": {}, \"questions\": {}, \"matrix\": \"{}\", "
            "\"export\": \"{}\", \"export_bytes\": {}, \"parquet\": {}, \"csv\": {}}}",
            &c == kCases ? "" : ", ", c.name, c.students, c.questions, matrix.string(),
            (work / fmt::format("classical-{}-parquet", c.name) / "export.csv").string(), export_csv.size(),
            json_form(forms[0], c.irt), json_form(forms[1], c.irt));
    }
    json += fmt::format("], \"psych_alpha_seconds\": {}}}\n", alpha);
    if (!write_file(work / "classical_bench.json", json)) return 1;
    if (!keep) fs::remove_all(work, error);
    return 0;
}
