// The QTI package of one form: question order, problems and unknown items, the title, the entry
// name, the assessment metadata, the manifest, and byte-stable output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/qti.h"
#include "testing/support.h"

namespace quillbrook::export_::qti {
namespace {

using model::assessment::AssessmentFile;
using model::assessment::Form;
using model::assessment::Placement;
using model::catalog::Catalog;
using model::item::Choice;

// Builds one answer option whose visible text follows from its id: option("A", true) gives the
// text "option A" and marks it as keyed.
Choice option(std::string id, bool correct) {
    Choice c;
    c.id = std::move(id);
    // This reads c.id because id was moved from on the line above and no longer holds a known
    // value.
    c.text = "option " + c.id;
    c.correct = correct;
    return c;
}

// Items bank::k1 .. bank::k4 keyed, bank::u1 and bank::u2 without a keyed option.
Catalog course() {
    // Every test builds from this catalog. The policy value of 3.0 is the fallback for questions
    // that have points neither on the placement nor on the item.
    Catalog catalog;
    catalog.course.policy.points_per_item = 3.0;
    for (const char* id : {"k1", "k2", "k3", "k4", "u1", "u2"}) {
        model::catalog::Entry entry;
        entry.item.id = id;
        entry.item.stem = std::string("Stem ") + id;
        // The first letter of the id decides the key: for a k item option A is correct, for a u
        // item neither option is. An item added here with another first letter would also be
        // unkeyed and make build fail.
        entry.item.options = {option("A", id[0] == 'k'), option("B", false)};
        entry.global_id = std::string("bank::") + id;
        // The index must be written before the push_back: size() is then the position the entry is
        // about to take, and entry.global_id has not been moved away yet.
        catalog.index[entry.global_id] = catalog.entries.size();
        catalog.entries.push_back(std::move(entry));
    }
    // Position 1 is bank::k2, the one item with points of its own. Reordering the id list above
    // would give the 2.0 to another item and change the expected points and totals below.
    catalog.entries[1].item.points = 2.0;
    return catalog;
}

// Sets just the question number and the global item id. Tests that need points, bonus, dropped or
// credit overrides change the placement afterwards, through file.items.
Placement placement(uint32_t number, std::string item) {
    Placement p;
    p.number = number;
    p.item = std::move(item);
    return p;
}

// The id "mid" reappears in expected values throughout, as the entry name mid.xml and as the seed
// of identifiers such as qti_id("mid/assessment"). No forms are declared here, so the title stays
// without a form label.
AssessmentFile record(std::vector<Placement> items) {
    AssessmentFile file;
    file.assessment.id = "mid";
    file.assessment.title = "Midterm";
    file.items = std::move(items);
    return file;
}

// Form A with both shuffles off keeps questions and options in their written order, so a test can
// state the exact sequence. The settings not named here keep their defaults, which the metadata
// tests pin as one attempt, keep_highest and no shuffled answers.
Options plain() {
    return Options{.form = Form{.id = "A", .seed = 0, .shuffle_items = false, .shuffle_options = false}};
}

// The item titles and points of the assessment document, in order.
std::vector<std::string> questions(const std::string& xml) {
    // Each result is the title and the points joined by a space, such as "Stem k2 2.00". It is a
    // plain text scan, not an XML parse, so entities stay escaped.
    std::vector<std::string> out;
    for (size_t at = xml.find("<item ident="); at != std::string::npos; at = xml.find("<item ident=", at + 1)) {
        // The offsets skip the search text itself: 7 characters for title=" and 12 for
        // <fieldentry>. Each search runs on from the start of the item, so an item without a title
        // or points_possible field would pick up the value of a later one.
        size_t title = xml.find("title=\"", at) + 7;
        size_t points = xml.find("<fieldentry>", xml.find("points_possible", at)) + 12;
        out.push_back(xml.substr(title, xml.find('"', title) - title) + " " +
                      xml.substr(points, xml.find('<', points) - points));
    }
    return out;
}

// Each written question takes its points from a different level: k4 has 0.5 on the placement, k2
// has 2.0 on the item, and k1 falls back to the 3.0 of the policy.
TEST(QtiPackage, QuestionsInFormOrderWithTheirPoints) {
    AssessmentFile file = record(
        {placement(1, "bank::k1"), placement(2, "bank::k2"), placement(3, "bank::k3"), placement(4, "bank::k4")});
    file.items[0].bonus = true;
    file.items[2].dropped = true;
    file.items[3].points = 0.5;
    auto package = build(course(), file, plain());
    // The assertion stops the test here on failure, since the lines below dereference the package;
    // the streamed message then shows why build refused.
    ASSERT_TRUE(package.has_value()) << package.error().message();
    // The bonus question comes last, the dropped one is left out as on the paper; points from the
    // placement, else the item, else the course policy.
    EXPECT_EQ(questions(package->assessment_xml),
              (std::vector<std::string>{"Stem k2 2.00", "Stem k4 0.50", "Stem k1 3.00"}));
    EXPECT_EQ(package->path, "mid.xml");
}

TEST(QtiPackage, UnkeyedQuestionsAndUnknownItems) {
    // The numbers 3, 5 and 7 have gaps so that the messages show the placement's own number, not
    // its position in the list. Both unkeyed questions are reported together, so build does not
    // stop at the first problem.
    auto problems = build(
        course(), record({placement(3, "bank::u1"), placement(5, "bank::k1"), placement(7, "bank::u2")}), plain());
    ASSERT_FALSE(problems.has_value());
    EXPECT_EQ(problems.error().message(),
              "2 problem(s) found:\n"
              "  - question 3 (bank::u1) has no keyed option, so Canvas cannot score it\n"
              "  - question 7 (bank::u2) has no keyed option, so Canvas cannot score it");

    // One item placed twice would be two items of one identifier; a dropped placement is not
    // written, so it repeats nothing.
    auto twice = build(course(),
                       record({placement(1, "bank::k1"), placement(2, "bank::u1"), placement(3, "bank::k1"),
                               placement(4, "bank::k2"), placement(5, "bank::k1")}),
                       plain());
    // k1 stands at questions 1, 3 and 5 and gives two messages, not three: each repeat is paired
    // with the first use, so there is none for questions 3 and 5.
    ASSERT_FALSE(twice.has_value());
    EXPECT_EQ(twice.error().message(),
              "3 problem(s) found:\n"
              "  - question 2 (bank::u1) has no keyed option, so Canvas cannot score it\n"
              "  - item `bank::k1` appears twice, at questions 1 and 3; a package holds each item once\n"
              "  - item `bank::k1` appears twice, at questions 1 and 5; a package holds each item once");
    // With the first placement dropped, the second is the only k1 left to write, and the build
    // succeeds.
    AssessmentFile dropped = record({placement(1, "bank::k1"), placement(2, "bank::k1")});
    dropped.items[0].dropped = true;
    EXPECT_TRUE(build(course(), dropped, plain()).has_value());

    // An unknown item is reported alone, without the problem list and without a question number.
    // The two orders show that this holds whether the unkeyed question comes before or after it.
    for (auto items : {std::vector<Placement>{placement(1, "bank::nope"), placement(3, "bank::u1")},
                       std::vector<Placement>{placement(3, "bank::u1"), placement(7, "bank::nope")}}) {
        auto unknown = build(course(), record(items), plain());
        ASSERT_FALSE(unknown.has_value());
        EXPECT_EQ(unknown.error().message(), "unknown item `bank::nope`");
    }
}

TEST(QtiPackage, EntryNames) {
    // Spaces, slashes and dots become underscores, while letters, digits, hyphens and underscores
    // stay. The accented letter and the emoji take several bytes in UTF-8 but give one underscore
    // each. An empty id falls back to "quiz", and a dot inside the id cannot form a second
    // extension.
    const std::pair<const char*, const char*> cases[] = {
        {"bio 101/mid", "bio_101_mid.xml"},
        {"caf\u00e9-2_x", "caf_-2_x.xml"},
        {"\U0001F600", "_.xml"},
        {"", "quiz.xml"},
        {"a.b", "a_b.xml"},
    };
    for (auto [id, path] : cases) {
        EXPECT_EQ(package_path(id), path) << id;
    }
    // The assessment document may not take the manifest's entry name.
    for (const char* id : {"imsmanifest", "IMSManifest"}) {
        AssessmentFile file = record({placement(1, "bank::k1")});
        file.assessment.id = id;
        auto refused = build(course(), file, plain());
        ASSERT_FALSE(refused.has_value()) << id;
        // The refusal is a usage error, because the id itself has to change; it is not one of the
        // problems listed per question.
        EXPECT_TRUE(refused.error().is<Error::Usage>());
    }
}

TEST(QtiPackage, TitleAndAssessmentMetadata) {
    AssessmentFile file = record({placement(1, "bank::k1")});
    auto defaults = build(course(), file, plain()).value();
    // The expected text is one contiguous block, so it fixes the order of the three fields, their
    // indentation and their place before the section, along with the default values.
    EXPECT_NE(defaults.assessment_xml.find("<assessment ident=\"" + qti_id("mid/assessment") +
                                           "\" title=\"Midterm\">\n"
                                           "    <qtimetadata>\n"
                                           "      <qtimetadatafield>\n"
                                           "        <fieldlabel>cc_maxattempts</fieldlabel>\n"
                                           "        <fieldentry>1</fieldentry>\n"
                                           "      </qtimetadatafield>\n"
                                           "      <qtimetadatafield>\n"
                                           "        <fieldlabel>cc_quiz_scoring_policy</fieldlabel>\n"
                                           "        <fieldentry>keep_highest</fieldentry>\n"
                                           "      </qtimetadatafield>\n"
                                           "      <qtimetadatafield>\n"
                                           "        <fieldlabel>cc_shuffle_answers</fieldlabel>\n"
                                           "        <fieldentry>false</fieldentry>\n"
                                           "      </qtimetadatafield>\n"
                                           "    </qtimetadata>\n"
                                           "    <section ident=\"root_section\">\n"),
              std::string::npos)
        << defaults.assessment_xml;
    // An XML declaration is valid only at the very start of a document, hence starts_with and not
    // a search: a single blank or line break before it would fail here.
    EXPECT_TRUE(
        defaults.assessment_xml.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                            "<questestinterop xmlns=\"http://www.imsglobal.org/xsd/ims_qtiasiv1p2\" "
                                            "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                                            "xsi:schemaLocation=\"http://www.imsglobal.org/xsd/ims_qtiasiv1p2 "
                                            "http://www.imsglobal.org/xsd/ims_qtiasiv1p2p1.xsd\">\n"));

    Options settings = plain();
    // A negative attempt count is written out as it stands, neither clamped to the default nor
    // left out.
    settings.max_attempts = -1;
    settings.keep_latest = true;
    settings.shuffle_answers = true;
    auto set = build(course(), file, settings).value();
    for (const char* entry :
         {"<fieldentry>-1</fieldentry>", "<fieldentry>keep_latest</fieldentry>", "<fieldentry>true</fieldentry>"}) {
        EXPECT_NE(set.assessment_xml.find(entry), std::string::npos) << entry;
    }

    // One declared form keeps the title; with two, the chosen form's label follows it.
    file.forms = {Form{.id = "A"}};
    // The closing bracket in the search text matters: ">Midterm<" matches only if no form label
    // follows the title.
    EXPECT_NE(build(course(), file, plain())->manifest_xml.find(">Midterm<"), std::string::npos);
    file.forms.push_back(Form{.id = "B"});
    settings = plain();
    // Declaring forms in the file does not choose one. The form to build comes from the options,
    // and the file's list decides whether a label is needed.
    settings.form = file.forms[1];
    auto two = build(course(), file, settings).value();
    EXPECT_NE(two.assessment_xml.find("title=\"Midterm (form B)\""), std::string::npos);
    EXPECT_NE(two.manifest_xml.find(">Midterm (form B)</imsmd:langstring>"), std::string::npos);
}

// Compares the whole manifest, so a change to any element, attribute or indentation shows up here.
// The identifiers must agree with each other: the dependency of the assessment resource names the
// identifier of the metadata resource, and both hrefs must match the paths in the package. The ids
// are derived from the raw "bio 101/mid", while the entry name uses the cleaned bio_101_mid.
TEST(QtiPackage, ManifestText) {
    AssessmentFile file = record({placement(1, "bank::k1")});
    file.assessment.id = "bio 101/mid";
    // In element text the ampersand has to be escaped, while the double quotes may stay as they
    // are.
    file.assessment.title = "Bio & \"more\"";
    auto package = build(course(), file, plain()).value();
    EXPECT_EQ(package.manifest_xml,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<manifest identifier=\"man" +
                  qti_id("bio 101/mid") +
                  "\" "
                  "xmlns=\"http://www.imsglobal.org/xsd/imscp_v1p1\" "
                  "xmlns:imsmd=\"http://www.imsglobal.org/xsd/imsmd_v1p2\" "
                  "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                  "xsi:schemaLocation=\"http://www.imsglobal.org/xsd/imscp_v1p1 imscp_v1p1.xsd "
                  "http://www.imsglobal.org/xsd/imsmd_v1p2 imsmd_v1p2p2.xsd\">\n"
                  "  <metadata>\n"
                  "    <schema>IMS Content</schema>\n"
                  "    <schemaversion>1.1.3</schemaversion>\n"
                  "    <imsmd:lom>\n"
                  "      <imsmd:general>\n"
                  "        <imsmd:title>\n"
                  "          <imsmd:langstring xml:lang=\"en-US\">Bio &amp; \"more\"</imsmd:langstring>\n"
                  "        </imsmd:title>\n"
                  "      </imsmd:general>\n"
                  "    </imsmd:lom>\n"
                  "  </metadata>\n"
                  "  <organizations default=\"root\">\n"
                  "    <organization identifier=\"root\" structure=\"rooted\"/>\n"
                  "  </organizations>\n"
                  "  <resources>\n"
                  "    <resource identifier=\"" +
                  qti_id("bio 101/mid/assessment") +
                  "\" type=\"imsqti_xmlv1p2\" "
                  "href=\"bio_101_mid.xml\">\n"
                  "      <file href=\"bio_101_mid.xml\"/>\n"
                  "      <dependency identifierref=\"" +
                  qti_id("bio 101/mid/assessment/meta") +
                  "\"/>\n"
                  "    </resource>\n"
                  "    <resource identifier=\"" +
                  qti_id("bio 101/mid/assessment/meta") +
                  "\" type=\"associatedcontent/imscc_xmlv1p1/learning-application-resource\" href=\"" +
                  qti_id("bio 101/mid/assessment") +
                  "/assessment_meta.xml\">\n"
                  "      <file href=\"" +
                  qti_id("bio 101/mid/assessment") +
                  "/assessment_meta.xml\"/>\n"
                  "    </resource>\n"
                  "  </resources>\n"
                  "</manifest>\n");
    // The path handed to whoever writes the package has to equal the href in the manifest, or the
    // manifest would point to an entry that does not exist.
    EXPECT_EQ(package.meta_path, qti_id("bio 101/mid/assessment") + "/assessment_meta.xml");
}

TEST(QtiPackage, QuizSettingsForCanvas) {
    AssessmentFile file = record(
        {placement(1, "bank::k1"), placement(2, "bank::k2"), placement(3, "bank::k3"), placement(4, "bank::k4")});
    file.assessment.title = "River <quiz>";
    file.assessment.instructions = "Read **all** of it.";
    // The limit is written in whole minutes: 24.6 becomes 25 and is not cut to 24.
    file.assessment.minutes_allowed = 24.6;
    file.items[1].dropped = true;  // 2 points the paper does not count
    file.items[2].bonus = true;    // 3 points outside the total
    Options settings = plain();
    settings.max_attempts = 2;
    settings.keep_latest = true;
    settings.shuffle_answers = true;
    // The total of 6.00 is k1 and k4 at 3 points each from the policy; k2 is dropped and k3 is a
    // bonus. The instructions are turned from Markdown into HTML first and then escaped as XML
    // text, so the tags arrive as &lt;p&gt; and not as elements of the quiz.
    auto package = build(course(), file, settings).value();
    EXPECT_EQ(package.meta_xml,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<quiz identifier=\"" +
                  qti_id("mid/assessment") +
                  "\" xmlns=\"http://canvas.instructure.com/xsd/cccv1p0\" "
                  "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                  "xsi:schemaLocation=\"http://canvas.instructure.com/xsd/cccv1p0 "
                  "https://canvas.instructure.com/xsd/cccv1p0.xsd\">\n"
                  "  <title>River &lt;quiz&gt;</title>\n"
                  "  <description>&lt;p&gt;Read &lt;strong&gt;all&lt;/strong&gt; of it.&lt;/p&gt;</description>\n"
                  "  <shuffle_answers>true</shuffle_answers>\n"
                  "  <scoring_policy>keep_latest</scoring_policy>\n"
                  "  <points_possible>6.00</points_possible>\n"
                  "  <time_limit>25</time_limit>\n"
                  "  <allowed_attempts>2</allowed_attempts>\n"
                  "</quiz>\n");

    // Without instructions or a time limit those elements are left out; attempts default to 1.
    file.assessment.instructions.reset();
    file.assessment.minutes_allowed.reset();
    // The text is copied into a string because the result of build is a temporary that is gone at
    // the end of this statement.
    const std::string plain_meta = build(course(), file, plain())->meta_xml;
    EXPECT_EQ(plain_meta.find("<description>"), std::string::npos);
    EXPECT_EQ(plain_meta.find("<time_limit>"), std::string::npos);
    EXPECT_NE(plain_meta.find("<shuffle_answers>false</shuffle_answers>"), std::string::npos);
    EXPECT_NE(plain_meta.find("<scoring_policy>keep_highest</scoring_policy>"), std::string::npos);
    EXPECT_NE(plain_meta.find("<allowed_attempts>1</allowed_attempts>"), std::string::npos);
}

// Canvas gets each question's points and the total as written: 0.125 is not cut to 0.12, and the
// total is the decimal sum of the scored questions (the float sums are 0.375 and 3.3000000000000003).
TEST(QtiPackage, PointsAndTotalAsWritten) {
    // Builds one question per value and returns the total as the text between the points_possible
    // tags of the quiz settings. It takes at most four values, since the catalog has only k1 to k4
    // and a fifth would be an unknown item.
    const auto points_of = [](const std::vector<double>& points) {
        std::vector<Placement> items;
        for (size_t i = 0; i < points.size(); ++i) {
            items.push_back(placement(static_cast<uint32_t>(i + 1), "bank::k" + std::to_string(i + 1)));
            items.back().points = points[i];
        }
        const Package package = build(course(), record(std::move(items)), plain()).value();
        // 17 is the length of <points_possible>, which leaves the position at the first digit.
        const size_t at = package.meta_xml.find("<points_possible>") + 17;
        return package.meta_xml.substr(at, package.meta_xml.find('<', at) - at);
    };
    // Two decimals are the minimum and not a limit: 0.375 keeps its third digit, while 3.3 and 1
    // are padded to 3.30 and 1.00.
    EXPECT_EQ(points_of({0.125, 0.125, 0.125}), "0.375");
    EXPECT_EQ(points_of({1.1, 2.2}), "3.30");
    EXPECT_EQ(points_of({0.1, 0.2, 0.3, 0.4}), "1.00");

    AssessmentFile file = record({placement(1, "bank::k1"), placement(2, "bank::k2")});
    file.items[0].points = 0.125;
    EXPECT_EQ(questions(build(course(), file, plain())->assessment_xml),
              (std::vector<std::string>{"Stem k1 0.125", "Stem k2 2.00"}));
}

// Credits Canvas cannot carry are named in question order; a dropped question is not in the package
// and names none.
TEST(QtiPackage, WarnsOfCreditsItCannotCarry) {
    AssessmentFile file = record(
        {placement(1, "bank::k1"), placement(2, "bank::k2"), placement(3, "bank::k3"), placement(4, "bank::k4")});
    // Option B is wrong in every k item, so any credit above zero for it differs from plain
    // right-or-wrong scoring. The build still succeeds and reports such credits as warnings.
    file.items[0].credit_overrides = {{"B", 0.5}};
    file.items[1].credit_overrides = {{"B", 0.0}};  // what Canvas gives anyway
    file.items[2].credit_overrides = {{"A", 0.5}};
    file.items[2].dropped = true;
    file.items[3].credit_overrides = {{"B", 0.25}};
    const Package package = build(course(), file, plain()).value();
    // The count is asserted before the list is indexed. The second warning says question 4, though
    // k4 is only the third question written after the dropped one, so warnings use the number on
    // the paper.
    ASSERT_EQ(package.warnings.size(), 2u);
    EXPECT_TRUE(
        package.warnings[0].starts_with("question 1, option B: the QTI package cannot carry credit override 0.5"));
    EXPECT_TRUE(
        package.warnings[1].starts_with("question 4, option B: the QTI package cannot carry credit override 0.25"));
}

TEST(QtiPackage, EveryFormIsItsOwnQuiz) {
    AssessmentFile file = record({placement(1, "bank::k1")});
    // Cuts the assessment identifier out of the document: 19 is the length of the search text up
    // to the opening quote, and 33 has to be the full length of a qti_id result for the
    // comparisons below to hold.
    auto ident_of = [](const Package& package) {
        const size_t at = package.assessment_xml.find("<assessment ident=\"") + 19;
        return package.assessment_xml.substr(at, 33);
    };
    // At most one form: the identity quizzes imported before keep.
    EXPECT_EQ(ident_of(build(course(), file, plain()).value()), qti_id("mid/assessment"));
    file.forms = {Form{.id = "A"}};
    EXPECT_EQ(ident_of(build(course(), file, plain()).value()), qti_id("mid/assessment"));

    // Declaring a second form changes the identity of the first as well: form A goes from
    // mid/assessment to mid/A/assessment. The metadata path, the quiz element and the manifest
    // resource must all follow the same identifier.
    file.forms.push_back(Form{.id = "B", .seed = 7, .shuffle_items = true, .shuffle_options = true});
    Options b = plain();
    b.form = file.forms[1];
    const Package a_package = build(course(), file, plain()).value();
    const Package b_package = build(course(), file, b).value();
    EXPECT_EQ(ident_of(a_package), qti_id("mid/A/assessment"));
    EXPECT_EQ(ident_of(b_package), qti_id("mid/B/assessment"));
    EXPECT_EQ(b_package.meta_path, qti_id("mid/B/assessment") + "/assessment_meta.xml");
    EXPECT_NE(b_package.meta_xml.find("<quiz identifier=\"" + qti_id("mid/B/assessment") + "\""), std::string::npos);
    EXPECT_NE(b_package.manifest_xml.find("<resource identifier=\"" + qti_id("mid/B/assessment") + "\""),
              std::string::npos);
}

// The path is resolved as text, without looking at the disk: backslashes count as slashes, and "."
// and empty segments vanish. A ".." removes the segment before it, so media/../media/map.png is
// accepted, while media/../../secret.png climbs above the course and gives nullopt. Empty paths,
// absolute paths, drive letters and control characters are refused too. Two dots inside a name, as
// in a..b, are ordinary characters.
TEST(QtiPackage, ImageEntriesStayInsideTheCourse) {
    struct Case {
        std::string_view path;
        std::optional<std::string> entry;
    };
    const Case cases[] = {
        {"media/map.png", "images/media/map.png"},
        {"./media//a b.png", "images/media/a b.png"},
        {"media\\x.png", "images/media/x.png"},
        {"a..b/c.png", "images/a..b/c.png"},
        {"media/../media/map.png", "images/media/map.png"},
        {"", std::nullopt},
        {".", std::nullopt},
        {"/etc/passwd", std::nullopt},
        {"\\server\\x.png", std::nullopt},
        {"C:/x.png", std::nullopt},
        {"media/../../secret.png", std::nullopt},
        {"..", std::nullopt},
        {"media/a\x01.png", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(image_entry(c.path), c.entry) << c.path;
    }
    // The entry name keeps its raw characters, and only the link is percent-encoded. Slashes stay,
    // the two UTF-8 bytes of é become %C3%A9, and the # must be encoded because it would otherwise
    // start a URL fragment.
    EXPECT_EQ(image_src("images/media/a b#1 é.png"), "$IMS-CC-FILEBASE$/images/media/a%20b%231%20%C3%A9.png");
}

// The stimulus of an item and the images of items and stimuli: in the item's presentation, and
// their files in the package once each, read from the course directory.
TEST(QtiPackage, StimuliAndImagesTravelWithTheirQuestions) {
    testing::support::TempDir dir("qti-images");
    // The explicit length of 14 is needed because the bytes contain a NUL, at which a string built
    // from the literal alone would end. It shows that images are carried as binary data.
    testing::support::put(dir.path / "media" / "delta.png", std::string("\x89PNG\r\n\x1a\n\0delta", 14));
    testing::support::put(dir.path / "media" / "map.png", "map bytes");
    Catalog catalog = course();
    // Image paths are resolved against the catalog's root, so it has to be set before build runs.
    catalog.root = dir.path;
    catalog.course.stimuli["zamfir"] = model::course::Stimulus{
        .body = "The river **Zamfir** carries silt.", .asset = "media/delta.png", .caption = "Passage on the delta"};
    catalog.entries[0].item.stimulus = "zamfir";
    catalog.entries[1].item.stimulus = "zamfir";
    catalog.entries[1].item.assets = {model::item::Asset{"./media/map.png", "Map & key", "Figure 1: the basin"}};
    // This path and the ./media/map.png of the item above resolve to the same entry, so the file
    // is packed once although the spellings differ.
    catalog.entries[2].item.assets = {model::item::Asset{"media/../media/map.png", std::nullopt, std::nullopt}};
    // A stimulus id the course does not have is no error: the question is written with its stem
    // alone, as checked for k4 below.
    catalog.entries[3].item.stimulus = "not-in-the-course";
    AssessmentFile file = record(
        {placement(1, "bank::k1"), placement(2, "bank::k2"), placement(3, "bank::k3"), placement(4, "bank::k4")});
    auto package = build(catalog, file, plain());
    ASSERT_TRUE(package.has_value()) << package.error().message();

    // Four references lead to two files: delta.png through the stimulus shared by k1 and k2, and
    // map.png through the assets of k2 and k3.
    ASSERT_EQ(package->images.size(), 2u);
    EXPECT_EQ(package->images[0].name, "web_resources/images/media/delta.png");
    EXPECT_EQ(package->images[0].bytes, std::string("\x89PNG\r\n\x1a\n\0delta", 14));
    EXPECT_EQ(package->images[1].name, "web_resources/images/media/map.png");
    // Each image also needs its own webcontent resource in the manifest, under the same name as
    // the packed file.
    for (const File& image : package->images) {
        EXPECT_NE(package->manifest_xml.find("type=\"webcontent\" href=\"" + image.name + "\">\n      <file href=\"" +
                                             image.name + "\"/>"),
                  std::string::npos)
            << image.name;
    }
    // The stimulus forms a div of its own in front of the stem. It has no alternative text, so its
    // img tag carries no alt attribute.
    const std::string stimulus =
        "&lt;div&gt;&lt;p&gt;The river &lt;strong&gt;Zamfir&lt;/strong&gt; carries silt.&lt;/p&gt;"
        "&lt;p&gt;&lt;img src=\"$IMS-CC-FILEBASE$/images/media/delta.png\"&gt;&lt;/p&gt;"
        "&lt;p&gt;Passage on the delta&lt;/p&gt;&lt;/div&gt;";
    const std::string& xml = package->assessment_xml;
    EXPECT_NE(
        xml.find("<mattext texttype=\"text/html\">&lt;div&gt;" + stimulus + "&lt;p&gt;Stem k1&lt;/p&gt;&lt;/div&gt;"),
        std::string::npos)
        << xml;
    // The item's own images follow the stem. The ampersand in the alt text is escaped twice, first
    // for the HTML attribute and then with the whole fragment as XML text, which gives &amp;amp;.
    EXPECT_NE(xml.find("&lt;div&gt;" + stimulus +
                       "&lt;p&gt;Stem k2&lt;/p&gt;&lt;p&gt;&lt;img src=\"$IMS-CC-FILEBASE$/images/media/map.png\" "
                       "alt=\"Map &amp;amp; key\"&gt;&lt;/p&gt;&lt;p&gt;Figure 1: the basin&lt;/p&gt;&lt;/div&gt;"),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("&lt;div&gt;&lt;p&gt;Stem k4&lt;/p&gt;&lt;/div&gt;"), std::string::npos);

    // A dropped question brings no image.
    file.items[0].dropped = true;
    // With k1 and k2 dropped nothing uses the stimulus any more, so only the map.png of k3
    // remains.
    file.items[1].dropped = true;
    EXPECT_EQ(build(catalog, file, plain())->images.size(), 1u);

    // Images that are not files inside the course end the build, each named with its question.
    catalog.entries[2].item.assets = {model::item::Asset{"media/missing.png", std::nullopt, std::nullopt},
                                      model::item::Asset{"../outside.png", std::nullopt, std::nullopt}};
    // Both faults of question 3 are collected in one error. The messages differ because the first
    // path lies inside the course but has no file, while the second is refused for where it leads.
    // They quote each path as the item wrote it.
    auto refused = build(catalog, file, plain());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(),
              "2 problem(s) found:\n"
              "  - question 3 (bank::k3): image `media/missing.png` does not exist in the course directory\n"
              "  - question 3 (bank::k3): image `../outside.png` leads out of the course directory");
}

TEST(QtiPackage, SameInputsSameTexts) {
    AssessmentFile file = record({placement(1, "bank::k1"), placement(2, "bank::k2"), placement(3, "bank::k3")});
    // Both shuffles are on, so this covers the case where the order comes from the form's seed.
    // The two builds must draw nothing from the clock, from a global random state or from the
    // address of the catalog, which is built anew for each call.
    Options settings{.form = Form{.id = "B", .seed = 99, .shuffle_items = true, .shuffle_options = true}};
    auto first = build(course(), file, settings).value();
    auto second = build(course(), file, settings).value();
    EXPECT_EQ(first.assessment_xml, second.assessment_xml);
    EXPECT_EQ(first.manifest_xml, second.manifest_xml);
}

}  // namespace
}  // namespace quillbrook::export_::qti
