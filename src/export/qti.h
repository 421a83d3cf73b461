// QTI 1.2 packages for Canvas: one form of an assessment record becomes an assessment document
// (one item per question, in the form's question and option order) and the content-package
// manifest that declares it. Both are built as trees of XML elements and rendered in one pass; the
// same course, record and form always give byte-identical texts. Nothing here writes files: the
// export command stores the two texts in a zip archive.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.h"
#include "model/assessment.h"
#include "model/catalog.h"
#include "model/course.h"
#include "model/item.h"

namespace quillbrook::export_::qti {

// ---- XML elements ------------------------------------------------------------------------------

// One XML element. Attribute values and text are stored unescaped; escaping happens in render: in
// text "&", "<" and ">" become entities (quotes are left alone; attribute values escape them too),
// and characters that XML 1.0 cannot carry (C0 controls other than tab, line feed and carriage
// return, U+FFFE, U+FFFF) become U+FFFD so that every document stays well-formed; of those, the
// vertical tab and the form feed, which are line breaks, become line feeds.
struct Node {
    std::string name;                                             // namespace prefix included ("imsmd:langstring")
    std::vector<std::pair<std::string, std::string>> attrs = {};  // output order; repeats allowed
    std::vector<Node> children = {};
    std::optional<std::string> text = {};  // absent and empty differ: only absent may self-close

    // The node with (name, value) appended to its attributes; a value passed as an rvalue is moved.
    Node attr(std::string_view attr_name, std::string value) &&;

    // The element and everything below it as lines indented by two spaces per level, each ended
    // by a line feed. Documents are rendered from depth 0.
    std::string render(unsigned depth = 0) const;
    void render_into(std::string& out, unsigned depth) const;
};

// `node` with `children` appended in order (each moved in when passed as an rvalue).
template <class... Children>
Node nest(Node node, Children&&... children) {
    (node.children.push_back(std::forward<Children>(children)), ...);
    return node;
}

// An element named `name` whose text is `text`.
Node leaf(std::string name, std::string text);

// The identifier of a name: "g" and the first 32 lower-case hex digits of its SHA-256 digest.
std::string qti_id(std::string_view text);

// "material" holding one "mattext" (texttype text/html) whose text is `html`, unchanged.
Node mattext(std::string html);

// "qtimetadatafield" with "fieldlabel" = label and "fieldentry" = entry.
Node metadata_field(std::string label, std::string entry);

// ---- Items and package -------------------------------------------------------------------------

// The settings of one build, filled by the export command from the record and the command line.
struct Options {
    model::assessment::Form form;  // decides question order, option order and the form label
    int64_t max_attempts = 1;
    bool feedback = true;
    bool shuffle_answers = false;
    bool keep_latest = false;
};

// One file of the package besides the two documents, stored with its bytes unchanged.
struct File {
    std::string name;  // the zip entry
    std::string bytes;
};

// Everything the archive holds, in archive order: the manifest, the assessment document, the
// quiz settings that Canvas reads, and the image files the questions show.
struct Package {
    std::string path;  // the assessment document's entry name: "{stem}.xml"
    std::string assessment_xml;
    std::string manifest_xml;
    std::string meta_path;  // "{assessment ident}/assessment_meta.xml"
    std::string meta_xml;
    std::vector<File> images;  // entries under "web_resources/", in byte order of their names
    // What the package could not carry, one text per credit, in question order.
    std::vector<std::string> warnings;
};

// The answer identifier of one option: SHA-256 of "{assessment}/{item}/{option}", its first four
// bytes big-endian, modulo 9000, plus 1000, in decimal.
std::string answer_id(std::string_view assessment_id, std::string_view item_global_id, std::string_view option_id);

// The answer identifiers of all options of an item, in the item's own (bank) order. Canvas scores
// by identifier, so they are made unique: walking the options in bank order, an option whose number
// is already taken gets the number of the same text with "#1" appended, then "#2", ... until free.
// Bank order makes the result the same on every form.
std::vector<std::string> answer_ids(std::string_view assessment_id, std::string_view item_global_id,
                                    const model::item::Item& item);

// The entry of an image below the package's "web_resources/" directory: "images/" and the asset's
// path as the course names it (model::asset_path::normalize). Nothing when the path is not one
// inside the course directory.
std::optional<std::string> image_entry(std::string_view path);

// The `src` of an image in item HTML: the entry below "web_resources/", percent-encoded, after the
// "$IMS-CC-FILEBASE$/" prefix that Canvas's importer resolves to that directory.
std::string image_src(std::string_view entry);

// One question as a Canvas QTI "item" element: metadata; the presentation with the stimulus the
// item names (`stimulus`, when the course has it: body, image and caption), the stem, the item's
// images with their captions, and the options as HTML in the form's option order; per-option
// feedback when the settings ask for it; and the scoring condition that sets SCORE to 100 for the
// keyed answer (the exact keyed set of a multiple-response item). The caller makes sure the item
// has at least one option marked correct and that every image path has an entry (image_entry).
Node build_item(std::string_view assessment_id, std::string_view item_global_id, const model::item::Item& item,
                double points, const Options& settings, const model::course::Stimulus* stimulus = nullptr);

// The credits of one question that its item cannot carry, one text each naming the question, the
// option's letter on the form (A, B, ... in the form's option order) and the credit: the package
// scores full credit for the keyed answer (the exact keyed set of a multiple-response item) and
// none otherwise, so an option's `credit` or a placement's credit override that differs from that
// is lost in Canvas. An override whose id names no option of the item is named as written.
std::vector<std::string> lost_credits(const model::assessment::Placement& placement, const model::item::Item& item,
                                      const Options& settings);

// The text whose identifier (qti_id) names the quiz of one form: "{id}/assessment" when the record
// declares at most one form, else "{id}/{form}/assessment", so that every form is its own quiz.
std::string assessment_name(const model::assessment::AssessmentFile& record, const model::assessment::Form& form);

// The entry name of the assessment document: the record id with every character other than an
// ASCII letter, digit, "-" or "_" replaced by one "_", then ".xml"; "quiz.xml" for an empty id.
std::string package_path(std::string_view assessment_id);

// The package of one form. Dropped placements are left out, as on the paper. The image files are
// read from the course directory. Errors: the catalog's unknown-item error at the first placement
// whose item is missing; Error::Problems naming every question without an option marked correct,
// every item placed twice and every image that is not a file inside the course directory;
// Error::Usage when the document's entry name would be the manifest's own; Error::ReadWrite naming
// an image file that cannot be read.
Result<Package> build(const model::catalog::Catalog& catalog, const model::assessment::AssessmentFile& record,
                      const Options& settings);

}  // namespace quillbrook::export_::qti
