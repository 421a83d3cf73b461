// What the export subcommands share: their start (course, record, build directory) and the choice
// of documents, which the template command uses too.
#include "commands/export.h"

#include <algorithm>
#include <type_traits>
#include <variant>

#include "helpers.h"
#include "model/layout.h"

namespace quillbrook::commands::export_ {

Result<Start> start(const cli::Cli& cli, std::string_view id) {
    QB_TRY_ASSIGN(catalog, helpers::load(cli));
    QB_TRY_ASSIGN(record, helpers::load_record(catalog, id));
    // The build path must be taken before the return statement, which moves the catalog, and its
    // root with it, into the result.
    std::filesystem::path build = model::layout::Layout{catalog.root}.build();
    return Start{std::move(catalog), std::move(record), std::move(build)};
}

Status check_images(const model::catalog::Catalog& catalog,
                    const std::vector<model::assessment::Placement>& placements) {
    // The problems of all the given placements are gathered into one error, so the user sees them
    // together instead of one per run.
    std::vector<std::string> problems = catalog.image_problems(placements);
    if (!problems.empty()) {
        return fail(Error::problems(std::move(problems)));
    }
    return {};
}

// An empty request means every variant. Otherwise the result follows the order of all_variants,
// not that of the request, and names each variant once; text that does not parse fails the whole
// call.
Result<std::vector<::quillbrook::export_::typst::config::Variant>> pick_variants(
    const std::vector<std::string>& requested) {
    namespace config = ::quillbrook::export_::typst::config;
    std::vector<config::Variant> all(std::begin(config::all_variants), std::end(config::all_variants));
    if (requested.empty()) {
        return all;
    }
    std::vector<config::Variant> named;
    for (const std::string& text : requested) {
        QB_TRY_ASSIGN(variant, config::parse_variant(text));
        named.push_back(variant);
    }
    // Filtering the full list, rather than returning the named one, is what fixes the order and
    // drops repeats: asking for the second, first and second variant gives the first, then the
    // second.
    std::erase_if(all, [&](config::Variant v) { return std::ranges::find(named, v) == named.end(); });
    return all;
}

}  // namespace quillbrook::commands::export_
