// Handlers of `init` and `schema`: turning a directory into a new course (layout, starter
// course.yaml, JSON Schemas, optional example bank, .gitignore) and rewriting the schema files of
// an existing one. `init` refuses to run over an existing course.yaml and never destroys what it
// finds: an existing .gitignore is extended, an existing example bank is left alone.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "authoring/jsonschema.h"
#include "commands/project.h"
#include "commands/project_init.h"
#include "model/bank.h"
#include "model/course.h"
#include "model/layout.h"
#include "platform/file.h"
#include "print.h"
#include "util/text.h"
#include "util/yaml.h"

namespace quillbrook::commands::project {

namespace {

// A line of a .gitignore without trailing white space (so that CRLF files compare equal).
std::string_view rstrip(std::string_view line) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    return line;
}

// Writes .gitignore: the standard text into a new file, the missing rules into an existing one.
Status write_gitignore(const std::filesystem::path& path) {
    if (!platform::file::entry_exists(path)) {
        return platform::file::write(path, kGitignore, {.within = path.parent_path()});
    }
    QB_TRY_ASSIGN(existing, util::yaml::read_file(path));
    auto merged = merge_gitignore(existing);
    if (!merged) {
        return {};
    }
    return platform::file::write(path, *merged, {.within = path.parent_path()});
}

}  // namespace

std::optional<std::string> merge_gitignore(std::string_view existing) {
    std::vector<std::string_view> present;
    for (std::string_view line : util::text::split_lines(existing)) {
        present.push_back(rstrip(line));
    }
    auto has = [&](std::string_view line) {
        for (std::string_view other : present) {
            if (other == line) {
                return true;
            }
        }
        return false;
    };

    // The standard text by paragraph: a paragraph is appended when one of its rules is missing,
    // together with those of its comment lines that the file lacks.
    std::vector<std::vector<std::string_view>> additions;
    std::vector<std::string_view> comments;
    std::vector<std::string_view> rules;
    auto close_paragraph = [&] {
        if (!rules.empty()) {
            std::vector<std::string_view> paragraph;
            for (std::string_view line : comments) {
                if (!has(line)) {
                    paragraph.push_back(line);
                }
            }
            paragraph.insert(paragraph.end(), rules.begin(), rules.end());
            additions.push_back(std::move(paragraph));
        }
        comments.clear();
        rules.clear();
    };
    for (std::string_view line : util::text::split_lines(kGitignore)) {
        if (line.empty()) {
            close_paragraph();
        } else if (line.starts_with('#')) {
            comments.push_back(line);
        } else if (!has(line)) {
            rules.push_back(line);
        }
    }
    close_paragraph();
    if (additions.empty()) {
        return std::nullopt;
    }

    std::string text(existing);
    if (!text.empty() && !text.ends_with('\n')) {
        text += '\n';
    }
    bool blank_before = text.empty() || text.ends_with("\n\n") || text == "\n";
    for (const auto& paragraph : additions) {
        if (!blank_before) {
            text += '\n';
        }
        for (std::string_view line : paragraph) {
            text += line;
            text += '\n';
        }
        blank_before = false;
    }
    return text;
}

CommandResult init(const cli::Cli& cli, const cli::InitArgs& args) {
    const model::layout::Layout layout{cli.course};
    const std::filesystem::path course_file = layout.course_file();
    auto exists = [&] {
        return fail(
            Error::usage(fmt::format("{} already exists; refusing to overwrite it", error::display_path(course_file))));
    };
    if (platform::file::entry_exists(course_file)) {
        return exists();
    }
    // Nothing is created before every destination is known to stay inside the course.
    std::vector<std::filesystem::path> destinations = layout.directories();
    destinations.push_back(course_file);
    destinations.push_back(layout.gitignore());
    for (const authoring::jsonschema::SchemaFile& file : authoring::jsonschema::files()) {
        destinations.push_back(layout.schema() / file.file_name);
    }
    if (args.with_examples) {
        destinations.push_back(layout.bank_file("example"));
    }
    for (const std::filesystem::path& destination : destinations) {
        QB_TRY(platform::file::check_inside(destination, layout.root));
    }

    QB_TRY(layout.create_all());

    auto course = model::course::CourseFile::skeleton(args.code, args.title, args.term);
    QB_TRY_ASSIGN(created, util::yaml::write_new(course_file, model::course::write(course), layout.root));
    if (!created) {
        return exists();
    }
    print::outf("wrote {}\n", error::display_path(course_file));

    QB_TRY_ASSIGN(schemas, authoring::jsonschema::write_all(layout.schema(), layout.root));
    print::outf("wrote {} JSON Schema files\n", schemas.size());

    if (args.with_examples) {
        const std::filesystem::path example = layout.bank_file("example");
        auto bank = model::bank::BankFile::skeleton("example", "Example bank", cli.today);
        QB_TRY_ASSIGN(written, util::yaml::write_new(example, bank.serialize(), layout.root));
        if (written) {
            print::outf("wrote {}\n", error::display_path(example));
        } else {
            print::outf("! {} already exists; left unchanged\n", error::display_path(example));
        }
    }

    QB_TRY(write_gitignore(layout.gitignore()));

    print::outf("\nNext: edit {} to add your learning objectives and lectures, then\n",
                course_file.filename().string());
    print::out("  quillbrook bank new unit-1 --title \"Unit 1\"\n");
    print::out("  quillbrook validate\n");
    return false;
}

CommandResult schema(const cli::Cli& cli) {
    QB_TRY(authoring::jsonschema::run_schema_command(cli.course));
    return false;
}

}  // namespace quillbrook::commands::project
