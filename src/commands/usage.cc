// The `usage` commands: where and when each item of the pool was given, and which usable items
// no record has ever placed. Both read the usage history that the records on disk give; items are
// matched by the placement's item text, byte for byte.
#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "commands/records.h"
#include "helpers.h"
#include "model/catalog.h"
#include "model/history.h"
#include "model/layout.h"
#include "print.h"
#include "util/text.h"

namespace quillbrook::commands::records {

namespace {

using model::history::History;
using model::history::Usage;

// ITEM (cut to 34 characters), USES, LAST, WHERE.
const util::text::Table& history_table() {
    static const util::text::Table table{
        .columns = {{.width = 34, .cut = true}, {.width = 5, .align = util::text::Align::Right}, {.width = 12}, {}}};
    return table;
}

}  // namespace

CommandResult usage_history(const cli::Cli& cli, const cli::UsageHistory& args) {
    QB_TRY_ASSIGN(catalog, helpers::load(cli));
    QB_TRY_ASSIGN(history, History::load(model::layout::Layout{catalog.root}.assessments()));

    std::vector<std::string> ids;
    if (args.item) {
        QB_TRY_ASSIGN(global_id, catalog.resolve(*args.item));
        ids.push_back(std::move(global_id));
    } else {
        for (const auto& entry : catalog.entries) {
            ids.push_back(entry.global_id);
        }
    }

    // The usages of each item text, in history order, so that each row is one look-up.
    std::map<std::string_view, std::vector<const Usage*>, std::less<>> by_item;
    for (const Usage& usage : history.usages) {
        by_item[usage.item].push_back(&usage);
    }

    print::out(history_table().row({"ITEM", "USES", "LAST", "WHERE"}));
    for (const std::string& id : ids) {
        auto found = by_item.find(std::string_view(id));
        if (found == by_item.end() && !args.item) {
            continue;
        }
        std::string where;
        std::size_t uses = 0;
        if (found != by_item.end()) {
            uses = found->second.size();
            for (const Usage* usage : found->second) {
                if (!where.empty()) {
                    where += ", ";
                }
                where += usage->assessment + "#" + std::to_string(usage->number);
            }
        }
        auto last = history.last_used(id);
        print::out(history_table().row({id, std::to_string(uses), last ? last->to_string() : "-", where}));
    }
    return false;
}

CommandResult usage_unused(const cli::Cli& cli) {
    QB_TRY_ASSIGN(catalog, helpers::load(cli));
    QB_TRY_ASSIGN(history, History::load(model::layout::Layout{catalog.root}.assessments()));

    std::set<std::string_view, std::less<>> used;
    for (const Usage& usage : history.usages) {
        used.insert(usage.item);
    }
    std::vector<std::string_view> unused;
    for (const auto& entry : catalog.entries) {
        if (model::catalog::is_usable(entry.item) && !used.contains(std::string_view(entry.global_id))) {
            unused.push_back(entry.global_id);
        }
    }
    std::sort(unused.begin(), unused.end());

    if (unused.empty()) {
        print::out("every approved item has been used at least once\n");
        return false;
    }
    print::outf("{} approved item(s) never used:\n", unused.size());
    for (std::string_view id : unused) {
        print::outf("  {}\n", id);
    }
    return false;
}

}  // namespace quillbrook::commands::records
