// `template`: helps a course take over the layout of its Typst documents. `list` shows which
// template file each document would use, `dump` writes the built-in templates out for editing (or
// prints them), `config` writes the starter templates/typst.yaml or prints a document's resolved
// configuration. None of them needs course.yaml: they work on the directory named by --course.
#include <system_error>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

#include "commands/export.h"
#include "export/typst.h"
#include "export/typst/builtin.h"
#include "model/layout.h"
#include "platform/file.h"
#include "platform/yaml/emitter.h"
#include "print.h"
#include "util/yaml.h"

namespace quillbrook::commands::export_ {

namespace typst = ::quillbrook::export_::typst;
namespace config = typst::config;
namespace tmpl = typst::template_;

namespace {

// The error_code overload turns a failed look-up into false instead of an exception. Links are
// followed, so a link to a regular file counts, while a directory of that name does not.
bool is_file(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

// Prints one block per variant: the candidate paths in look-up order, the built-in as last resort,
// then the slots of the template that loads. Problems with a template are part of the listing, so
// the result is success without findings.
CommandResult list(const cli::Cli& cli, const cli::TemplateList& args) {
    const std::optional<std::string_view> assessment =
        args.assessment ? std::optional<std::string_view>(*args.assessment) : std::nullopt;
    print::out("Templates are looked up in this order, first match wins:\n\n");
    for (config::Variant variant : config::all_variants) {
        print::outf("{}\n", config::name(variant));
        bool found = false;
        for (const std::filesystem::path& candidate : tmpl::candidates(cli.course, variant, assessment)) {
            const bool file = is_file(candidate);
            // The arrow marks the first candidate that exists. With candidates absent, present,
            // present, the first line gets "(absent)", the second the arrow, and the third
            // neither, since it is shadowed.
            print::outf("  {} {}{}\n", file && !found ? "->" : "  ", error::display_path(candidate),
                        file ? "" : " (absent)");
            // Updated only after the line is printed, because the arrow test needs to know whether
            // an earlier candidate matched.
            found = found || file;
        }
        print::outf("  {} built-in\n", found ? "  " : "->");

        auto loaded = tmpl::load(cli.course, variant, assessment, std::nullopt);
        // A template that fails to load is reported in its own block and the loop goes on, so one
        // broken file does not hide the state of the other variants.
        if (!loaded) {
            print::outf("     unusable: {}\n", loaded.error().message());
        } else if (loaded->regions.empty()) {
            print::out("     slots: none — this template injects nothing\n");
        } else {
            std::vector<std::string_view> names;
            for (const tmpl::Region& region : loaded->regions) {
                names.push_back(tmpl::name(region.slot));
            }
            print::outf("     slots: {}\n", fmt::join(names, ", "));
        }
        print::out("\n");
    }
    const std::filesystem::path file = model::layout::Layout{cli.course}.typst_config();
    if (is_file(file)) {
        print::outf("Config: {}\n", error::display_path(file));
    } else {
        print::outf("Config: none ({} is absent, so built-in defaults apply)\n", error::display_path(file));
    }
    return false;
}

// Writes the chosen built-in templates to a directory, or prints them. With to_stdout it returns
// before any path is worked out, so the output directory and --force play no part.
CommandResult dump(const cli::Cli& cli, const cli::TemplateDump& args) {
    QB_TRY_ASSIGN(variants, pick_variants(args.variant));
    if (args.to_stdout) {
        // The built-in texts are the program's own, printed byte for byte.
        if (variants.size() == 1) {
            print::out_raw(tmpl::builtin_template(variants.front()));
            return false;
        }
        // With several templates, each gets a heading in the form of a Typst line comment, and a
        // blank line separates it from the one before; the first has no leading blank line.
        for (size_t i = 0; i < variants.size(); ++i) {
            print::out_raw(fmt::format("{}// ── {}.typ ──\n", i > 0 ? "\n" : "", config::name(variants[i])));
            print::out_raw(tmpl::builtin_template(variants[i]));
        }
        return false;
    }
    const std::filesystem::path directory = args.out ? *args.out : model::layout::Layout{cli.course}.templates();
    // No link below the course may lead a write out of it, whoever named the directory.
    QB_TRY_ASSIGN(dumped, tmpl::dump(directory, variants, args.force, cli.course));
    for (const std::filesystem::path& path : dumped.written) {
        print::outf("wrote {}\n", error::display_path(path));
    }
    for (const std::filesystem::path& path : dumped.kept) {
        print::outf("kept {} (already exists; --force to overwrite)\n", error::display_path(path));
    }
    // The editing hint needs at least one file written and is dropped by --quiet; the wrote and
    // kept lines above are printed regardless.
    if (!dumped.written.empty() && !cli.quiet) {
        print::outf(
            "\nThese are yours to edit. Only the marked regions are replaced on export,\nso restyle freely:\n"
            "  typst watch {}\n",
            error::display_path(directory / "exam.typ"));
    }
    // A kept file raises the findings flag, even when others were written, so a script can tell a
    // partial dump (exit status 2) from a complete one (0).
    return !dumped.kept.empty();
}

// The variant name is parsed before the configuration is loaded, so a bad name is reported first.
// Nothing is printed until the YAML text is complete, which keeps a failure from leaving half a
// document on the output.
CommandResult show_resolved(const cli::Cli& cli, std::string_view requested) {
    QB_TRY_ASSIGN(variant, config::parse_variant(requested));
    QB_TRY_ASSIGN(file, typst::load_config(cli.course));
    auto text = platform::yaml::emit(config::write_render_config(file.resolve(variant)));
    if (!text) {
        return fail(Error::other(std::move(text).error()));
    }
    // The heading starts with # and is therefore a YAML comment: the whole output still parses as
    // YAML.
    print::outf("# Resolved configuration for `{}`, after every layer.\n", config::name(variant));
    print::out(*text);
    return false;
}

CommandResult write_starter(const cli::Cli& cli, const cli::TemplateConfig& args) {
    const std::filesystem::path path = args.out ? *args.out : model::layout::Layout{cli.course}.typst_config();
    const std::string_view starter = typst::builtin::starter_config();
    // Stays true on the --force path, where a failed write has already returned through QB_TRY.
    // Only write_new can report that it created nothing.
    bool written = true;
    if (args.force) {
        QB_TRY(platform::file::write(path, starter, {.within = cli.course}));
    } else {
        // Created only if nothing is there, so a file that appears meanwhile is not replaced either.
        QB_TRY_ASSIGN(created, platform::file::write_new(path, starter, cli.course));
        written = created;
    }
    // An existing file is an error here, with exit status 1, unlike dump, which keeps such files
    // and reports findings.
    if (!written) {
        return fail(Error::usage(fmt::format(
            "{} already exists; pass --force to overwrite it, or --resolved <variant> to see what it currently "
            "produces",
            error::display_path(path))));
    }
    print::outf("wrote {}\n", error::display_path(path));
    return false;
}

}  // namespace

CommandResult template_list(const cli::Cli& cli, const cli::TemplateList& args) {
    return list(cli, args);
}

CommandResult template_dump(const cli::Cli& cli, const cli::TemplateDump& args) {
    return dump(cli, args);
}

// A requested variant takes precedence: nothing is written then, and the output path and --force
// are not looked at.
CommandResult template_config(const cli::Cli& cli, const cli::TemplateConfig& args) {
    return args.resolved ? show_resolved(cli, *args.resolved) : write_starter(cli, args);
}

}  // namespace quillbrook::commands::export_
