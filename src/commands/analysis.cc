// Handlers of ingest and calibrate (analyze lives in analyze.cc, data in data.cc, report in report.cc). Each is replaced as its work lands.
#include "commands/analysis.h"

namespace quillbrook::commands::analysis {

CommandResult ingest(const cli::Cli& /*cli*/, const cli::IngestCommand& /*command*/) {
    return fail(not_available("ingest"));
}

CommandResult calibrate(const cli::Cli& /*cli*/, const cli::CalibrateArgs& /*args*/) {
    return fail(not_available("calibrate"));
}

}  // namespace quillbrook::commands::analysis
