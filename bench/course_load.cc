// Times the loading commands of a large course against the floor of any YAML loader. In one run it
// measures, round after round: a bare libyaml event scan of the files that `validate` reads
// (course.yaml, the bank files, the assessment records; read from disk and parsed to the end,
// nothing built), then `quillbrook validate` and `quillbrook lint --no-fail` as child processes with
// their output thrown away. It prints the median and best wall times, the two ratios to the scan
// with their targets (validate at most 1.5x, lint at most 2.5x) and the peak memory of each command
// as a ratio to the size of the YAML (validate at most 2x, lint at most 2.5x). With --double, it
// also times lint on a second course of twice the items in the same rounds and prints that ratio
// (at most 2.2x: near-linear). A ratio over its target is reported, not failed: this is a
// benchmark, not a timed test.
//
//   course_load COURSE_DIR QUILLBROOK [--runs N] [--double COURSE_DIR_2X]
//
// Exit status 0 when every command ran (whatever the ratios), 1 when a command failed to run or
// reported an error, 2 for a bad command line.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <yaml.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kValidateTarget = 1.5;
constexpr double kLintTarget = 2.5;
constexpr double kValidateMemoryTarget = 2.0;
constexpr double kLintMemoryTarget = 2.5;
constexpr double kDoubleTarget = 2.2;

bool is_yaml(const fs::path& path) {
    std::string ext = path.extension().string();
    for (char& c : ext) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return ext == ".yaml" || ext == ".yml";
}

// course.yaml, then the YAML files of banks and assessments in sorted path order: what validate
// reads (the loader's own listing rule: regular files with a yml or yaml extension).
std::vector<fs::path> course_files(const fs::path& root) {
    std::vector<fs::path> files{root / "course.yaml"};
    for (const char* dir : {"banks", "assessments"}) {
        std::vector<fs::path> found;
        std::error_code error;
        for (fs::directory_iterator it(root / dir, error), end; !error && it != end; it.increment(error)) {
            if (it->is_regular_file() && is_yaml(it->path())) {
                found.push_back(it->path());
            }
        }
        std::sort(found.begin(), found.end());
        files.insert(files.end(), found.begin(), found.end());
    }
    return files;
}

// The whole file in one buffer, sized up front (the cheapest way to get the bytes in).
std::optional<std::string> read_whole(const fs::path& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string text;
    std::error_code error;
    text.resize(static_cast<size_t>(fs::file_size(path, error)));
    size_t done = 0;
    bool failed = bool(error);
    while (!failed) {
        if (done == text.size()) {
            text.resize(text.size() + 65536);  // the file grew
        }
        ssize_t n = read(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            failed = n < 0;
            break;
        }
        done += static_cast<size_t>(n);
    }
    close(fd);
    if (failed) {
        return std::nullopt;
    }
    text.resize(done);
    return text;
}

// Reads every file and pulls every libyaml event to the end of the stream. Returns the number of
// events, or nullopt with a message on stderr when a file cannot be read or parsed.
std::optional<size_t> scan(const std::vector<fs::path>& files) {
    size_t events = 0;
    for (const auto& path : files) {
        auto text = read_whole(path);
        if (!text) {
            std::fprintf(stderr, "course_load: cannot read %s\n", path.c_str());
            return std::nullopt;
        }
        yaml_parser_t parser;
        yaml_parser_initialize(&parser);
        yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text->data()), text->size());
        bool done = false;
        while (!done) {
            yaml_event_t event;
            if (!yaml_parser_parse(&parser, &event)) {
                std::fprintf(stderr, "course_load: %s: %s\n", path.c_str(),
                             parser.problem ? parser.problem : "parse error");
                yaml_parser_delete(&parser);
                return std::nullopt;
            }
            done = event.type == YAML_STREAM_END_EVENT;
            ++events;
            yaml_event_delete(&event);
        }
        yaml_parser_delete(&parser);
    }
    return events;
}

struct Outcome {
    int status = -1;     // exit status, -1 when the child did not exit normally
    std::string errors;  // what it wrote to stderr
    long peak_kb = 0;    // the child's peak resident memory
};

// Runs the program with stdout to /dev/null and stderr to a scratch file; waits for it.
std::optional<Outcome> run_child(const std::vector<std::string>& args) {
    char scratch[] = "/tmp/course_load_stderr_XXXXXX";
    int err_fd = mkstemp(scratch);
    if (err_fd < 0) {
        std::perror("course_load: mkstemp");
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
    std::vector<char*> argv;
    for (const auto& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(err_fd);
    if (spawned != 0) {
        std::fprintf(stderr, "course_load: cannot run %s: %s\n", argv[0], std::strerror(spawned));
        unlink(scratch);
        return std::nullopt;
    }
    int wait_status = 0;
    struct rusage usage {};
    while (wait4(pid, &wait_status, 0, &usage) < 0 && errno == EINTR) {}
    Outcome outcome;
    outcome.peak_kb = usage.ru_maxrss;
    outcome.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    outcome.errors = read_whole(scratch).value_or("");
    unlink(scratch);
    return outcome;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

struct Task {
    std::string label;
    std::vector<std::string> args;  // empty for the in-process scan
    std::vector<double> ms;
    bool failed = false;
    long peak_kb = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const char* usage = "usage: course_load COURSE_DIR QUILLBROOK [--runs N] [--double COURSE_DIR_2X]\n";
    if (argc < 3 || argc % 2 == 0) {
        std::fputs(usage, stderr);
        return 2;
    }
    size_t runs = 5;
    std::string doubled;
    for (int i = 3; i + 1 < argc; i += 2) {
        std::string_view flag = argv[i];
        if (flag == "--double") {
            doubled = argv[i + 1];
            continue;
        }
        char* end = nullptr;
        unsigned long n = std::strtoul(argv[i + 1], &end, 10);
        if (flag != "--runs" || end == argv[i + 1] || *end != '\0' || n == 0) {
            std::fputs(usage, stderr);
            return 2;
        }
        runs = n;
    }
    const fs::path root = argv[1];
    const std::string binary = argv[2];

    const std::vector<fs::path> files = course_files(root);
    uintmax_t bytes = 0;
    for (const auto& path : files) {
        std::error_code error;
        bytes += fs::file_size(path, error);
        if (error) {
            std::fprintf(stderr, "course_load: cannot read %s: %s\n", path.c_str(), error.message().c_str());
            return 1;
        }
    }
    // One scan before timing: it checks the files and warms the page cache for everyone.
    auto events = scan(files);
    if (!events) {
        return 1;
    }
    std::printf("course load: %zu file(s), %.1f MB of YAML, %zu libyaml events, %s\n", files.size(),
                static_cast<double>(bytes) / 1e6, *events, root.c_str());

    std::vector<Task> tasks = {
        {"libyaml event scan", {}, {}, false},
        {"quillbrook validate", {binary, "-C", root.string(), "validate"}, {}, false},
        {"quillbrook lint --no-fail", {binary, "-C", root.string(), "lint", "--no-fail"}, {}, false},
    };
    if (!doubled.empty()) {
        tasks.push_back({"lint --no-fail, 2x items", {binary, "-C", doubled, "lint", "--no-fail"}, {}, false});
    }
    // A first, untimed run of each command shows whether it works at all.
    for (auto& task : tasks) {
        if (task.args.empty()) {
            continue;
        }
        auto outcome = run_child(task.args);
        if (!outcome || (outcome->status != 0 && outcome->status != 2)) {
            task.failed = true;
            std::string text = outcome ? outcome->errors : std::string();
            while (!text.empty() && text.back() == '\n') {
                text.pop_back();
            }
            std::printf("  %s does not run: %s\n", task.label.c_str(), text.empty() ? "no message" : text.c_str());
        } else if (outcome->status == 2) {
            std::printf("  note: %s reports findings on this course (exit status 2)\n", task.label.c_str());
        }
    }

    for (size_t round = 0; round < runs; ++round) {
        for (auto& task : tasks) {
            if (task.failed) {
                continue;
            }
            auto start = Clock::now();
            if (task.args.empty()) {
                task.failed = !scan(files);
            } else {
                auto outcome = run_child(task.args);
                task.failed = !outcome || (outcome->status != 0 && outcome->status != 2);
                if (outcome) {
                    task.peak_kb = std::max(task.peak_kb, outcome->peak_kb);
                }
            }
            task.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
    }

    std::printf("  %-28s %10s %10s   (%zu runs)\n", "", "median", "best", runs);
    for (const auto& task : tasks) {
        if (task.failed) {
            std::printf("  %-28s %10s\n", task.label.c_str(), "n/a");
            continue;
        }
        std::printf("  %-28s %7.1f ms %7.1f ms\n", task.label.c_str(), median(task.ms),
                    *std::min_element(task.ms.begin(), task.ms.end()));
    }
    bool all_ran = !tasks[0].failed;
    const double floor = tasks[0].failed ? 0.0 : median(tasks[0].ms);
    auto report = [&](const char* name, const Task& task, double base, double target) {
        if (task.failed || base <= 0.0) {
            all_ran = false;
            std::printf("  %-22s n/a (target at most %.1fx)\n", name, target);
            return;
        }
        double ratio = median(task.ms) / base;
        std::printf("  %-22s %5.2fx (target at most %.1fx: %s)\n", name, ratio, target,
                    ratio <= target ? "met" : "missed");
    };
    report("validate / scan", tasks[1], floor, kValidateTarget);
    report("lint / scan", tasks[2], floor, kLintTarget);
    if (tasks.size() > 3) {
        report("lint 2x items / lint", tasks[3], tasks[2].failed ? 0.0 : median(tasks[2].ms), kDoubleTarget);
    }
    const double megabytes = static_cast<double>(bytes) / 1e6;
    for (size_t i = 1; i <= 2; ++i) {
        const double peak = static_cast<double>(tasks[i].peak_kb) * 1024.0 / 1e6;
        const double ratio = peak / megabytes;
        const double target = i == 1 ? kValidateMemoryTarget : kLintMemoryTarget;
        std::printf("  %-22s %5.2fx (%.1f MB peak; target at most %.1fx: %s)\n",
                    i == 1 ? "validate memory / YAML" : "lint memory / YAML", ratio, peak, target,
                    ratio <= target ? "met" : "missed");
    }
    return all_ran ? 0 : 1;
}
