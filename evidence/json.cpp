#include <charconv>
#include <cstdint>
#include <limits>
#include <memory>
#include <variant>

#include "evidence/evidence.h"
#include "evidence/text_util.h"

namespace {

// ---- writing ----

void appendString(std::string& out, std::string_view raw) {
    static constexpr char kHex[] = "0123456789abcdef";
    const std::string text = validUtf8(raw);
    out.push_back('"');
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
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
                if (u < 0x20 || u == 0x7F) {
                    out.append("\\u00");
                    out.push_back(kHex[u >> 4]);
                    out.push_back(kHex[u & 15]);
                } else {
                    out.push_back(c);
                }
        }
    }
    out.push_back('"');
}

void appendStrings(std::string& out, const std::vector<std::string>& list) {
    out.push_back('[');
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i) out.push_back(',');
        appendString(out, list[i]);
    }
    out.push_back(']');
}

class ObjectWriter {
public:
    explicit ObjectWriter(std::string& out) : m_out(out) { m_out.push_back('{'); }
    ~ObjectWriter() { m_out.push_back('}'); }

    std::string& key(std::string_view name) {
        if (!m_first) m_out.push_back(',');
        m_first = false;
        appendString(m_out, name);
        m_out.push_back(':');
        return m_out;
    }
    void field(std::string_view name, std::string_view value) { appendString(key(name), value); }
    void field(std::string_view name, const std::vector<std::string>& value) { appendStrings(key(name), value); }
    void field(std::string_view name, bool value) { key(name).append(value ? "true" : "false"); }
    template <class Integer>
    void number(std::string_view name, Integer value) {
        key(name).append(std::to_string(value));
    }

private:
    std::string& m_out;
    bool m_first = true;
};

// ---- reading ----

struct Value;
using Array = std::vector<Value>;
using Object = std::vector<std::pair<std::string, Value>>;

struct Number {
    std::string text;
};

struct Value {
    std::variant<std::nullptr_t, bool, Number, std::string, std::unique_ptr<Array>, std::unique_ptr<Object>> v;
};

// Recursive descent over RFC 8259 JSON; nesting is bounded so hostile input cannot exhaust the stack.
class Parser {
public:
    explicit Parser(std::string_view s) : m_s(s) {}

    std::optional<Value> document() {
        auto value = parseValue(0);
        skipSpace();
        if (!value || m_i != m_s.size()) return std::nullopt;
        return value;
    }

private:
    static constexpr int kMaxDepth = 32;

    void skipSpace() {
        while (m_i < m_s.size() && (m_s[m_i] == ' ' || m_s[m_i] == '\t' || m_s[m_i] == '\n' || m_s[m_i] == '\r')) ++m_i;
    }

    bool consume(std::string_view word) {
        if (m_s.compare(m_i, word.size(), word) != 0) return false;
        m_i += word.size();
        return true;
    }

    std::optional<Value> parseValue(int depth) {
        if (depth > kMaxDepth) return std::nullopt;
        skipSpace();
        if (m_i >= m_s.size()) return std::nullopt;
        const char c = m_s[m_i];
        if (c == '{') return parseObject(depth);
        if (c == '[') return parseArray(depth);
        if (c == '"') {
            auto text = parseString();
            if (!text) return std::nullopt;
            return Value{std::move(*text)};
        }
        if (consume("true")) return Value{true};
        if (consume("false")) return Value{false};
        if (consume("null")) return Value{nullptr};
        return parseNumber();
    }

    std::optional<Value> parseNumber() {
        const std::size_t start = m_i;
        const auto digits = [&] {
            const std::size_t from = m_i;
            while (m_i < m_s.size() && m_s[m_i] >= '0' && m_s[m_i] <= '9') ++m_i;
            return m_i > from;
        };
        consume("-");
        if (consume("0")) {
        } else if (!digits()) {
            return std::nullopt;
        }
        if (consume(".") && !digits()) return std::nullopt;
        if (m_i < m_s.size() && (m_s[m_i] == 'e' || m_s[m_i] == 'E')) {
            ++m_i;
            if (!consume("+")) consume("-");
            if (!digits()) return std::nullopt;
        }
        return Value{Number{std::string(m_s.substr(start, m_i - start))}};
    }

    std::optional<unsigned> hex4() {
        if (m_i + 4 > m_s.size()) return std::nullopt;
        unsigned value = 0;
        const auto result = std::from_chars(m_s.data() + m_i, m_s.data() + m_i + 4, value, 16);
        if (result.ec != std::errc() || result.ptr != m_s.data() + m_i + 4) return std::nullopt;
        m_i += 4;
        return value;
    }

    static void appendCodePoint(std::string& out, unsigned cp) {
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }

    // \uXXXX, with a surrogate pair joined; a lone surrogate becomes U+FFFD.
    bool unicodeEscape(std::string& out) {
        auto unit = hex4();
        if (!unit) return false;
        unsigned cp = *unit;
        if (cp >= 0xD800 && cp <= 0xDBFF && m_s.compare(m_i, 2, "\\u") == 0) {
            const std::size_t mark = m_i;
            m_i += 2;
            auto low = hex4();
            if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
            } else {
                m_i = mark;
            }
        }
        if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
        appendCodePoint(out, cp);
        return true;
    }

    std::optional<std::string> parseString() {
        ++m_i;  // opening quote
        std::string raw;
        while (true) {
            const std::size_t stop = m_s.find_first_of("\"\\", m_i);
            if (stop == std::string_view::npos) return std::nullopt;
            const std::string_view plain = m_s.substr(m_i, stop - m_i);
            for (char c : plain)
                if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;  // must be escaped in JSON
            raw.append(plain);
            m_i = stop + 1;
            if (m_s[stop] == '"') break;
            if (m_i >= m_s.size()) return std::nullopt;
            const char e = m_s[m_i++];
            switch (e) {
                case '"':
                    raw.push_back('"');
                    break;
                case '\\':
                    raw.push_back('\\');
                    break;
                case '/':
                    raw.push_back('/');
                    break;
                case 'b':
                    raw.push_back('\b');
                    break;
                case 'f':
                    raw.push_back('\f');
                    break;
                case 'n':
                    raw.push_back('\n');
                    break;
                case 'r':
                    raw.push_back('\r');
                    break;
                case 't':
                    raw.push_back('\t');
                    break;
                case 'u':
                    if (!unicodeEscape(raw)) return std::nullopt;
                    break;
                default:
                    return std::nullopt;
            }
        }
        return validUtf8(raw);
    }

    std::optional<Value> parseArray(int depth) {
        ++m_i;
        auto array = std::make_unique<Array>();
        skipSpace();
        if (consume("]")) return Value{std::move(array)};
        while (true) {
            auto item = parseValue(depth + 1);
            if (!item) return std::nullopt;
            array->push_back(std::move(*item));
            skipSpace();
            if (consume("]")) return Value{std::move(array)};
            if (!consume(",")) return std::nullopt;
        }
    }

    std::optional<Value> parseObject(int depth) {
        ++m_i;
        auto object = std::make_unique<Object>();
        skipSpace();
        if (consume("}")) return Value{std::move(object)};
        while (true) {
            skipSpace();
            if (m_i >= m_s.size() || m_s[m_i] != '"') return std::nullopt;
            auto key = parseString();
            skipSpace();
            if (!key || !consume(":")) return std::nullopt;
            auto item = parseValue(depth + 1);
            if (!item) return std::nullopt;
            object->emplace_back(std::move(*key), std::move(*item));
            skipSpace();
            if (consume("}")) return Value{std::move(object)};
            if (!consume(",")) return std::nullopt;
        }
    }

    std::string_view m_s;
    std::size_t m_i = 0;
};

// ---- mapping ----

template <class T>
bool readInteger(const Value& value, T& target) {
    const auto* number = std::get_if<Number>(&value.v);
    if (!number) return false;
    T parsed{};
    const char* end = number->text.data() + number->text.size();
    const auto result = std::from_chars(number->text.data(), end, parsed);
    if (result.ec != std::errc() || result.ptr != end) return false;
    target = parsed;
    return true;
}

bool readString(const Value& value, std::string& target) {
    const auto* text = std::get_if<std::string>(&value.v);
    if (!text) return false;
    target = *text;
    return true;
}

bool readBool(const Value& value, bool& target) {
    const auto* flag = std::get_if<bool>(&value.v);
    if (!flag) return false;
    target = *flag;
    return true;
}

bool readStrings(const Value& value, std::vector<std::string>& target) {
    const auto* array = std::get_if<std::unique_ptr<Array>>(&value.v);
    if (!array) return false;
    target.clear();
    for (const Value& item : **array) {
        if (!readString(item, target.emplace_back())) return false;
    }
    return true;
}

bool readLink(const Value& value, LinkEvidence& link) {
    const auto* object = std::get_if<std::unique_ptr<Object>>(&value.v);
    if (!object) return false;
    for (const auto& [key, item] : **object) {
        bool ok = true;
        if (key == "href") ok = readString(item, link.href);
        if (key == "rel") ok = readStrings(item, link.rel);
        if (key == "anchorText") ok = readString(item, link.anchorText);
        if (!ok) return false;
    }
    return true;
}

bool readLinks(const Value& value, std::vector<LinkEvidence>& links) {
    const auto* array = std::get_if<std::unique_ptr<Array>>(&value.v);
    if (!array) return false;
    links.clear();
    for (const Value& item : **array)
        if (!readLink(item, links.emplace_back())) return false;
    return true;
}

bool readField(Evidence& e, const std::string& key, const Value& value) {
    if (key == "probeStatus") return readInteger(value, e.probeStatus);
    if (key == "finalStatus") return readInteger(value, e.finalStatus);
    if (key == "finalUrl") return readString(value, e.finalUrl);
    if (key == "redirectChain") return readStrings(value, e.redirectChain);
    if (key == "elapsedMs") return readInteger(value, e.elapsedMs);
    if (key == "pageSize") return readInteger(value, e.pageSize);
    if (key == "charset") return readString(value, e.charset);
    if (key == "parsed") return readBool(value, e.parsed);
    if (key == "links") return readLinks(value, e.links);
    if (key == "textOnly") return readBool(value, e.textOnly);
    if (key == "metaRobots") return readStrings(value, e.metaRobots);
    if (key == "metaBaiduspider") return readStrings(value, e.metaBaiduspider);
    if (key == "xRobotsTag") return readStrings(value, e.xRobotsTag);
    if (key == "pageNofollow") return readBool(value, e.pageNofollow);
    if (key == "outboundLinks") return readInteger(value, e.outboundLinks);
    return true;  // a field of a later version
}

}  // namespace

std::string toJson(const Evidence& e) {
    std::string out;
    {
        ObjectWriter w(out);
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
            ObjectWriter link(links);
            link.field("href", e.links[i].href);
            link.field("rel", e.links[i].rel);
            link.field("anchorText", e.links[i].anchorText);
        }
        links.push_back(']');
        w.field("textOnly", e.textOnly);
        w.field("metaRobots", e.metaRobots);
        w.field("metaBaiduspider", e.metaBaiduspider);
        w.field("xRobotsTag", e.xRobotsTag);
        w.field("pageNofollow", e.pageNofollow);
        w.number("outboundLinks", e.outboundLinks);
    }
    return out;
}

std::optional<Evidence> fromJson(std::string_view json) {
    const auto document = Parser(json).document();
    if (!document) return std::nullopt;
    const auto* object = std::get_if<std::unique_ptr<Object>>(&document->v);
    if (!object) return std::nullopt;
    Evidence e;
    for (const auto& [key, value] : **object)
        if (!readField(e, key, value)) return std::nullopt;
    return e;
}
