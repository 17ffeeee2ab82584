/*
 * Rebuilds an evidence record from its JSON text. The root object is walked key by key, and a
 * dispatcher hands each value to a reader for the type of its field. Each reader returns false on
 * a wrong type, and the first false discards the whole record, so callers get a complete record or
 * none. The readers may therefore leave a half-filled target behind when they fail.
 */
#include "list/evidence_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariant>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// Stores a JSON number in an integer field of type T only if it is whole and fits T. The target is
// written after the last check, so a refused number leaves it unchanged.
template <class T>
bool readInteger(const QJsonValue& value, T& target) {
    if (!value.isDouble()) return false;
    // The reader keeps an integer that fits 64 signed bits as one; other numbers are doubles, exact as
    // integers only up to 2^53. Nothing a record carries is larger.
    qint64 exact = 0;
    if (const QVariant stored = value.toVariant(); stored.typeId() == QMetaType::LongLong) {
        exact = stored.toLongLong();
    } else {
        const double number = value.toDouble();
        // 3.0 passes as 3, while 3.5 is refused. The magnitude is checked before the cast below,
        // because converting a double outside the range of qint64 is undefined.
        if (number != std::trunc(number) || std::fabs(number) > 0x1p53) return false;
        exact = static_cast<qint64>(number);
    }
    // For an unsigned T the lowest value is 0, so this refuses every negative number.
    if (exact < static_cast<qint64>(std::numeric_limits<T>::lowest())) return false;
    // The upper bound is compared as unsigned, since the maximum of a 64-bit unsigned T does not
    // fit qint64. The test for a positive value must stay in front: -1 would turn into a huge
    // unsigned number and be refused for a signed T. With a 32-bit int, 3000000000 exceeds
    // 2147483647 and is refused.
    if (exact > 0 && static_cast<std::uint64_t>(exact) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
        return false;
    target = static_cast<T>(exact);
    return true;
}

bool readString(const QJsonValue& value, std::string& target) {
    if (!value.isString()) return false;
    target = value.toString().toStdString();
    return true;
}

bool readBool(const QJsonValue& value, bool& target) {
    if (!value.isBool()) return false;
    target = value.toBool();
    return true;
}

// Replaces the old items. One item that is not a string fails the whole array.
bool readStrings(const QJsonValue& value, std::vector<std::string>& target) {
    if (!value.isArray()) return false;
    target.clear();
    for (const QJsonValue item : value.toArray())
        if (!readString(item, target.emplace_back())) return false;
    return true;
}

// An empty object still adds a link with default fields, so the number and order of the links
// match the array.
bool readLinks(const QJsonValue& value, std::vector<LinkEvidence>& links) {
    if (!value.isArray()) return false;
    links.clear();
    for (const QJsonValue item : value.toArray()) {
        if (!item.isObject()) return false;
        const QJsonObject object = item.toObject();
        LinkEvidence& link = links.emplace_back();
        // The contains test separates a missing key from a wrong type. Without it a missing key
        // would read as undefined, fail isString and cost the whole record.
        if (object.contains(u"href") && !readString(object[u"href"], link.href)) return false;
        if (object.contains(u"rel") && !readStrings(object[u"rel"], link.rel)) return false;
        if (object.contains(u"anchorText") && !readString(object[u"anchorText"], link.anchorText)) return false;
        if (object.contains(u"matched") && !readString(object[u"matched"], link.matched)) return false;
    }
    return true;
}

bool readRobotsTxt(const QJsonValue& value, RobotsTxtEvidence& robots) {
    if (!value.isObject()) return false;
    const QJsonObject object = value.toObject();
    if (object.contains(u"state") && !readString(object[u"state"], robots.state)) return false;
    if (object.contains(u"status") && !readInteger(object[u"status"], robots.status)) return false;
    if (object.contains(u"disallowed") && !readStrings(object[u"disallowed"], robots.disallowed)) return false;
    // Missing rules count as success; otherwise the result of the last read decides.
    return !object.contains(u"rules") || readStrings(object[u"rules"], robots.rules);
}

// True means stored or skipped, false means the value has the wrong type. A JSON null under a
// known key is a wrong type too, and not the same as leaving the key out.
bool readField(Evidence& e, const QString& key, const QJsonValue& value) {
    if (key == u"outcome") {
        std::string code;
        if (!readString(value, code)) return false;
        e.outcome = outcomeFromCode(code);  // a kind of a later version reads as unknown
        return true;
    }
    if (key == u"probeStatus") return readInteger(value, e.probeStatus);
    if (key == u"finalStatus") return readInteger(value, e.finalStatus);
    if (key == u"finalUrl") return readString(value, e.finalUrl);
    if (key == u"redirectChain") return readStrings(value, e.redirectChain);
    if (key == u"elapsedMs") return readInteger(value, e.elapsedMs);
    if (key == u"pageSize") return readInteger(value, e.pageSize);
    if (key == u"charset") return readString(value, e.charset);
    if (key == u"parsed") return readBool(value, e.parsed);
    if (key == u"links") return readLinks(value, e.links);
    if (key == u"textOnly") return readBool(value, e.textOnly);
    if (key == u"metaRobots") return readStrings(value, e.metaRobots);
    if (key == u"metaBaiduspider") return readStrings(value, e.metaBaiduspider);
    if (key == u"xRobotsTag") return readStrings(value, e.xRobotsTag);
    if (key == u"pageNofollow") return readBool(value, e.pageNofollow);
    if (key == u"outboundLinks") return readInteger(value, e.outboundLinks);
    if (key == u"render") return readString(value, e.render);
    if (key == u"scriptOnly") return readBool(value, e.scriptOnly);
    if (key == u"search") return readInteger(value, e.search);
    if (key == u"robotsTxt") return readRobotsTxt(value, e.robotsTxt);
    if (key == u"anchorAgreed") {
        // Read into a plain bool first, so the field is assigned only once the type has been
        // checked.
        bool agreed = false;
        if (!readBool(value, agreed)) return false;
        e.anchorAgreed = agreed;
        return true;
    }
    return true;  // a field of a later version
}

}  // namespace

std::optional<Evidence> evidenceFromJson(std::string_view json) {
    QJsonParseError error{};
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray(json.data(), static_cast<qsizetype>(json.size())), &error);
    // An array at the root parses without an error, so the object test is needed as well.
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    Evidence e;
    // The fields do not depend on one another, so the order in which the object yields its keys
    // does not matter.
    for (auto it = object.begin(); it != object.end(); ++it)
        if (!readField(e, it.key(), it.value())) return std::nullopt;
    return e;
}

std::shared_ptr<const Evidence> evidenceRecordOf(std::string_view json) {
    // Empty text means that there is no record, so the parser is not run for it.
    std::optional<Evidence> e = json.empty() ? std::nullopt : evidenceFromJson(json);
    return e ? std::make_shared<const Evidence>(std::move(*e)) : nullptr;
}
