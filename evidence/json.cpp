
/*
 * Turns an evidence record into one JSON object, and computes how strings and outcome of a record
 * look once they have been through that form. Every string that toJson writes, keys included,
 * passes through appendJsonString, which repairs invalid UTF-8 before escaping. Nested objects and
 * lists are appended to the same output string, so the order of calls is the order of the text.
 * asReadBack uses the same repair, without writing any JSON.
 */
#include "evidence/evidence.h"
#include "corelib/text.h"
#include "evidence/json_text.h"

// ---- writing ----

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

void appendEscaped(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    // Most of a text needs no escape: it goes out in runs.
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto u = static_cast<unsigned char>(text[i]);
        if (u >= 0x20 && u != '"' && u != '\\' && u != 0x7F && u != 0xEF) continue;
        // Readers take a byte-order mark at the start of a text for a signature and drop it; escaped,
        // the character survives wherever it stands.
        if (u == 0xEF && text.substr(i, 3) != kByteOrderMark) continue;
        // Everything from run up to this character is still unwritten and goes out first; run then
        // starts behind it. For a"b this writes a, then the escaped quote, and the append after
        // the loop writes b.
        out.append(text.substr(run, i - run));
        run = i + 1;
        switch (u) {
            case 0xEF:
                out.append("\\ufeff");
                // The mark's three bytes become one escape, so both remaining bytes are skipped
                // and run moves again; otherwise they would be copied behind the escape.
                i += 2;
                run = i + 1;
                break;
            case '"':
                out.append("\\\"");
                break;
            case '\\':
                out.append("\\\\");
                break;
            case '\n':
                out.append("\\n");
                break;
            case '\r':
                out.append("\\r");
                break;
            case '\t':
                out.append("\\t");
                break;
            default:
                out.append("\\u00");
                out.push_back(kHex[u >> 4]);
                out.push_back(kHex[u & 15]);
        }
    }
    out.append(text.substr(run));
    out.push_back('"');
}

void makeValidUtf8(std::string& text) {
    if (!isValidUtf8(text)) text = validUtf8(text);
}

void makeValidUtf8(std::vector<std::string>& texts) {
    for (std::string& text : texts) makeValidUtf8(text);
}

}  // namespace

void appendJsonString(std::string& out, std::string_view raw) {
    if (isValidUtf8(raw)) return appendEscaped(out, raw);
    appendEscaped(out, validUtf8(raw));
}

namespace {

void appendStrings(std::string& out, const std::vector<std::string>& list) {
    out.push_back('[');
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i) out.push_back(',');
        appendJsonString(out, list[i]);
    }
    out.push_back(']');
}

// The constructor opens the object and the destructor closes it, so a writer's scope is the
// object's extent. A nested writer shares the string and must be gone before the outer one writes
// its next key.
class ObjectWriter {
public:
    explicit ObjectWriter(std::string& out) : m_out(out) { m_out.push_back('{'); }
    ~ObjectWriter() { m_out.push_back('}'); }

    // Returns the output string just behind the colon; the caller must append exactly one value
    // before the next key.
    std::string& key(std::string_view name) {
        if (!m_first) m_out.push_back(',');
        m_first = false;
        appendJsonString(m_out, name);
        m_out.push_back(':');
        return m_out;
    }
    void field(std::string_view name, std::string_view value) { appendJsonString(key(name), value); }
    void field(std::string_view name, const std::vector<std::string>& value) { appendStrings(key(name), value); }
    // Pass texts as std::string or std::string_view to field: a bare char pointer would prefer
    // this overload and be written as true.
    void field(std::string_view name, bool value) { key(name).append(value ? "true" : "false"); }
    template <class Integer>
    void number(std::string_view name, Integer value) {
        key(name).append(std::to_string(value));
    }

private:
    std::string& m_out;
    bool m_first = true;
};

}  // namespace

std::string toJson(const Evidence& e) {
    std::string out;
    // A page's record is a few hundred bytes: one allocation instead of the string doubling its way there.
    out.reserve(512);
    {
        // The writer lives in an inner block so that its destructor adds the closing brace before
        // out is returned.
        ObjectWriter w(out);
        if (e.outcome.kind != OutcomeKind::None) w.field("outcome", outcomeCode(e.outcome));
        w.number("probeStatus", e.probeStatus);
        w.number("finalStatus", e.finalStatus);
        w.field("finalUrl", e.finalUrl);
        w.field("redirectChain", e.redirectChain);
        w.number("elapsedMs", e.elapsedMs);
        w.number("pageSize", e.pageSize);
        w.field("charset", e.charset);
        w.field("parsed", e.parsed);
        std::string& links = w.key("links");
        links.push_back('[');
        for (std::size_t i = 0; i < e.links.size(); ++i) {
            if (i) links.push_back(',');
            // Destroyed at the end of each round, which puts the link's closing brace before the
            // next comma.
            ObjectWriter link(links);
            link.field("href", e.links[i].href);
            link.field("rel", e.links[i].rel);
            link.field("anchorText", e.links[i].anchorText);
            // Empty when the link matched the page's own URL rather than one of the alsoOwn
            // entries; the key is then left out.
            if (!e.links[i].matched.empty()) link.field("matched", e.links[i].matched);
        }
        links.push_back(']');
        w.field("textOnly", e.textOnly);
        w.field("metaRobots", e.metaRobots);
        w.field("metaBaiduspider", e.metaBaiduspider);
        w.field("xRobotsTag", e.xRobotsTag);
        w.field("pageNofollow", e.pageNofollow);
        w.number("outboundLinks", e.outboundLinks);
        if (!e.render.empty()) w.field("render", e.render);
        if (e.scriptOnly) w.field("scriptOnly", e.scriptOnly);
        if (e.search != 0) w.number("search", e.search);
        // A missing key means that no comparison was made; a comparison that failed is written as
        // false.
        if (e.anchorAgreed) w.field("anchorAgreed", *e.anchorAgreed);
        if (!e.robotsTxt.state.empty()) {
            ObjectWriter robots(w.key("robotsTxt"));
            robots.field("state", e.robotsTxt.state);
            robots.number("status", e.robotsTxt.status);
            robots.field("disallowed", e.robotsTxt.disallowed);
            robots.field("rules", e.robotsTxt.rules);
        }
    }
    return out;
}

// Works on its own copy, so the caller's record keeps its original bytes unless it was moved in.
Evidence asReadBack(Evidence e) {
    makeValidUtf8(e.finalUrl);
    makeValidUtf8(e.redirectChain);
    makeValidUtf8(e.charset);
    for (LinkEvidence& link : e.links) {
        makeValidUtf8(link.href);
        makeValidUtf8(link.rel);
        makeValidUtf8(link.anchorText);
        makeValidUtf8(link.matched);
    }
    makeValidUtf8(e.metaRobots);
    makeValidUtf8(e.metaBaiduspider);
    makeValidUtf8(e.xRobotsTag);
    makeValidUtf8(e.render);
    // A kind with a status the code cannot carry (not three digits) reads back as none.
    e.outcome = outcomeFromCode(outcomeCode(e.outcome));
    return e;
}
