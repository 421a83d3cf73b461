// Times the commands that read the response store, each as a child process (course load and store
// read included), on three simulated classes of four-option questions, 50 questions each: 10,000
// students (500,000 responses), 20,000 (1,000,000) and 200,000 (10,000,000). Each class is a
// Canvas Student Analysis export that `quillbrook ingest canvas` reads into a Parquet store and, for
// the two smaller classes, in a second course, into a CSV store. Every timed command is the best of
// three runs, in wall time and, apart, in CPU time (user + system of the child, which a busy
// machine disturbs less), with the largest peak resident memory of the three.
// - Each store: `ingest canvas --dry-run` of the export and `analyze items`; the ingest that fills
//   the store is run once, for its peak memory.
// - The two smaller classes: the same ingest again into the store that now holds the
//   administration (once), and the `data` listing.
// - The 500,000-response class: `analyze irt` with the 2PL and the Rasch model; when R with the
//   psych package is on the machine, psych::alpha alone on its 0/1 matrix (the matrix read into R
//   is not timed) and the ratio to `analyze items` (target: at most 0.5).
// - 1,000,000 and 10,000,000 responses (Parquet store): `analyze irt --model rasch`, `analyze
//   students` and `report cohort` beside `analyze items`, for the growth of their times between the
//   two sizes and their peak memory per response.
// The largest class takes most of the time: its export (about 430 MB) is written once, and the
// whole program runs for 3 to 4 minutes (measured with a load average of 10 on 8 cores).
//
// QB_BENCH_CLASSES (names among 500k, 1m, 10m, separated by commas or spaces) runs only those
// classes; e.g. "1m,10m" for the growth and memory at 10,000,000 responses alone.
//
// It works in the directory named by QB_BENCH_OUT (else a new temporary one) and runs the quillbrook
// program that lies beside it, or the one named by its one argument. In QB_BENCH_OUT it leaves the
// exports, the store files, the 0/1 matrices and the timings (classical_bench.json) for
// bench/classical_duckdb.mjs (DuckDB reading the export, and running the same classical statistics
// in SQL; it removes the largest class's files when done) and bench/irt_peers.mjs (R's Rasch fits).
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
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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
    bool irt;     // also time the IRT fits and compare with R
    bool growth;  // also time the Rasch fit, `analyze students` and `report cohort` (Parquet store)
    bool large;   // Parquet store only, no second ingest, no `data` listing, no 0/1 matrix
};

constexpr Case kCases[] = {
    {"500k", 10000, 50, true, false, false},
    {"1m", 20000, 50, false, true, false},
    {"10m", 200000, 50, false, true, true},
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
// is A, wrong answers spread over B to D, one wrong answer in fifty left blank. The export is
// written to `path` a student at a time (the largest is hundreds of MB); the 0/1 matrix of the same
// answers goes to `matrix_csv` unless it is null. Returns the export's size in bytes, 0 when the
// file could not be written.
size_t generate(const Case& c, const fs::path& path, std::string* matrix_csv) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "classical_bench: cannot write %s\n", path.c_str());
        return 0;
    }
    std::vector<std::string> options;
    for (uint32_t q = 1; q <= c.questions; ++q) {
        for (size_t o = 0; o < kOptions; ++o) options.push_back(option_text(q, o));
    }
    std::mt19937_64 rng(20261217 + c.students);
    std::normal_distribution<double> ability;
    std::uniform_real_distribution<double> uniform;
    size_t size = 0;
    std::string text = "name,id,sis_id,section,section_id,submitted,attempt";
    for (uint32_t q = 1; q <= c.questions; ++q) {
        text += fmt::format(",\"{}: <p>{}</p>\",1.0", 880000 + q, stem(q));
    }
    text += ",n correct,n incorrect,score\n";
    bool written = true;
    for (size_t s = 0; s < c.students && written; ++s) {
        const double theta = ability(rng);
        text += fmt::format("Student {},{},{},Section {},{},2026-10-14 10:00:00 UTC,1", s, 100000 + s, 2026000000 + s,
                            s % 8, s % 8);
        size_t right_count = 0;
        for (uint32_t q = 1; q <= c.questions; ++q) {
            const double difficulty = (static_cast<double>(q) - c.questions / 2.0) / (c.questions / 4.0);
            const bool right = uniform(rng) < 1.0 / (1.0 + std::exp(difficulty - theta));
            const bool blank = !right && uniform(rng) < 0.02;
            const size_t choice = right ? 0 : 1 + rng() % 3;
            right_count += right;
            text += ',';
            if (!blank) {
                text += options[(q - 1) * kOptions + choice];
            }
            text += right ? ",1" : ",0";
            if (matrix_csv != nullptr) {
                *matrix_csv += right ? '1' : '0';
                *matrix_csv += q == c.questions ? '\n' : ',';
            }
        }
        text += fmt::format(",{},{},{}\n", right_count, c.questions - right_count, right_count);
        if (text.size() >= (1u << 20) || s + 1 == c.students) {
            written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
            size += text.size();
            text.clear();
        }
    }
    if (std::fclose(file) != 0 || !written) {
        std::fprintf(stderr, "classical_bench: cannot write %s\n", path.c_str());
        return 0;
    }
    return size;
}

// One child process: its wall time, CPU time (user + system), peak resident memory and exit status.
struct Run {
    double seconds = -1.0;
    double cpu_seconds = -1.0;
    long max_rss_kb = 0;
    int status = -1;
};

// The measuring side, `classical_bench --measure PROGRAM ARGS...`: runs the program with its output
// thrown away and prints its wall time, CPU time, peak resident memory (KiB) and exit status on one
// line.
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
    const auto time = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    std::printf("%.6f %.6f %ld %d\n", seconds, time(usage.ru_utime) + time(usage.ru_stime), usage.ru_maxrss,
                WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return 0;
}

// Runs a command through `classical_bench --measure`. A command spawned straight from here would be
// charged this process's own peak memory (the kernel carries the peak of the memory a child starts
// from into the child's), and this process holds the generated 0/1 matrices; the small measuring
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
    if (std::sscanf(report.c_str(), "%lf %lf %ld %d", &out.seconds, &out.cpu_seconds, &out.max_rss_kb, &out.status) !=
        4) {
        return Run{};
    }
    return out;
}

// The best wall time and, on its own, the best CPU time of kRuns runs, and their largest peak
// memory; a negative time when a run fails (status other than 0 or `accepted`).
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
        best.cpu_seconds = best.cpu_seconds < 0.0 ? r.cpu_seconds : std::min(best.cpu_seconds, r.cpu_seconds);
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
    return fmt::format("{{\"seconds\": {}, \"cpu_seconds\": {}, \"max_rss_kb\": {}}}", r.seconds, r.cpu_seconds,
                       r.max_rss_kb);
}

std::string line(const Run& r) {
    return fmt::format("{:.3f} s (CPU {:.3f} s), peak {:.0f} MB", r.seconds, r.cpu_seconds,
                       static_cast<double>(r.max_rss_kb) / 1024.0);
}

// One timed line of a store form, shown at once: the largest class takes minutes.
void show(const char* form, const std::string& text) {
    std::printf("  %-8s %s\n", form, text.c_str());
    std::fflush(stdout);
}

// The times of one store form of one class, and the file the store holds.
struct FormResult {
    fs::path file;
    Run ingest, reingest, dry_run, items, data, two_pl, rasch, students, cohort;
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
    const char* form = csv ? "CSV" : "Parquet";
    show(form, "ingest canvas --dry-run " + line(out.dry_run) + "; ingest " + line(out.ingest));
    if (!c.large) {
        // The same export again, into the store that holds its administration: the stored rows are
        // read and replaced.
        out.reingest = run(ingest);
        if (out.reingest.status != 0) {
            std::fprintf(stderr, "classical_bench: ingest again into %s failed\n", dir.c_str());
            return false;
        }
        show(form, "ingest again " + line(out.reingest));
    }
    // analyze items ends with status 2 when it lists items to look at.
    out.items = best_run({quillbrook, "-C", dir, "analyze", "items", "mid"}, 2);
    if (out.items.seconds < 0.0) return false;
    show(form, "analyze items " + line(out.items));
    if (!c.large) {
        out.data = best_run({quillbrook, "-C", dir, "data"});
        if (out.data.seconds < 0.0) return false;
        show(form, "data " + line(out.data));
    }
    if (c.irt || (c.growth && !csv)) {
        out.rasch = best_run({quillbrook, "-C", dir, "analyze", "irt", "mid", "--model", "rasch"});
        if (out.rasch.seconds < 0.0) return false;
        show(form, "analyze irt --model rasch " + line(out.rasch));
    }
    if (c.irt) {
        out.two_pl = best_run({quillbrook, "-C", dir, "analyze", "irt", "mid", "--model", "two-pl"});
        if (out.two_pl.seconds < 0.0) return false;
        show(form, "analyze irt --model two-pl " + line(out.two_pl));
    }
    if (c.growth && !csv) {
        out.students = best_run({quillbrook, "-C", dir, "analyze", "students", "mid"});
        out.cohort = best_run({quillbrook, "-C", dir, "report", "cohort", "mid"});
        if (out.students.seconds < 0.0 || out.cohort.seconds < 0.0) return false;
        show(form, "analyze students " + line(out.students));
        show(form, "report cohort " + line(out.cohort));
    }
    return true;
}

std::string json_form(const FormResult& f, const Case& c, bool csv) {
    std::string text = fmt::format("{{\"file\": \"{}\", \"ingest\": {}, \"ingest_dry_run\": {}, \"analyze_items\": {}",
                                   f.file.string(), json_run(f.ingest), json_run(f.dry_run), json_run(f.items));
    if (!c.large) {
        text += fmt::format(", \"reingest\": {}, \"data\": {}", json_run(f.reingest), json_run(f.data));
    }
    if (c.irt || (c.growth && !csv)) {
        text += fmt::format(", \"irt_rasch\": {}", json_run(f.rasch));
    }
    if (c.irt) {
        text += fmt::format(", \"irt_two_pl\": {}", json_run(f.two_pl));
    }
    if (c.growth && !csv) {
        text +=
            fmt::format(", \"analyze_students\": {}, \"report_cohort\": {}", json_run(f.students), json_run(f.cohort));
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

// Whether QB_BENCH_CLASSES (names separated by commas or spaces) names the case; all cases when it
// is unset or empty.
bool chosen(const Case& c) {
    const char* classes = std::getenv("QB_BENCH_CLASSES");
    if (classes == nullptr || *classes == '\0') return true;
    const std::string_view names(classes);
    for (size_t at = 0; at < names.size();) {
        const size_t end = std::min(names.find_first_of(", ", at), names.size());
        if (names.substr(at, end - at) == c.name) return true;
        at = end + 1;
    }
    return false;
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
    bool first = true;
    for (const Case& c : kCases) {
        if (!chosen(c)) continue;
        std::printf("%zu students x %u questions (%zu responses), from a Canvas export:\n", c.students, c.questions,
                    c.students * c.questions);
        std::fflush(stdout);
        // The export is generated once, into the Parquet course; the CSV course reads the same file.
        std::string matrix_csv;
        const fs::path matrix = work / fmt::format("classical-{}-matrix.csv", c.name);
        const fs::path first_course = work / fmt::format("classical-{}-parquet", c.name);
        const fs::path export_csv = first_course / "export.csv";
        fs::remove_all(first_course, error);
        fs::create_directories(first_course, error);
        const size_t export_bytes = generate(c, export_csv, c.large ? nullptr : &matrix_csv);
        if (export_bytes == 0) return 1;
        FormResult forms[2];
        for (int csv = 0; csv < (c.large ? 1 : 2); ++csv) {
            const fs::path course = work / fmt::format("classical-{}-{}", c.name, csv ? "csv" : "parquet");
            if (csv != 0) {
                fs::remove_all(course, error);
                fs::create_directories(course, error);
                fs::copy_file(export_csv, course / "export.csv", error);
                if (error) {
                    std::fprintf(stderr, "classical_bench: cannot copy %s\n", export_csv.c_str());
                    return 1;
                }
            }
            if (!write_file(course / "course.yaml", kCourse) ||
                !write_file(course / "banks" / "bench.yaml", bank_yaml(c)) ||
                !write_file(course / "assessments" / "mid.yaml", record_yaml(c)) ||
                !time_form(quillbrook, course, c, csv != 0, forms[csv])) {
                return 1;
            }
            std::fflush(stdout);
        }
        if (!c.large && !write_file(matrix, matrix_csv)) return 1;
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
            "{}{{\"name\": \"{}\", \"students\": {}, \"questions\": {}, \"large\": {}, \"export\": \"{}\", "
            "\"export_bytes\": {}, \"parquet\": {}",
            first ? "" : ", ", c.name, c.students, c.questions, c.large, export_csv.string(), export_bytes,
            json_form(forms[0], c, false));
        if (!c.large) {
            json += fmt::format(", \"matrix\": \"{}\", \"csv\": {}", matrix.string(), json_form(forms[1], c, true));
        }
        json += "}";
        first = false;
    }
    json += fmt::format("], \"psych_alpha_seconds\": {}}}\n", alpha);
    if (!write_file(work / "classical_bench.json", json)) return 1;
    if (!keep) fs::remove_all(work, error);
    return 0;
}
