// The commands that create, list and draw the course's own records: `bank` (new, list),
// `assessment` (new, list, show), `assemble` and `usage` (history, unused). The dispatcher calls
// one function per subcommand; each loads what it needs, prints its normal output and returns
// the findings flag (set only by `assessment show` when the record has problems).
#pragma once

#include <filesystem>

#include "cli.h"
#include "commands.h"
#include "model/assessment.h"
#include "platform/file.h"

namespace quillbrook::commands::records {

// bank new: writes banks/{id}.yaml under the course directory; refuses an existing path.
CommandResult bank_new(const cli::Cli& cli, const cli::BankNew& args);
// bank list: one line per bank with its item count (every status) and title.
CommandResult bank_list(const cli::Cli& cli);

// assessment new: writes assessments/{id}.yaml under the course directory; refuses an existing path.
CommandResult assessment_new(const cli::Cli& cli, const cli::AssessmentNew& args);
// assessment list: one row per record, by date then id; the course file is not read.
CommandResult assessment_list(const cli::Cli& cli);
// assessment show: the record summary, then its problems against the pool (findings when any).
CommandResult assessment_show(const cli::Cli& cli, const cli::AssessmentShow& args);

// assemble: draws a new record by the blueprint of the options, prints it and writes it (unless
// --dry-run). Never sets the findings flag.
CommandResult assemble(const cli::Cli& cli, const cli::AssembleArgs& args);
// The blueprint that the assemble options ask for: level, bonus and objective pieces parsed
// (the first bad piece fails with Error::Usage), filters copied, cooldown and seed always set.
Result<model::assessment::Blueprint> blueprint_of(const cli::AssembleArgs& args);

// usage history: uses of every pool item (or of the one named item) with their last date and places.
CommandResult usage_history(const cli::Cli& cli, const cli::UsageHistory& args);
// usage unused: usable items that no record places, in byte order of their global ids.
CommandResult usage_unused(const cli::Cli& cli);

// Whether any file-system entry is at the path, a dangling symbolic link included: the `new`
// commands and assemble never replace what is there without being told to.
using platform::file::entry_exists;
// Refuses a destination below the course reached through a link that leads out of it: checked
// before anything else, so the refusal names the link rather than what lies beyond it.
using platform::file::check_inside;

// Refuses, with Error::Usage naming that file, a record id that a record in `dir` other than the
// file named after the id already holds: results are stored per record id, so two records sharing
// one would mix their responses. `--force` replaces only the file named after the id.
Status refuse_id_held_elsewhere(const std::filesystem::path& dir, const std::string& id);

}  // namespace quillbrook::commands::records
