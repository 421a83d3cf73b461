// libFuzzer target: parses arbitrary bytes as a YAML document and reads a small record from the
// tree, so crashes, hangs and sanitizer findings in the node builder or the readers show up.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/yaml/emitter.h"
#include "platform/yaml/node.h"
#include "platform/yaml/reader.h"
#include "util/text.h"

namespace {

using namespace quillbrook::platform::yaml;

struct Entry {
    std::string text;
    std::optional<double> weight;
    std::vector<uint8_t> levels;
};

Parsed<Entry> read_entry(const Node& node, const Ctx& at) {
    Entry entry;
    auto done = read_record(node, at, "Entry",
                            {required("text", entry.text, read_text), optional("weight", entry.weight, read_f64),
                             defaulted("levels", entry.levels,
                                       [](const Node& n, const Ctx& a) { return read_list<uint8_t>(n, a, read_u8); })});
    if (!done) {
        return std::unexpected(done.error());
    }
    return entry;
}

// Visits every node once per reachable path (aliases included), as record readers do.
size_t walk(const Node& node) {
    size_t count = 1;
    for (const auto& item : node.items) {
        count += walk(*item);
    }
    for (const auto& [key, value] : node.entries) {
        count += walk(*key) + walk(*value);
    }
    (void)describe(node);
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!quillbrook::util::text::is_valid_utf8(text)) {
        return 0;
    }
    // Budgets well below the defaults: the walk and the reads below expand every alias, and a
    // run must not allocate without bound.
    auto root = parse(text, Limits{.alias_nodes = 100'000, .alias_bytes = size_t{1} << 20});
    if (!root) {
        return 0;
    }
    (void)walk(**root);
    std::vector<Entry> entries;
    bool read = false;
    std::map<std::string, Entry> by_id;
    auto list = read_record(
        **root, Ctx{}, "Doc",
        {defaulted("entries", entries, [](const Node& n, const Ctx& a) { return read_list<Entry>(n, a, read_entry); }),
         defaulted("read", read, read_flag),
         defaulted("by_id", by_id, [](const Node& n, const Ctx& a) { return read_id_map<Entry>(n, a, read_entry); })});
    if (!list) {
        return 0;
    }
    // Whatever was read must write and read back.
    Out out = Out::seq();
    for (const Entry& entry : entries) {
        out.push(Out::map().add("text", Out::str(entry.text)));
    }
    auto yaml = emit(out);
    if (yaml) {
        auto again = parse(*yaml);
        if (!again) {
            __builtin_trap();
        }
        const Node& back = **again;
        if (entries.empty() ? !back.is_sequence() || !back.items.empty() : back.items.size() != entries.size()) {
            __builtin_trap();
        }
        for (size_t i = 0; i < entries.size(); ++i) {
            if (back.items[i]->entries.at(0).second->text != entries[i].text) {
                __builtin_trap();
            }
        }
    }
    return 0;
}
