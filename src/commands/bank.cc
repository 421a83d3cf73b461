// The `bank` commands: a starter bank file for the instructor to fill in, and the list of the
// course's banks with their item counts. The existence test shared by every command that creates
// a record file lives here too.
#include <cstdint>
#include <map>
#include <string>

#include "commands/records.h"
#include "helpers.h"
#include "model/bank.h"
#include "model/file_id.h"
#include "model/layout.h"
#include "print.h"
#include "util/text.h"
#include "util/yaml.h"

namespace quillbrook::commands::records {

CommandResult bank_new(const cli::Cli& cli, const cli::BankNew& args) {
    QB_TRY(model::file_id::check(args.id));
    std::filesystem::path path = model::layout::Layout{cli.course}.bank_file(args.id);
    QB_TRY(check_inside(path, cli.course));
    if (entry_exists(path)) {
        return fail(Error::usage(error::display_path(path) + " already exists"));
    }
    auto bank = model::bank::BankFile::skeleton(args.id, args.title.value_or(args.id), cli.today);
    // Checked again by the write itself, which never replaces: another run may have won meanwhile.
    QB_TRY_ASSIGN(created, util::yaml::write_new(path, bank.serialize(), cli.course));
    if (!created) {
        return fail(Error::usage(error::display_path(path) + " already exists"));
    }
    print::outf("wrote {}\n", error::display_path(path));
    return false;
}

CommandResult bank_list(const cli::Cli& cli) {
    QB_TRY_ASSIGN(catalog, helpers::load(cli));
    std::map<std::string, std::uint64_t> counts;
    for (const auto& entry : catalog.entries) {
        ++counts[entry.bank];
    }
    // "{id} {count} item(s)  {title}": the words ride in the gaps of the last two columns.
    const util::text::Table table{
        .columns = {{.width = 20}, {.width = 4, .align = util::text::Align::Right}, {.gap = " item(s)  "}}};
    for (const auto& [id, meta] : catalog.banks) {
        auto found = counts.find(id);
        std::uint64_t count = found == counts.end() ? 0 : found->second;
        print::out(table.row({id, std::to_string(count), meta.title}));
    }
    return false;
}

}  // namespace quillbrook::commands::records
