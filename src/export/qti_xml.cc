// XML elements of the QTI documents: escaping, rendering, identifiers and the two shared builders.
#include "export/qti.h"
#include "util/hash.h"

namespace quillbrook::export_::qti {

namespace {

// Written as its three UTF-8 bytes, so it can be appended to the byte string unchanged.
constexpr std::string_view replacement = "\xEF\xBF\xBD";  // U+FFFD

// Escaped text appended to `out`; quotes become "&quot;" when `in_attribute`.
void append_escaped(std::string& out, std::string_view text, bool in_attribute) {
    for (size_t i = 0; i < text.size(); ++i) {
        // The cast matters where char is signed: bytes of 0x80 and above would be negative there,
        // pass the test below 0x20 and turn every accented letter into a replacement character.
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '&':
                out += "&amp;";
                continue;
            case '<':
                out += "&lt;";
                continue;
            case '>':
                out += "&gt;";
                continue;
            case '"':
                out += in_attribute ? "&quot;" : "\"";
                continue;
            case '\t':
            case '\n':
            case '\r':
                out.push_back(static_cast<char>(c));
                continue;
            case '\v':
            case '\f':
                // Line breaks that XML cannot carry stay line breaks.
                out.push_back('\n');
                continue;
            default:
                break;
        }
        if (c < 0x20) {
            out += replacement;
        } else if (c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
                   (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE) {
            out += replacement;  // U+FFFE or U+FFFF, which XML 1.0 excludes
            // Skips the two continuation bytes; the loop's own step takes the lead byte.
            i += 2;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
}

}  // namespace

// Callable on an rvalue only, so calls chain on a temporary without copying the node. Names are
// not compared, so a repeated name gives a repeated attribute.
Node Node::attr(std::string_view attr_name, std::string value) && {
    attrs.emplace_back(std::string(attr_name), std::move(value));
    return std::move(*this);
}

void Node::render_into(std::string& out, unsigned depth) const {
    // Widened before doubling, so the product is not computed in unsigned.
    const size_t indent = 2 * size_t{depth};
    out.append(indent, ' ');
    out += '<';
    out += name;
    for (const auto& [key, value] : attrs) {
        out += ' ';
        out += key;
        out += "=\"";
        append_escaped(out, value, true);
        out += '"';
    }
    if (!children.empty()) {
        out += ">\n";
        if (text) {
            // Text beside children gets a line of its own, one level deeper, so its output carries
            // added whitespace that the one-line form below avoids.
            out.append(indent + 2, ' ');
            append_escaped(out, *text, false);
            out += '\n';
        }
        for (const Node& child : children) {
            child.render_into(out, depth + 1);
        }
        out.append(indent, ' ');
        out += "</";
        out += name;
        out += ">\n";
    } else if (!text) {
        out += "/>\n";
    } else {
        out += '>';
        append_escaped(out, *text, false);
        out += "</";
        out += name;
        out += ">\n";
    }
}

std::string Node::render(unsigned depth) const {
    std::string out;
    render_into(out, depth);
    return out;
}

std::string qti_id(std::string_view text) {
    const util::hash::Digest digest = util::hash::sha256(text);
    // Half of the 32-byte digest gives 32 hex digits, 33 characters with the prefix. The letter is
    // needed because an XML identifier may not start with a digit, as a hex digest can. Equal
    // texts give equal identifiers.
    return "g" + util::hash::hex(std::span<const uint8_t>(digest.data(), 16));
}

Node leaf(std::string name, std::string text) {
    return Node{.name = std::move(name), .text = std::move(text)};
}

// Takes raw HTML. Escaping happens at rendering, so markup escaped beforehand would come out
// escaped twice.
Node mattext(std::string html) {
    Node text = leaf("mattext", std::move(html)).attr("texttype", "text/html");
    return nest(Node{"material"}, std::move(text));
}

Node metadata_field(std::string label, std::string entry) {
    return nest(Node{"qtimetadatafield"}, leaf("fieldlabel", std::move(label)), leaf("fieldentry", std::move(entry)));
}

}  // namespace quillbrook::export_::qti
