// Tests of the whole-file layer against what a hostile course directory can hold: pipes, devices,
// huge files, long names, modes that must not leak, and two writers racing for one new file.
#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

namespace quillbrook::platform::file {
namespace {

namespace fs = std::filesystem;

class FileDir : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qb-file-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }
    void put(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
    std::string names() const {
        std::string out;
        for (const auto& entry : fs::directory_iterator(dir)) {
            out += entry.path().filename().string() + ";";
        }
        return out;
    }
};

std::string message(const Error& error) {
    return error.message();
}

TEST_F(FileDir, ReadRefusesWhatIsNotARegularFileWithoutWaiting) {
    ASSERT_EQ(::mkfifo((dir / "fifo.yaml").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir / "zero.yaml");
    fs::create_directory(dir / "folder.yaml");
    // A sparse file one byte over the cap: refused by its size before anything is read.
    {
        int fd = ::open((dir / "huge.yaml").c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(max_read_size) + 1), 0);
        ::close(fd);
    }
    struct Case {
        const char* name;
        const char* reason;
    };
    const Case cases[] = {
        {"fifo.yaml", "not a regular file"},
        {"zero.yaml", "not a regular file"},
        {"folder.yaml", "Is a directory"},
        {"huge.yaml", "file is larger than 256 MiB"},
        {"missing.yaml", "No such file or directory"},
    };
    for (const auto& [name, reason] : cases) {
        auto read_back = read(dir / name);
        ASSERT_FALSE(read_back.has_value()) << name;
        ASSERT_TRUE(read_back.error().is<Error::ReadWrite>()) << name;
        EXPECT_EQ(read_back.error().as<Error::ReadWrite>().path, dir / name);
        EXPECT_NE(message(read_back.error()).find(reason), std::string::npos) << message(read_back.error());
    }
    put(dir / "ok.yaml", "a: 1\n");
    EXPECT_EQ(read(dir / "ok.yaml"), "a: 1\n");
}

TEST_F(FileDir, EnsuresDirectoriesAsMkdirDashP) {
    ASSERT_TRUE(ensure_directory(dir / "a" / "b" / "c"));
    EXPECT_TRUE(fs::is_directory(dir / "a" / "b" / "c"));
    ASSERT_TRUE(ensure_directory(dir / "a" / "b"));  // already there
    fs::create_directory_symlink(dir / "a", dir / "link");
    ASSERT_TRUE(ensure_directory(dir / "link" / "d"));  // through a link to a directory
    EXPECT_TRUE(fs::is_directory(dir / "a" / "d"));
    EXPECT_TRUE(ensure_directory(fs::path()));
    put(dir / "file", "x");
    // Something else in the way fails naming the path given, with the system's reason.
    const std::pair<fs::path, std::string> refused[] = {
        {dir / "file", "File exists (os error 17)"},
        {dir / "file" / "sub", "Not a directory (os error 20)"},
    };
    for (const auto& [path, reason] : refused) {
        auto made = ensure_directory(path);
        ASSERT_FALSE(made) << path;
        EXPECT_EQ(message(made.error()), "cannot read or write " + path.string() + ": " + reason);
    }
    auto parent = create_parent(dir / "file" / "x.md");
    ASSERT_FALSE(parent);
    EXPECT_EQ(message(parent.error()),
              "cannot read or write " + (dir / "file").string() + ": File exists (os error 17)");
}

TEST_F(FileDir, WriteToAPipeWithoutReaderFailsInsteadOfWaiting) {
    ASSERT_EQ(::mkfifo((dir / "q9.yaml").c_str(), 0600), 0);
    auto written = write(dir / "q9.yaml", "bytes");
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().as<Error::ReadWrite>().source.code, ENXIO);
    auto created = write_new(dir / "q9.yaml", "bytes");
    ASSERT_TRUE(created.has_value());
    EXPECT_FALSE(*created);
}

TEST_F(FileDir, LongTargetNamesAndExactModes) {
    // The longest names a directory entry allows: a temporary name built from them would not fit.
    const fs::path longest = dir / (std::string(250, 'x') + ".yaml");
    ASSERT_TRUE(write(longest, "one").has_value());
    EXPECT_EQ(read(longest), "one");
    const fs::path longest_new = dir / (std::string(250, 'y') + ".yaml");
    EXPECT_EQ(write_new(longest_new, "two"), true);
    EXPECT_EQ(read(longest_new), "two");

    // A replaced file keeps its mode, a private one included.
    put(dir / "private.yaml", "old");
    fs::permissions(dir / "private.yaml", fs::perms(0600));
    ASSERT_TRUE(write(dir / "private.yaml", "new").has_value());
    EXPECT_EQ(fs::status(dir / "private.yaml").permissions() & fs::perms::all, fs::perms(0600));
    EXPECT_EQ(read(dir / "private.yaml"), "new");
    EXPECT_EQ(names().find(".tmp"), std::string::npos) << names();
}

TEST_F(FileDir, AnOutputWrittenInPiecesReplacesTheFileOnlyWhenFinished) {
    const fs::path target = dir / "store.csv";
    put(target, "old");
    fs::permissions(target, fs::perms(0640));
    {
        auto output = open_output(target);
        ASSERT_TRUE(output.has_value()) << message(output.error());
        ASSERT_TRUE(append(*output, "new ").has_value());
        ASSERT_TRUE(append(*output, "bytes").has_value());
        // Until finished, readers see the old file; the pieces wait in a temporary file.
        EXPECT_EQ(read(target), "old");
        EXPECT_NE(names().find(".tmp"), std::string::npos) << names();
        ASSERT_TRUE(finish(*output).has_value());
        EXPECT_FALSE(append(*output, "late").has_value());
    }
    EXPECT_EQ(read(target), "new bytes");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms(0640));
    EXPECT_EQ(names(), "store.csv;");

    // An output given up before it is finished (a failure between pieces) leaves the old file and
    // no temporary file behind; so does one moved from.
    {
        auto output = open_output(target);
        ASSERT_TRUE(output.has_value());
        ASSERT_TRUE(append(*output, "half").has_value());
        Output moved = std::move(*output);
        ASSERT_TRUE(append(moved, " written").has_value());
    }
    EXPECT_EQ(read(target), "new bytes");
    EXPECT_EQ(names(), "store.csv;");

    // A new file in a folder still to be made, and a folder in the way.
    auto fresh = open_output(dir / "data" / "new.csv");
    ASSERT_TRUE(fresh.has_value());
    ASSERT_TRUE(append(*fresh, "x").has_value());
    ASSERT_TRUE(finish(*fresh).has_value());
    EXPECT_EQ(read(dir / "data" / "new.csv"), "x");
    fs::create_directory(dir / "folder.csv");
    EXPECT_FALSE(open_output(dir / "folder.csv").has_value());
}

TEST_F(FileDir, WriteNewNeverReplaces) {
    put(dir / "taken.yaml", "first");
    fs::create_symlink("nowhere.yaml", dir / "dangling.yaml");
    fs::create_directory(dir / "folder.yaml");
    for (const char* name : {"taken.yaml", "dangling.yaml", "folder.yaml"}) {
        EXPECT_EQ(write_new(dir / name, "second"), false) << name;
    }
    EXPECT_EQ(read(dir / "taken.yaml"), "first");
    EXPECT_FALSE(fs::exists(dir / "nowhere.yaml"));
    EXPECT_EQ(write_new(dir / "sub" / "fresh.yaml", "made"), true);
    EXPECT_EQ(read(dir / "sub" / "fresh.yaml"), "made");
    EXPECT_EQ(names().find(".tmp"), std::string::npos) << names();
}

TEST_F(FileDir, OfManyRacingWritersExactlyOneCreatesTheFile) {
    constexpr int writers = 8;
    for (int round = 0; round < 5; ++round) {
        const fs::path target = dir / ("c" + std::to_string(round) + ".yaml");
        int go[2];
        ASSERT_EQ(::pipe(go), 0);
        std::vector<pid_t> children;
        for (int i = 0; i < writers; ++i) {
            pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                ::close(go[1]);
                char start = 0;
                (void)!::read(go[0], &start, 1);  // every writer waits for the same moment
                auto created = write_new(target, "writer " + std::to_string(i));
                ::_exit(!created ? 2 : *created ? 0 : 1);
            }
            children.push_back(pid);
        }
        ::close(go[0]);
        ::close(go[1]);  // end of file releases every writer at once
        int winners = 0;
        for (pid_t pid : children) {
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFEXITED(status));
            ASSERT_NE(WEXITSTATUS(status), 2);
            winners += WEXITSTATUS(status) == 0 ? 1 : 0;
        }
        EXPECT_EQ(winners, 1) << "round " << round;
        EXPECT_TRUE(read(target).value_or("").starts_with("writer "));
    }
    EXPECT_EQ(names().find(".tmp"), std::string::npos) << names();
}

// A process id that no process holds: a child that has ended and been reaped.
pid_t dead_pid() {
    pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pid;
}

std::string temp_name(pid_t pid, unsigned n) {
    char name[40];
    std::snprintf(name, sizeof name, ".qb-%lx-%x.tmp", static_cast<unsigned long>(pid), n);
    return name;
}

TEST_F(FileDir, EveryWriterRemovesTheTemporaryFilesOfDeadProcessesInItsFolder) {
    // A live process other than this one: a child waiting for its pipe to close.
    int hold[2];
    ASSERT_EQ(::pipe(hold), 0);
    const pid_t live = ::fork();
    ASSERT_GE(live, 0);
    if (live == 0) {
        ::close(hold[1]);
        char byte = 0;
        (void)!::read(hold[0], &byte, 1);
        ::_exit(0);
    }
    ::close(hold[0]);
    const pid_t dead = dead_pid();
    // Each writer writes into a folder of the course `dir / "course"`; the folder is cleaned. A
    // folder outside the course, or a write that names no course, is not: the leftovers there
    // may be someone else's files of the same name.
    using Writer = std::function<bool(const fs::path&, const fs::path&)>;
    Batch batch;
    const std::pair<const char*, Writer> writers[] = {
        {"write",
         [](const fs::path& d, const fs::path& c) { return write(d / "a.md", "a", {.within = c}).has_value(); }},
        {"write_new",
         [](const fs::path& d, const fs::path& c) { return write_new(d / "b.md", "b", c).value_or(false); }},
        {"batch",
         [&](const fs::path& d, const fs::path& c) {
             return write(d / "c.md", "c", {.within = c, .batch = &batch}).has_value() &&
                    write(d / "d.md", "d", {.within = c, .batch = &batch}).has_value() && commit(batch).has_value();
         }},
        {"output",
         [](const fs::path& d, const fs::path& c) {
             auto out = open_output(d / "e.md", {.within = c});
             return out && append(*out, "e") && finish(*out);
         }},
    };
    const fs::path course = dir / "course";
    const std::string kept[] = {temp_name(live, 3), ".qb-zz-1.tmp", ".qb-0-1.tmp", "notes.tmp", ".qb-1f-.tmp"};
    const std::string leftovers[] = {temp_name(dead, 0), temp_name(dead, 0x1a), temp_name(::getpid(), 7)};
    struct Place {
        fs::path folder;
        fs::path course;
        bool cleaned;
    };
    for (const auto& [label, writer] : writers) {
        const Place places[] = {
            {course / label, course, true},
            {dir / "elsewhere" / label, course, false},
            {dir / "unbounded" / label, {}, false},
        };
        for (const Place& place : places) {
            fs::create_directories(place.folder);
            for (const std::string& name : kept) {
                put(place.folder / name, "keep");
            }
            for (const std::string& name : leftovers) {
                put(place.folder / name, "leftover");
            }
            ASSERT_TRUE(writer(place.folder, place.course)) << label;
            for (const std::string& name : kept) {
                EXPECT_TRUE(fs::exists(place.folder / name)) << place.folder << ": " << name;
            }
            for (const std::string& name : leftovers) {
                EXPECT_EQ(fs::exists(place.folder / name), !place.cleaned) << place.folder << ": " << name;
            }
        }
    }
    ::close(hold[1]);
    ::waitpid(live, nullptr, 0);
}

TEST_F(FileDir, ALinkLeadingOutOfTheCourseIsNotWrittenThrough) {
    const fs::path course = dir / "course";
    const fs::path outside = dir / "home";
    fs::create_directories(course / "build");
    fs::create_directories(course / "shared");
    fs::create_directories(outside);
    put(outside / ".bashrc", "mine");
    put(course / "shared" / "bank.yaml", "old");
    fs::create_directory_symlink("../home", course / "escape");  // a directory link leading out
    struct Case {
        const char* link;
        fs::path target;  // as stored in the link
        bool refused;
    };
    const Case cases[] = {
        {"relative.typ", "../../home/.bashrc", true},
        {"absolute.typ", outside / ".bashrc", true},
        {"dangling.typ", "../../home/new-file", true},
        {"through-dir.typ", "../escape/.bashrc", true},
        {"chain.typ", "relative.typ", true},
        {"inside.yaml", "../shared/bank.yaml", false},
        {"inside-dangling.yaml", "../shared/new.yaml", false},
    };
    for (const Case& c : cases) {
        fs::create_symlink(c.target, course / "build" / c.link);
    }
    // The course reached through a link of its own compares by its real place.
    fs::create_directory_symlink(course, dir / "course-link");
    for (const fs::path& root : {course, dir / "course-link"}) {
        for (const Case& c : cases) {
            const fs::path link = root / "build" / c.link;
            auto written = write(link, "theirs", {.within = root});
            EXPECT_EQ(written.has_value(), !c.refused) << c.link;
            if (c.refused && !written) {
                EXPECT_EQ(written.error().as<Error::ReadWrite>().path, link);
                EXPECT_NE(message(written.error()).find("outside the course directory"), std::string::npos)
                    << message(written.error());
            }
            EXPECT_TRUE(fs::is_symlink(link)) << c.link;
        }
    }
    EXPECT_EQ(read(outside / ".bashrc"), "mine");
    EXPECT_FALSE(fs::exists(outside / "new-file"));
    EXPECT_EQ(read(course / "shared" / "bank.yaml"), "theirs");
    EXPECT_EQ(read(course / "shared" / "new.yaml"), "theirs");
    // A batch refuses the same way; a path the user named (no course given) is written as asked.
    Batch batch;
    EXPECT_FALSE(write(course / "build" / "relative.typ", "x", {.within = course, .batch = &batch}));
    EXPECT_TRUE(write(course / "build" / "relative.typ", "asked", {}));
    EXPECT_EQ(read(outside / ".bashrc"), "asked");
}

// Every way of changing a file system entry, each given a path below `course / "build"`.
struct Change {
    const char* name;
    std::function<Status(const fs::path& build, const fs::path& course)> run;
};

const Change kChanges[] = {
    {"write", [](const fs::path& b, const fs::path& c) { return write(b / "x.typ", "ours", {.within = c}); }},
    {"batch write",
     [](const fs::path& b, const fs::path& c) {
         Batch batch;
         return write(b / "sub" / "x.typ", "ours", {.within = c, .batch = &batch});
     }},
    {"write_new",
     [](const fs::path& b, const fs::path& c) -> Status {
         QB_TRY(write_new(b / "x.yaml", "ours", c));
         return {};
     }},
    {"open_output",
     [](const fs::path& b, const fs::path& c) -> Status {
         QB_TRY_ASSIGN(out, open_output(b / "x.csv", {.within = c}));
         QB_TRY(append(out, "ours"));
         return finish(out);
     }},
    {"ensure_directory",
     [](const fs::path& b, const fs::path& c) { return ensure_directory(b / "new" / "deeper", c); }},
    {"create_parent", [](const fs::path& b, const fs::path& c) { return create_parent(b / "made" / "x.md", c); }},
    {"remove", [](const fs::path& b, const fs::path& c) { return remove(b / "planted.md", c); }},
};

// Every file below `root` with its bytes, and every directory, in path order.
std::string tree(const fs::path& root) {
    std::string out;
    std::vector<fs::path> paths;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        paths.push_back(entry.path());
    }
    std::ranges::sort(paths);
    for (const fs::path& path : paths) {
        out += path.lexically_relative(root).string();
        out += fs::is_directory(fs::symlink_status(path)) ? "/" : "=" + read(path).value_or("?");
        out += "\n";
    }
    return out;
}

TEST_F(FileDir, NothingIsChangedOutsideTheCourseThroughALinkedDirectory) {
    const fs::path course = dir / "course";
    const fs::path outside = dir / "out";
    fs::create_directories(course / "real");
    fs::create_directories(outside);
    put(outside / "planted.md", "theirs");
    put(outside / temp_name(dead_pid(), 0), "not ours");  // looks like a dead writer's leftover
    const std::string before = tree(outside);
    // The course's `build` leads out: directly, through a link inside that leads out, or dangling.
    struct Layout {
        const char* label;
        std::function<void()> make;
        fs::path link;  // the link the refusal names
    };
    const Layout layouts[] = {
        {"direct", [&] { fs::create_directory_symlink("../out", course / "build"); }, course / "build"},
        {"relayed",
         [&] {
             fs::create_directory_symlink("../../out", course / "real" / "away");
             fs::create_directory_symlink("real/away", course / "build");
         },
         course / "build"},
        {"absolute", [&] { fs::create_directory_symlink(outside, course / "build"); }, course / "build"},
    };
    // Targets are named by their real path.
    const std::string target = fs::canonical(outside).string();
    fs::create_directory_symlink("course", dir / "course-link");
    for (const Layout& layout : layouts) {
        layout.make();
        for (const Change& change : kChanges) {
            // The course as given, and the course reached through a link of its own.
            for (const fs::path& root : {course, dir / "course-link"}) {
                const fs::path shown = root / layout.link.lexically_relative(course);
                auto done = change.run(root / "build", root);
                ASSERT_FALSE(done) << layout.label << ", " << change.name;
                EXPECT_EQ(message(done.error()), "cannot read or write " + shown.string() + ": a symbolic link to " +
                                                     target +
                                                     ", outside the course directory; nothing is written through it")
                    << layout.label << ", " << change.name;
                // The same path named without a course is the user's own and is not refused here.
                EXPECT_TRUE(check_inside(root / "build" / "x.typ", {}));
            }
            EXPECT_EQ(tree(outside), before) << layout.label << ", " << change.name;
        }
        fs::remove(course / "build");
        fs::remove(course / "real" / "away");
    }
    // A path the user named outside the course that passes through the course's link is refused
    // at that link, which lies below the course.
    fs::create_directory_symlink("../out", course / "build");
    fs::create_directory_symlink("course/build", dir / "mine");
    auto through = write(dir / "mine" / "x.md", "ours", {.within = course});
    ASSERT_FALSE(through);
    EXPECT_EQ(through.error().as<Error::ReadWrite>().path, (fs::canonical(course) / "build").string());
    EXPECT_EQ(tree(outside), before);
}

TEST_F(FileDir, LinksThatStayInsideTheCourseAreFollowed) {
    // The course is reached through a link, and its `build` is a link to another of its folders,
    // through a `..` that leaves and re-enters it by its real name.
    fs::create_directories(dir / "real" / "course" / "out" / "build");
    fs::create_directory_symlink("real/course", dir / "current");
    fs::create_directory_symlink("../course/out/build", dir / "real" / "course" / "build");
    put(dir / "real" / "course" / "out" / "build" / "planted.md", "old");
    for (const fs::path& course : {dir / "current", dir / "real" / "course", fs::path("current")}) {
        const fs::path cwd = fs::current_path();
        fs::current_path(dir);  // the relative course is read from the working directory
        for (const Change& change : kChanges) {
            auto done = change.run(course / "build", course);
            EXPECT_TRUE(done) << course << ", " << change.name << ": " << (done ? "" : message(done.error()));
        }
        fs::current_path(cwd);
        put(dir / "real" / "course" / "out" / "build" / "planted.md", "old");
    }
    EXPECT_EQ(read(dir / "real" / "course" / "out" / "build" / "x.typ"), "ours");
    EXPECT_TRUE(fs::is_directory(dir / "real" / "course" / "out" / "build" / "new" / "deeper"));
    EXPECT_TRUE(fs::is_symlink(dir / "real" / "course" / "build"));
}

TEST_F(FileDir, ABatchRenamesEachFileWhenCompleteAndSyncsOnce) {
    Batch batch;
    for (int i = 0; i < 50; ++i) {
        const fs::path path = dir / (i % 2 ? "odd" : "even") / (std::to_string(i) + ".md");
        ASSERT_TRUE(write(path, "report " + std::to_string(i), {.within = {}, .batch = &batch}));
        EXPECT_EQ(read(path), "report " + std::to_string(i));  // in place before the commit
    }
    EXPECT_EQ(batch.folders, (std::vector<fs::path>{dir / "even", dir / "odd"}));
    ASSERT_TRUE(commit(batch));
    EXPECT_TRUE(batch.folders.empty());
    EXPECT_TRUE(commit(batch));  // nothing left to sync
    for (const char* sub : {"even", "odd"}) {
        for (const auto& entry : fs::directory_iterator(dir / sub)) {
            EXPECT_EQ(entry.path().extension(), ".md") << entry.path();
        }
    }
}

}  // namespace
}  // namespace quillbrook::platform::file
