// The QTI package of one form: the assessment document with its items and the manifest.
#include <fmt/format.h>

#include <cmath>
#include <map>
#include <set>

#include "authoring/select.h"
#include "export/qti.h"
#include "model/asset_path.h"
#include "model/points.h"
#include "platform/file.h"
#include "util/markup.h"
#include "util/num.h"
#include "util/text.h"

namespace quillbrook::export_::qti {

namespace {

constexpr std::string_view xml_declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

constexpr std::string_view qti_namespace = "http://www.imsglobal.org/xsd/ims_qtiasiv1p2";
constexpr std::string_view qti_schema = "http://www.imsglobal.org/xsd/ims_qtiasiv1p2p1.xsd";
constexpr std::string_view cp_namespace = "http://www.imsglobal.org/xsd/imscp_v1p1";
constexpr std::string_view md_namespace = "http://www.imsglobal.org/xsd/imsmd_v1p2";
constexpr std::string_view xsi_namespace = "http://www.w3.org/2001/XMLSchema-instance";
constexpr std::string_view canvas_namespace = "http://canvas.instructure.com/xsd/cccv1p0";
constexpr std::string_view canvas_schema = "https://canvas.instructure.com/xsd/cccv1p0.xsd";
// read_images puts this before each entry, so File::name already carries it and the manifest uses
// the name as its href unchanged.
constexpr std::string_view web_resources = "web_resources/";

std::string document(const Node& root) {
    std::string out(xml_declaration);
    root.render_into(out, 0);
    return out;
}

// Neither "." nor "/" passes, so in package_path the only dot is that of the extension and an id
// cannot add a directory.
bool is_stem_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

std::string assessment_document(const std::string& ident, const std::string& title, const Options& settings,
                                std::vector<Node> items) {
    Node section = Node{"section"}.attr("ident", "root_section");
    section.children = std::move(items);
    // Attempts, scoring policy and shuffling are written again by meta_document from the same
    // settings; change both places together, or the two documents of one quiz disagree.
    Node metadata =
        nest(Node{"qtimetadata"}, metadata_field("cc_maxattempts", std::to_string(settings.max_attempts)),
             metadata_field("cc_quiz_scoring_policy", settings.keep_latest ? "keep_latest" : "keep_highest"),
             metadata_field("cc_shuffle_answers", settings.shuffle_answers ? "true" : "false"));
    Node root = nest(
        Node{"questestinterop"}
            .attr("xmlns", std::string(qti_namespace))
            .attr("xmlns:xsi", std::string(xsi_namespace))
            .attr("xsi:schemaLocation", fmt::format("{} {}", qti_namespace, qti_schema)),
        nest(Node{"assessment"}.attr("ident", ident).attr("title", title), std::move(metadata), std::move(section)));
    return document(root);
}

// A question of the package: its placement, its item and the stimulus the item names.
struct Question {
    // Points into the `order` vector of build, which therefore has to stay alive and unchanged
    // until the items are built.
    const model::assessment::Placement* placement;
    const model::item::Item* item;
    // Null when the item names no stimulus or names one that the course does not list.
    const model::course::Stimulus* stimulus;
    double points;
};

// The manifest: the quiz (its document, depending on its settings file), the settings file, and
// one web content resource per image.
std::string manifest_document(const std::string& record_id, const std::string& name, const std::string& title,
                              const Package& package) {
    // Has to be the identifier build gives the other two documents, which holds because both apply
    // qti_id to the same name. The paths and images are read from the package, so build fills
    // those in before it calls this function.
    const std::string ident = qti_id(name);
    // Ties the two resources together: the quiz resource names this identifier in its dependency,
    // and the settings resource carries it.
    const std::string meta_ident = qti_id(name + "/meta");
    Node metadata =
        nest(Node{"metadata"}, leaf("schema", "IMS Content"), leaf("schemaversion", "1.1.3"),
             nest(Node{"imsmd:lom"},
                  nest(Node{"imsmd:general"},
                       nest(Node{"imsmd:title"}, leaf("imsmd:langstring", title).attr("xml:lang", "en-US")))));
    Node organizations = nest(Node{"organizations"}.attr("default", "root"),
                              Node{"organization"}.attr("identifier", "root").attr("structure", "rooted"));
    Node resources =
        nest(Node{"resources"},
             nest(Node{"resource"}.attr("identifier", ident).attr("type", "imsqti_xmlv1p2").attr("href", package.path),
                  Node{"file"}.attr("href", package.path), Node{"dependency"}.attr("identifierref", meta_ident)),
             nest(Node{"resource"}
                      .attr("identifier", meta_ident)
                      .attr("type", "associatedcontent/imscc_xmlv1p1/learning-application-resource")
                      .attr("href", package.meta_path),
                  Node{"file"}.attr("href", package.meta_path)));
    // Image identifiers come from the record's id rather than the form's name, so an image has the
    // same identifier in the package of every form. The quiz and settings identifiers do differ by
    // form when there are several.
    for (const File& image : package.images) {
        resources.children.push_back(nest(Node{"resource"}
                                              .attr("identifier", qti_id(record_id + "/file/" + image.name))
                                              .attr("type", "webcontent")
                                              .attr("href", image.name),
                                          Node{"file"}.attr("href", image.name)));
    }
    Node root = nest(Node{"manifest"}
                         .attr("identifier", "man" + qti_id(record_id))
                         .attr("xmlns", std::string(cp_namespace))
                         .attr("xmlns:imsmd", std::string(md_namespace))
                         .attr("xmlns:xsi", std::string(xsi_namespace))
                         .attr("xsi:schemaLocation",
                               fmt::format("{} imscp_v1p1.xsd {} imsmd_v1p2p2.xsd", cp_namespace, md_namespace)),
                     std::move(metadata), std::move(organizations), std::move(resources));
    return document(root);
}

// The quiz settings in Canvas's own form, which its importer reads beside the QTI metadata:
// description, answer shuffling, scoring policy, the paper's total, time limit and attempts.
std::string meta_document(const std::string& ident, const std::string& title,
                          const model::assessment::Assessment& header, const Options& settings, double points) {
    Node quiz = Node{"quiz"}
                    .attr("identifier", ident)
                    .attr("xmlns", std::string(canvas_namespace))
                    .attr("xmlns:xsi", std::string(xsi_namespace))
                    .attr("xsi:schemaLocation", fmt::format("{} {}", canvas_namespace, canvas_schema));
    quiz.children.push_back(leaf("title", title));
    if (header.instructions) {
        quiz.children.push_back(leaf("description", util::markup::to_html(*header.instructions)));
    }
    quiz.children.push_back(leaf("shuffle_answers", settings.shuffle_answers ? "true" : "false"));
    quiz.children.push_back(leaf("scoring_policy", settings.keep_latest ? "keep_latest" : "keep_highest"));
    quiz.children.push_back(leaf("points_possible", util::num::exact(points, 2)));
    // The limit is written in whole minutes and left out when it rounds to less than one: 0.4
    // gives no limit, 0.5 gives 1 and 74.6 gives 75. The finite test comes first because casting
    // an infinity or NaN to an integer is undefined.
    if (header.minutes_allowed && std::isfinite(*header.minutes_allowed) && std::round(*header.minutes_allowed) >= 1) {
        quiz.children.push_back(
            leaf("time_limit", std::to_string(static_cast<int64_t>(std::round(*header.minutes_allowed)))));
    }
    quiz.children.push_back(leaf("allowed_attempts", std::to_string(settings.max_attempts)));
    return document(quiz);
}

// The image files of the questions, each read once from the course directory.
Result<std::vector<File>> read_images(const std::filesystem::path& root, const std::vector<Question>& questions) {
    // The set drops exact repeats, such as one passage image shared by five questions, before any
    // path is resolved.
    std::set<std::string> paths;
    for (const Question& question : questions) {
        if (question.stimulus && question.stimulus->asset) {
            paths.insert(*question.stimulus->asset);
        }
        for (const model::item::Asset& asset : question.item->assets) {
            paths.insert(asset.path);
        }
    }
    // Paths that differ only in "." or ".." parts name one file: it is read and stored once.
    std::map<std::string, std::string> files;
    for (const std::string& path : paths) {
        QB_TRY_ASSIGN(located, model::asset_path::locate(root, path));
        // The entry name is the key for spotting duplicates, while the file itself is read from
        // the located path. The lookup comes before the read, so a second spelling of a path costs
        // no disk access.
        const std::string entry = image_entry(located).value_or(located);
        if (files.contains(entry)) {
            continue;
        }
        QB_TRY_ASSIGN(bytes, platform::file::read(root / located));
        files.emplace(entry, std::move(bytes));
    }
    // The map is walked in order of entry name, so the images, and with them the manifest's
    // resources, do not depend on the order of the questions.
    std::vector<File> images;
    for (auto& [entry, bytes] : files) {
        images.push_back(File{std::string(web_resources) + entry, std::move(bytes)});
    }
    return images;
}

}  // namespace

std::string package_path(std::string_view assessment_id) {
    if (assessment_id.empty()) {
        return "quiz.xml";
    }
    std::string stem;
    // Decoding first gives one underscore per character rather than per byte: "quiz é1" becomes
    // "quiz__1.xml". The range test has to precede the cast, since U+0161 cut down to a char would
    // pass as "a".
    for (char32_t c : util::text::decode(assessment_id)) {
        stem.push_back(c < 0x80 && is_stem_char(static_cast<char>(c)) ? static_cast<char>(c) : '_');
    }
    return stem + ".xml";
}

std::string assessment_name(const model::assessment::AssessmentFile& record, const model::assessment::Form& form) {
    // The form's id enters the name only when there are several forms. As the quiz identifier
    // derives from this name, adding a second form to a record also changes the identifier of the
    // first.
    if (record.forms.size() > 1) {
        return fmt::format("{}/{}/assessment", record.assessment.id, form.id);
    }
    return record.assessment.id + "/assessment";
}

// Works in two stages: the loop checks each placement and gathers questions, problems and
// warnings, then images are read and the documents rendered. Any failure returns an error and no
// package.
Result<Package> build(const model::catalog::Catalog& catalog, const model::assessment::AssessmentFile& record,
                      const Options& settings) {
    const model::assessment::Assessment& header = record.assessment;
    Package package;
    package.path = package_path(header.id);
    // A zip holding two entries of one name (or of names that differ only in letter case, which
    // collide when unpacked on many systems) would lose the manifest or the questions.
    if (model::assessment::takes_manifest_name(header.id)) {
        return fail(Error::usage(
            fmt::format("assessment id `{}` would store its questions as {}, the name the package's manifest takes; "
                        "give the assessment another id",
                        header.id, package.path)));
    }
    const std::string name = assessment_name(record, settings.form);
    const std::string ident = qti_id(name);

    // The questions of the paper: dropped placements are left out, so that Canvas's total is the
    // paper's. Bonus placements keep their points; the quiz's points_possible leaves them out.
    std::vector<Question> questions;
    // Collected rather than returned one by one, so that a single run reports them together. An
    // item the catalog lacks is different: it ends the build at once, and problems gathered so far
    // are not reported.
    std::vector<std::string> problems;
    model::points::Total scored_points;
    const std::vector<model::assessment::Placement> order = authoring::select::layout(record, settings.form);
    std::vector<model::assessment::Placement> shown;
    // Canvas names an item by the assessment and the item: one placed twice would give two items
    // of one identifier.
    std::map<std::string_view, uint32_t> first_use;
    for (const model::assessment::Placement& placement : order) {
        // Skipped before the lookup, so a dropped placement may name an item the catalog lacks,
        // and it does not count as a first use of its item.
        if (placement.dropped) {
            continue;
        }
        QB_TRY_ASSIGN(entry, catalog.require(placement.item));
        const model::item::Item& item = entry->item;
        // Recorded before the checks below, so that a question rejected for a repeat or a missing
        // key still has its images checked.
        shown.push_back(placement);
        // try_emplace keeps the first number when the item is already there: an item at questions
        // 3, 8 and 9 is reported as 3 and 8, then as 3 and 9.
        if (auto [first, fresh] = first_use.try_emplace(placement.item, placement.number); !fresh) {
            problems.push_back(
                fmt::format("item `{}` appears twice, at questions {} and {}; a package holds each "
                            "item once",
                            placement.item, first->second, placement.number));
            continue;
        }
        if (item.keyed_indices().empty()) {
            problems.push_back(fmt::format("question {} ({}) has no keyed option, so Canvas cannot score it",
                                           placement.number, placement.item));
            continue;
        }
        const model::course::Stimulus* stimulus = nullptr;
        if (item.stimulus) {
            if (auto found = catalog.course.stimuli.find(*item.stimulus); found != catalog.course.stimuli.end()) {
                stimulus = &found->second;
            }
        }
        // The nearest value wins: with 3 on the placement, 2 on the item and 1 in the course
        // policy the question is worth 3, and without the placement's value it is worth 2. A
        // placement value of 0 counts as set.
        const double points = placement.points.value_or(item.points.value_or(catalog.course.policy.points_per_item));
        if (!placement.bonus) {
            scored_points.add(points);
        }
        questions.push_back(Question{&placement, &item, stimulus, points});
        for (std::string& lost : lost_credits(placement, item, settings)) {
            package.warnings.push_back(std::move(lost));
        }
    }
    for (std::string& problem : catalog.image_problems(shown)) {
        problems.push_back(std::move(problem));
    }
    // Tested only after the loop and the image check have both added their findings, and before
    // read_images, so no image is loaded for a paper that is refused.
    if (!problems.empty()) {
        return fail(Error::problems(std::move(problems)));
    }
    QB_TRY_ASSIGN(images, read_images(catalog.root, questions));
    package.images = std::move(images);

    std::vector<Node> items;
    for (const Question& question : questions) {
        items.push_back(build_item(header.id, question.placement->item, *question.item, question.points, settings,
                                   question.stimulus));
    }
    // Uses the same test as assessment_name, so title and identifier tell forms apart in the same
    // cases.
    const std::string title =
        record.forms.size() > 1 ? fmt::format("{} (form {})", header.title, settings.form.id) : header.title;
    package.meta_path = ident + "/assessment_meta.xml";
    package.meta_xml = meta_document(ident, title, header, settings, scored_points.value());
    package.assessment_xml = assessment_document(ident, title, settings, std::move(items));
    package.manifest_xml = manifest_document(header.id, name, title, package);
    return package;
}

}  // namespace quillbrook::export_::qti
