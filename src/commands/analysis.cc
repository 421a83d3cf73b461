// Handlers of ingest, calibrate, report and data (analyze lives in analyze.cc). Each is replaced as its work lands.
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

CommandResult data(const cli::Cli& /*cli*/) {
    return fail(not_available("data"));
}

}  // namespace quillbrook::commands::analysis
