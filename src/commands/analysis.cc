// Handler of calibrate (analyze lives in analyze.cc, data in data.cc, ingest in ingest.cc, report in report.cc). It is
// replaced when its work lands.
#include "commands/analysis.h"

namespace quillbrook::commands::analysis {

CommandResult calibrate(const cli::Cli& /*cli*/, const cli::CalibrateArgs& /*args*/) {
    return fail(not_available("calibrate"));
}

}  // namespace quillbrook::commands::analysis
