// The QTI package of one form: the assessment document with its items and the manifest.
#include <fmt/format.h>

#include "authoring/select.h"
#include "export/qti.h"
#include "util/text.h"

namespace quillbrook::export_::qti {

namespace {

constexpr std::string_view xml_declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
constexpr std::string_view manifest_name = "imsmanifest.xml";

constexpr std::string_view qti_namespace = "http://www.imsglobal.org/xsd/ims_qtiasiv1p2";
constexpr std::string_view qti_schema = "http://www.imsglobal.org/xsd/ims_qtiasiv1p2p1.xsd";
constexpr std::string_view cp_namespace = "http://www.imsglobal.org/xsd/imscp_v1p1";
constexpr std::string_view md_namespace = "http://www.imsglobal.org/xsd/imsmd_v1p2";
constexpr std::string_view xsi_namespace = "http://www.w3.org/2001/XMLSchema-instance";

std::string document(const Node& root) {
    std::string out(xml_declaration);
    root.render_into(out, 0);
    return out;
}

bool is_stem_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

std::string assessment_document(const std::string& ident, const std::string& title, const Options& settings,
                                std::vector<Node> items) {
    Node section = Node{"section"}.attr("ident", "root_section");
    section.children = std::move(items);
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

std::string manifest_document(const std::string& record_id, const std::string& ident, const std::string& title,
                              const std::string& path) {
    Node metadata =
        nest(Node{"metadata"}, leaf("schema", "IMS Content"), leaf("schemaversion", "1.1.3"),
             nest(Node{"imsmd:lom"},
                  nest(Node{"imsmd:general"},
                       nest(Node{"imsmd:title"}, leaf("imsmd:langstring", title).attr("xml:lang", "en-US")))));
    Node organizations = nest(Node{"organizations"}.attr("default", "root"),
                              Node{"organization"}.attr("identifier", "root").attr("structure", "rooted"));
    Node resources =
        nest(Node{"resources"},
             nest(Node{"resource"}.attr("identifier", ident).attr("type", "imsqti_xmlv1p2").attr("href", path),
                  Node{"file"}.attr("href", path)));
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

}  // namespace

std::string package_path(std::string_view assessment_id) {
    if (assessment_id.empty()) {
        return "quiz.xml";
    }
    std::string stem;
    for (char32_t c : util::text::decode(assessment_id)) {
        stem.push_back(c < 0x80 && is_stem_char(static_cast<char>(c)) ? static_cast<char>(c) : '_');
    }
    return stem + ".xml";
}

Result<Package> build(const model::catalog::Catalog& catalog, const model::assessment::AssessmentFile& record,
                      const Options& settings) {
    const model::assessment::Assessment& header = record.assessment;
    std::string path = package_path(header.id);
    // A zip holding two entries of one name (or of names that differ only in letter case, which
    // collide when unpacked on many systems) would lose the manifest or the questions.
    if (util::text::to_lower(path) == manifest_name) {
        return fail(Error::usage(
            fmt::format("assessment id `{}` would store its questions as {}, the name the package's manifest takes; "
                        "give the assessment another id",
                        header.id, path)));
    }
    const std::string ident = qti_id(header.id + "/assessment");

    std::vector<Node> items;
    std::vector<std::string> problems;
    for (const model::assessment::Placement& placement : authoring::select::layout(record, settings.form)) {
        QB_TRY_ASSIGN(entry, catalog.require(placement.item));
        const model::item::Item& item = entry->item;
        if (item.keyed_indices().empty()) {
            problems.push_back(fmt::format("question {} ({}) has no keyed option, so Canvas cannot score it",
                                           placement.number, placement.item));
            continue;
        }
        const double points = placement.points.value_or(item.points.value_or(catalog.course.policy.points_per_item));
        items.push_back(build_item(header.id, placement.item, item, points, settings));
    }
    if (!problems.empty()) {
        return fail(Error::problems(std::move(problems)));
    }

    const std::string title =
        record.forms.size() > 1 ? fmt::format("{} (form {})", header.title, settings.form.id) : header.title;
    std::string manifest = manifest_document(header.id, ident, title, path);
    return Package{.path = std::move(path),
                   .assessment_xml = assessment_document(ident, title, settings, std::move(items)),
                   .manifest_xml = std::move(manifest)};
}

}  // namespace quillbrook::export_::qti
