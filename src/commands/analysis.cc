// Handlers of ingest, calibrate and report (analyze lives in analyze.cc, data in data.cc). Each is replaced as its work lands.
#include "commands/analysis.h"

namespace quillbrook::commands::analysis {

CommandResult ingest(const cli::Cli& /*cli*/, const cli::IngestCommand& /*command*/) {
    return fail(not_available("ingest"));
}

CommandResult calibrate(const cli::Cli& /*cli*/, const cli::CalibrateArgs& /*args*/) {
    return fail(not_available("calibrate"));
}

CommandResult report(const cli::Cli& /*cli*/, const cli::ReportCommand& /*command*/) {
    return fail(not_available("report"));
}

}  // namespace quillbrook::commands::analysis
