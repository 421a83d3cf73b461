// Bank files: their YAML reader and writer, the new-bank skeleton, and the application of the
// bank defaults to the items in memory. The reader never applies the defaults, so a bank that is
// read and written back (the calibration write-back) keeps its items as the author wrote them.
#include "model/bank.h"

#include <algorithm>
#include <utility>

#include "model/item_yaml_util.h"
#include "util/yaml.h"

namespace quillbrook::model::bank {

namespace yaml = platform::yaml;
using item::list_of;
using item::text_list_reader;

// ---- Scope ----------------------------------------------------------------------------------

Parsed<Scope> Scope::deserialize(const Node& node, const Ctx& at) {
    // The reader is handed references to the members of `s`, so the lists are filled in place and
    // `s` is returned only after the whole record has been read. All four keys are declared as
    // defaulted, so a scope may leave out whichever it does not need.
    Scope s;
    QB_YAML_TRY(yaml::read_record(node, at, "Scope",
                                  {
                                      yaml::defaulted("lectures", s.lectures, text_list_reader()),
                                      yaml::defaulted("learning_objectives", s.learning_objectives, text_list_reader()),
                                      yaml::defaulted("units", s.units, text_list_reader()),
                                      yaml::defaulted("topics", s.topics, text_list_reader()),
                                  }));
    return s;
}

// Empty lists are left out, so a list written as empty and a list not written at all come out
// alike.
Out Scope::serialize() const {
    Out m = Out::map();
    add_nonempty(m, "lectures", lectures);
    add_nonempty(m, "learning_objectives", learning_objectives);
    add_nonempty(m, "units", units);
    add_nonempty(m, "topics", topics);
    return m;
}

// ---- BankMeta -------------------------------------------------------------------------------

Parsed<BankMeta> BankMeta::deserialize(const Node& node, const Ctx& at) {
    BankMeta b;
    // Only the id and the title are required. The scope is a nested record with its own reader,
    // and the two dates go through the date reader whose counterpart serialize uses.
    QB_YAML_TRY(yaml::read_record(node, at, "BankMeta",
                                  {
                                      yaml::required("id", b.id, yaml::read_text),
                                      yaml::required("title", b.title, yaml::read_text),
                                      yaml::optional("description", b.description, yaml::read_text),
                                      yaml::defaulted("scope", b.scope, Scope::deserialize),
                                      yaml::optional("maintainer", b.maintainer, yaml::read_text),
                                      yaml::optional("created", b.created, util::date::read),
                                      yaml::optional("updated", b.updated, util::date::read),
                                  }));
    return b;
}

Out BankMeta::serialize() const {
    Out m = Out::map();
    m.add("id", Out::str(id));
    m.add("title", Out::str(title));
    add_optional(m, "description", description);
    // Always written, as an empty mapping when nothing is in scope.
    m.add("scope", scope.serialize());
    add_optional(m, "maintainer", maintainer);
    add_optional(m, "created", created, util::date::write);
    add_optional(m, "updated", updated, util::date::write);
    return m;
}

// ---- BankDefaults ---------------------------------------------------------------------------

Parsed<BankDefaults> BankDefaults::deserialize(const Node& node, const Ctx& at) {
    // An absent author, points or option count stays distinct from a given one, which
    // apply_defaults relies on to tell "no default" from a default of 0.
    BankDefaults d;
    QB_YAML_TRY(yaml::read_record(node, at, "BankDefaults",
                                  {
                                      yaml::optional("author", d.author, yaml::read_text),
                                      yaml::optional("points", d.points, yaml::read_f64),
                                      yaml::optional("options_per_item", d.options_per_item, yaml::read_u64),
                                      yaml::defaulted("topics", d.topics, text_list_reader()),
                                      yaml::defaulted("lectures", d.lectures, text_list_reader()),
                                  }));
    return d;
}

Out BankDefaults::serialize() const {
    Out m = Out::map();
    add_optional(m, "author", author);
    add_optional(m, "points", points);
    add_optional(m, "options_per_item", options_per_item);
    add_nonempty(m, "topics", topics);
    add_nonempty(m, "lectures", lectures);
    return m;
}

// ---- BankFile -------------------------------------------------------------------------------

Parsed<BankFile> BankFile::deserialize(const Node& node, const Ctx& at) {
    BankFile f;
    // `bank` is the one required key at the top level. Each nested record is read by its own
    // deserialize, the items one by one through list_of.
    QB_YAML_TRY(yaml::read_record(node, at, "BankFile",
                                  {
                                      yaml::defaulted("schema_version", f.schema_version, util::yaml::flexible_string),
                                      yaml::required("bank", f.bank, BankMeta::deserialize),
                                      yaml::defaulted("defaults", f.defaults, BankDefaults::deserialize),
                                      yaml::defaulted("items", f.items, list_of<item::Item>(item::Item::deserialize)),
                                  }));
    return f;
}

Out BankFile::serialize() const {
    Out m = Out::map();
    m.add("schema_version", Out::str(schema_version));
    m.add("bank", bank.serialize());
    m.add("defaults", defaults.serialize());
    add_list(m, "items", items, &item::Item::serialize);
    return m;
}

// The items come back as the file has them. A caller that wants the defaults in effect calls
// apply_defaults on the result afterwards.
Result<BankFile> BankFile::load(const std::filesystem::path& path) {
    return util::yaml::read(path, BankFile::deserialize);
}

// Writes whatever the items hold at this moment: after apply_defaults that includes the copied
// values, so a bank meant for writing back must be saved without that call.
quillbrook::Status BankFile::save(const std::filesystem::path& path) const {
    return util::yaml::write(path, serialize());
}

// The defaults and the item list keep their empty initial state. The date comes from the caller,
// and both dates start equal.
BankFile BankFile::skeleton(std::string id, std::string title, util::date::Date today) {
    BankFile f;
    f.schema_version = "1.0";
    f.bank.id = std::move(id);
    f.bank.title = std::move(title);
    f.bank.created = today;
    f.bank.updated = today;
    return f;
}

// Changes the items in place and leaves `defaults` as it is. A second call adds nothing: authors
// and points are set by then, the topics are found, and the sources are no longer empty.
void BankFile::apply_defaults() {
    const BankDefaults d = defaults;
    for (item::Item& it : items) {
        if (!it.author && d.author) {
            it.author = d.author;
        }
        // The test is whether points are set, not their value, so an item with an explicit 0 keeps
        // it.
        if (!it.points && d.points) {
            it.points = d.points;
        }
        // Compared against the growing list, so a topic repeated in the defaults is added once.
        for (const std::string& topic : d.topics) {
            // The item's own topics stay in front and missing ones follow in the order of the
            // defaults: an item with [b] and defaults [a, b, a] ends with [b, a].
            if (std::find(it.topics.begin(), it.topics.end(), topic) == it.topics.end()) {
                it.topics.push_back(topic);
            }
        }
        // All or nothing, unlike the topics: an item with even one source of its own gets no
        // default lecture. Lectures are not compared with each other, so one listed twice in the
        // defaults gives two sources.
        if (it.sources.empty()) {
            for (const std::string& lecture : d.lectures) {
                item::Source s;
                s.lecture = lecture;
                it.sources.push_back(std::move(s));
            }
        }
    }
}

}  // namespace quillbrook::model::bank
