// The ingest command: one grading export of one administration becomes stored responses. The
// export is read and enriched from the record before anything is printed; nothing is
// written before the summary, and nothing at all on a dry run.
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "commands/ingest_input.h"
#include "commands/ingest_stored.h"
#include "commands/results.h"
#include "data/canvas.h"
#include "data/gradescope.h"
#include "data/store.h"
#include "data/store_salt.h"
#include "helpers.h"
#include "model/layout.h"
#include "print.h"
#include "util/num.h"

namespace quillbrook::commands::results {

namespace {

const cli::IngestCommon& common_of(const cli::IngestCommand& command) {
    return std::visit([](const auto& variant) -> const cli::IngestCommon& { return variant.common; }, command.value);
}

// The grading-time notes of the options that earned part of a question's points.
void print_partial_credit(const std::vector<data::gradescope::Question>& questions) {
    for (const data::gradescope::Question& question : questions) {
        for (const data::gradescope::PartialCredit& partial : question.partial_credit()) {
            print::outf("! q{}: option {} earned {} of {} points at grading time{}\n", question.number, partial.letter,
                        util::num::display(partial.points), util::num::display(question.points_possible()),
                        partial.text ? " — " + *partial.text : std::string());
        }
    }
}

}  // namespace

CommandResult ingest(const cli::Cli& cli, const cli::IngestCommand& command) {
    cli::IngestCommon options = common_of(command);
    if (options.salt_file && !options.pseudonymize) {
        return fail(Error::usage("--salt-file is only used with --pseudonymize"));
    }
    QB_TRY_ASSIGN(catalog, helpers::load(cli));
    QB_TRY_ASSIGN(record, helpers::load_record(catalog, options.assessment));
    if (options.form) {
        // A label that names none of the record's forms would leave a shuffled form's printed letters
        // unmapped and store the responses beside those of the real form; one typed in another case is
        // that form, recorded under its declared id.
        QB_TRY_ASSIGN(form, helpers::pick_form(record, *options.form));
        options.form = form.id;
    }
    QB_TRY_ASSIGN(context, ingest_input::sitting(catalog, record, options));

    // The responses end in the compact form the store writes. A Canvas export is read straight into
    // it, enriched attempt by attempt; a Gradescope export's rows are read question file by question
    // file into a compact list, then enriched a few at a time into it.
    data::responses::Table table;
    std::optional<std::string> salt;  // kept until the store has pseudonymised what it holds
    const auto* canvas = std::get_if<cli::IngestCommand::Canvas>(&command.value);
    if (canvas) {
        QB_TRY_ASSIGN(read, data::canvas::read_table(canvas->file, context, record, catalog));
        table = std::move(read);
    } else {
        const auto& gradescope = std::get<cli::IngestCommand::Gradescope>(command.value);
        QB_TRY_ASSIGN(read, data::gradescope::read_compact(gradescope.dir));
        // Printed letters become bank letters before keys, notes and responses are derived; the form
        // the export's own key identifies is the form of its responses.
        QB_TRY_ASSIGN(reading, data::gradescope::to_bank_letters(read.questions, record, catalog, options.form));
        context.form = reading.form;
        for (const std::string& note : reading.notes) {
            print::outf("! {}\n", note);
        }
        print_partial_credit(read.questions);
        table = data::gradescope::to_table(std::move(read), context, record, catalog);
    }
    std::optional<std::string> fingerprint;
    if (options.pseudonymize) {
        QB_TRY_ASSIGN(read_salt, ingest_input::read_salt(options.salt_file));
        salt = std::move(read_salt);
        fingerprint = data::store_salt::fingerprint(*salt);
    }
    // The stored students keep their keys: an ingest with other ones (raw ids into an administration
    // stored under pseudonyms, or another salt) is refused before anything is printed or written,
    // and without opening the store, which would create it on a dry run.
    data::store::Store stored;
    stored.root = model::layout::Layout{cli.course}.data();
    if (!table.empty()) {
        QB_TRY(data::store_salt::check(stored, context.administration_id, fingerprint));
    }
    // An export a spreadsheet re-saved has lost its ids' leading zeros: stored, it would add the
    // administration's students a second time.
    QB_TRY(ingest_stored::check_against_store(table, stored.root, salt, context.administration_id));
    if (options.pseudonymize) {
        data::responses::pseudonymize(table, *salt);
        print::out("identifiers replaced with keyed pseudonyms\n");
    }
    for (const std::string& warning : table.warnings) {
        print::outf("! {}\n", warning);
    }
    // Distinct students and items among the rows.
    std::vector<bool> seen(table.students.size(), false);
    size_t students = 0;
    for (uint32_t student : table.rows.student) {
        students += seen[student] ? 0 : 1;
        seen[student] = true;
    }
    std::vector<bool> used(table.questions.size(), false);
    for (uint32_t question : table.rows.question) {
        used[question] = true;
    }
    std::unordered_set<uint32_t> items;
    for (size_t q = 0; q < table.questions.size(); ++q) {
        if (used[q]) {
            items.insert(table.questions[q].number);
        }
    }
    print::outf("\n{} response(s): {} student(s) x {} item(s)\n", table.size(), students, items.size());
    if (options.dry_run) {
        print::out("(dry run, nothing written)\n");
        return false;
    }
    QB_TRY_ASSIGN(store, data::store::Store::open(model::layout::Layout{cli.course}.data()));
    if (options.format) {
        store.csv = *options.format == cli::StoreFormat::Csv;
    }
    if (salt) {
        store.pseudonym = [&salt](std::string_view key) { return data::responses::pseudonym(*salt, key); };
        store.salt_fingerprint = fingerprint;
    }
    QB_TRY_ASSIGN(written, store.write(table));
    salt.reset();
    for (const data::store::Written& file : written) {
        for (const std::string& replaced : file.replaced) {
            print::outf("! {}\n", replaced);
        }
        for (const std::string& kept : file.kept) {
            print::outf("! {}\n", kept);
        }
        if (file.pseudonymised > 0) {
            print::outf(
                "! {} stored student(s) that an earlier ingest stored with their identifiers are now stored "
                "under keyed pseudonyms too\n",
                file.pseudonymised);
        }
    }
    for (const data::store::Written& file : written) {
        print::outf("wrote {}\n", error::display_path(file.path));
    }
    for (const data::store::Written& file : written) {
        if (!file.removed) {
            continue;
        }
        const std::string removed = error::display_path(*file.removed);
        const std::string path = error::display_path(file.path);
        if (file.removed_moved == file.removed_rows) {
            print::outf("removed {}: its responses are now in {}\n", removed, path);
        } else if (file.removed_moved == 0) {
            print::outf(
                "removed {}: each of its {} response(s) was replaced by a newer one of the same student and "
                "question\n",
                removed, file.removed_rows);
        } else {
            print::outf(
                "removed {}: {} of its {} response(s) are now in {}; the other {} were replaced by newer "
                "ones of the same student and question\n",
                removed, file.removed_moved, file.removed_rows, path, file.removed_rows - file.removed_moved);
        }
    }
    // `init` keeps `data` under version control: the identifiers would be committed with it.
    if (!written.empty() && !options.pseudonymize) {
        std::vector<std::string> paths;
        for (const data::store::Written& file : written) {
            paths.push_back(error::display_path(file.path));
        }
        print::outf(
            "! {} {} the students' ids and e-mail addresses as exported; to store keyed pseudonyms instead, "
            "ingest with --pseudonymize --salt-file FILE (a secret kept outside the course)\n",
            fmt::join(paths, ", "), paths.size() == 1 ? "holds" : "hold");
    }
    print::outf("\nNext: quillbrook analyze items {}\n      quillbrook report cohort {}\n", options.assessment,
                options.assessment);
    return false;
}

}  // namespace quillbrook::commands::results
