// Benchmark of the two grading-export readers at a large class's size: a Canvas Student Analysis
// export of 20,000 students by 50 questions, and a Gradescope directory of 50 question files of
// 20,000 students each (QB_BENCH_STUDENTS sets another count). Each is read and enriched from the
// record as `ingest` does (straight into the compact table), best of three.
//
// The exports and the timings (ingest_bench.json) are left in QB_BENCH_OUT, when set, for
// bench/ingest_duckdb.mjs, which times DuckDB's read_csv of the same files on one thread and prints
// the ratios; without it they go to a temporary directory that is removed afterwards.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "best_time.h"
#include "data/canvas.h"
#include "data/gradescope.h"
#include "model/assessment.h"
#include "model/catalog.h"

namespace {

using namespace quillbrook;
namespace fs = std::filesystem;

// Not const because main may overwrite it from the environment. Both writers read it, so it has to
// be settled before either one runs.
size_t student_count = 20000;
// Questions are numbered from 1 to this value in the catalog, the record and both exports, which
// is what lets an answer find its item.
constexpr uint32_t kQuestions = 50;
constexpr size_t kOptions = 4;

std::string stem(uint32_t q) {
    // The condition number is (q * 7) % 13, so question 2 gets 14 % 13 = 1. The catalog and the
    // Canvas header both take their stem from here and so agree word for word.
    return fmt::format("Which statement about topic {} holds for a cell under condition {}?", q, q * 7 % 13);
}
std::string option_text(uint32_t q, size_t o) {
    // The cast is needed because 'A' + o is a size_t, which fmt would print as a number: option 2
    // must read C, not 67.
    return fmt::format("Statement {} on topic {}, with some words", static_cast<char>('A' + o), q);
}
// The option a student picks: mostly the key (A), otherwise a distractor.
size_t choice(size_t student, uint32_t q) {
    // A hash of the pair instead of a random generator: the same student and question give the
    // same pick in both exports, whatever order they are written in. The unsigned products may
    // wrap, which is well defined.
    uint64_t h = (student + 1) * 0x9e3779b97f4a7c15ULL ^ (q + 1) * 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 31;
    // Six remainders in ten give the key, index 0; the rest give 1 to 3, which fits four options.
    // For example h = 25 gives 0 (25 % 10 = 5), and h = 16 gives 1 + 16 % 3 = 2, option C.
    return h % 10 < 6 ? 0 : 1 + h % 3;
}

// Builds the items the readers enrich from. The ids, the stems and the keyed option A must stay in
// step with record() and the two writers.
model::catalog::Catalog pool() {
    model::catalog::Catalog catalog;
    for (uint32_t q = 1; q <= kQuestions; ++q) {
        model::catalog::Entry entry;
        entry.item.id = fmt::format("q{}", q);
        entry.item.stem = stem(q);
        entry.item.topics = {"cells"};
        entry.item.learning_objectives = {"lo-cells"};
        for (size_t o = 0; o < kOptions; ++o) {
            model::item::Choice c;
            c.id = std::string(1, static_cast<char>('A' + o));
            c.text = option_text(q, o);
            c.correct = o == 0;
            entry.item.options.push_back(c);
        }
        entry.global_id = "bank::" + entry.item.id;
        // Taken before the push_back, so the size is the position the entry is about to get:
        // question 1 maps to 0.
        catalog.index[entry.global_id] = catalog.entries.size();
        catalog.entries.push_back(entry);
    }
    return catalog;
}

model::assessment::AssessmentFile record() {
    model::assessment::AssessmentFile file;
    file.assessment.id = "final";
    for (uint32_t q = 1; q <= kQuestions; ++q) {
        model::assessment::Placement p;
        p.number = q;
        // Must equal the global_id that pool() builds, since this text is the link from a
        // placement to its catalog entry.
        p.item = fmt::format("bank::q{}", q);
        p.points = 1.0;
        p.key = {"A"};
        file.items.push_back(p);
    }
    return file;
}

// A row is seven student fields, two fields per question (answer text and points earned) and three
// totals. The header follows the same layout, so a field added to one must be added to the other.
void write_canvas(const fs::path& path) {
    std::string out = "name,id,sis_id,section,section_id,submitted,attempt";
    for (uint32_t q = 1; q <= kQuestions; ++q) {
        out += fmt::format(",\"{}: <p>{}</p>\",1.0", 880000 + q, stem(q));
    }
    out += ",n correct,n incorrect,score\n";
    for (size_t s = 0; s < student_count; ++s) {
        out += fmt::format("Student {},{},{},Section {},{},2025-12-10 10:00:00 UTC,1", s, 100000 + s, 2025000000 + s,
                           s % 8, s % 8);
        size_t right = 0;
        for (uint32_t q = 1; q <= kQuestions; ++q) {
            size_t o = choice(s, q);
            // Adds the comparison as 0 or 1. With one point per question, the count of right
            // answers also serves as the score in the last column.
            right += o == 0;
            // Option texts hold a comma, so Canvas quotes them.
            out += fmt::format(",\"{}\",{}", option_text(q, o), o == 0 ? "1" : "0");
        }
        out += fmt::format(",{},{},{}\n", right, kQuestions - right, right);
    }
    std::ofstream(path) << out;
}

// Writes 1.csv to 50.csv, one per question. Header, student rows and the closing point-values row
// each have 17 fields: seven about the submission, four picks, four eliminations, then adjustment
// and comments.
void write_gradescope(const fs::path& dir) {
    fs::create_directories(dir);
    for (uint32_t q = 1; q <= kQuestions; ++q) {
        std::string out =
            "First Name,Last Name,SID,Email,Sections,Score,Submission Time,A,B,C,D,Eliminated A,Eliminated B,"
            "Eliminated C,Eliminated D,Adjustment,Comments\n";
        for (size_t s = 0; s < student_count; ++s) {
            size_t o = choice(s, q);
            out += fmt::format("First{},Last{},{},student{}@example.edu,Section {},{},2025-12-10 10:{:02}:00 -0500", s,
                               s, 2025000000 + s, s, s % 8, o == 0 ? "1.0" : "0.0", s % 60);
            for (size_t k = 0; k < 2 * kOptions; ++k) {
                // Of the eight flags, k = 0 to 3 are picks and 4 to 7 eliminations. The student
                // eliminates the option after the pick, wrapping round: a pick of D (o = 3) sets k
                // = 3 and k = 4 + 4 % 4 = 4, Eliminated A.
                out += k == o || k == kOptions + (o + 1) % kOptions ? ",true" : ",false";
            }
            out += ",,\n";
        }
        out += "Point Values,1.0,,,,,,1.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,,\n";
        std::ofstream(dir / fmt::format("{}.csv", q)) << out;
    }
}

}  // namespace

int main() {
    if (const char* students = std::getenv("QB_BENCH_STUDENTS"); students != nullptr && *students != '\0') {
        student_count = std::strtoul(students, nullptr, 10);
    }
    const char* env = std::getenv("QB_BENCH_OUT");
    // An empty variable counts as unset. This flag also decides whether the directory is deleted
    // at the end, so a directory named by the caller is kept.
    const bool keep = env != nullptr && *env != '\0';
    const fs::path dir = keep ? fs::path(env) : fs::temp_directory_path() / "qb-ingest-bench";
    fs::create_directories(dir);
    const fs::path canvas_file = dir / "ingest_canvas.csv";
    const fs::path gradescope_dir = dir / "ingest_gradescope";
    write_canvas(canvas_file);
    write_gradescope(gradescope_dir);

    const model::catalog::Catalog catalog = pool();
    const model::assessment::AssessmentFile file = record();
    const data::responses::Sitting context =
        data::responses::sitting_of("BIO 101", "Fall 2025", "final", std::nullopt, std::nullopt);
    size_t canvas_rows = 0;
    // The export is already on disk and the catalog built, so the timing covers reading and
    // enrichment alone. The row count leaves the lambda by reference, each run overwriting the
    // last.
    double canvas = quillbrook::bench::best_time([&] {
        auto table = data::canvas::read_table(canvas_file, context, file, catalog);
        if (!table) {
            std::fprintf(stderr, "%s\n", table.error().message().c_str());
            std::exit(1);
        }
        canvas_rows = table->size();
    });
    size_t gradescope_rows = 0;
    double gradescope = quillbrook::bench::best_time([&] {
        auto read = data::gradescope::read_compact(gradescope_dir);
        if (!read) {
            std::fprintf(stderr, "%s\n", read.error().message().c_str());
            std::exit(1);
        }
        // Reading and enrichment are separate calls here, and both stay inside the timed lambda to
        // match what the Canvas timing includes. Moving from the read result is fine because each
        // run reads the directory anew.
        gradescope_rows = data::gradescope::to_table(std::move(*read), context, file, catalog).size();
    });
    uintmax_t gradescope_bytes = 0;
    for (const auto& entry : fs::directory_iterator(gradescope_dir)) {
        gradescope_bytes += entry.file_size();
    }
    std::printf("canvas: %zu responses from %ju bytes in %.3f s\n", canvas_rows, fs::file_size(canvas_file), canvas);
    std::printf("gradescope: %zu responses from %ju bytes in %.3f s\n", gradescope_rows, gradescope_bytes, gradescope);
    // Reached only with the temporary directory in use; returning here also skips the JSON, which
    // would have nowhere to stay.
    if (!keep) {
        fs::remove_all(dir);
        return 0;
    }
    std::ofstream out(dir / "ingest_bench.json");
    out << "{\"canvas_seconds\": " << canvas << ", \"gradescope_seconds\": " << gradescope
        << ", \"canvas_responses\": " << canvas_rows << ", \"gradescope_responses\": " << gradescope_rows << "}\n";
    return out ? 0 : 1;
}
