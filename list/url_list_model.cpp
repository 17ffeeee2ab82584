#include "list/url_list_model.h"

#include <QColor>
#include <QDateTime>
#include <QStringList>

#include "corelib/normalize.h"
#include "evidence/evidence.h"
#include "evidence/judge.h"
#include "history/change.h"
#include "list/encoding.h"
#include "list/result_colours.h"

namespace {

// The vertical flag is needed beside the horizontal one, because a returned alignment replaces the
// view's default as a whole.
constexpr int kLeft = Qt::AlignLeft | Qt::AlignVCenter;

QString headerText(int column) {
    switch (column) {
        case COL_NUMBER:
            return QStringLiteral("序号");
        case COL_PARTNER:
            return QStringLiteral("对方网址");
        case COL_OWN:
            return QStringLiteral("我的网址");
        case COL_RESULT:
            return QStringLiteral("有效性");
        case COL_STATUS:
            return QStringLiteral("状态码");
        case COL_STANDING:
            return QStringLiteral("链接属性");
        case COL_ANCHOR:
            return QStringLiteral("锚文本");
        case COL_ELAPSED:
            return QStringLiteral("耗时");
        case COL_LAST_CHECK:
            return QStringLiteral("上次检查");
        case COL_CHANGE:
            return QStringLiteral("变化");
        case COL_RECENT:
            return QStringLiteral("近期");
        default:
            return {};
    }
}

// The length is passed along, so a zero byte inside the text does not end it early.
QString utf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QString evidenceCell(const Evidence& e, int column) {
    switch (column) {
        // A probe of 301 and a final status of 200 show as "301 → 200". Equal codes, or no final
        // one, show the probe's code alone, and a probe of 0 without a final status leaves the
        // cell empty instead of showing a zero.
        case COL_STATUS:
            if (e.finalStatus != 0 && e.finalStatus != e.probeStatus)
                return QStringLiteral("%1 → %2").arg(e.probeStatus).arg(e.finalStatus);
            return e.probeStatus ? QString::number(e.probeStatus) : QString();
        case COL_STANDING: {
            // A page that could not be read has no link to describe: the cell says why instead.
            if (e.outcome.kind != OutcomeKind::None && !pageWasRead(e.outcome)) return utf8(outcomeLabel(e.outcome));
            return utf8(linkStanding(e));
        }
        case COL_ANCHOR:
            // The cell has room for one anchor text, so the first link stands for the page; the
            // tooltip goes through all of them.
            return e.links.empty() ? QString() : utf8(e.links.front().anchorText);
        case COL_ELAPSED:
            return QStringLiteral("%1 ms").arg(e.elapsedMs);
        default:
            return {};
    }
}

QString joined(const std::vector<std::string>& items, const char* separator) {
    QStringList out;
    for (const std::string& item : items) out << utf8(item);
    return out.join(QString::fromUtf8(separator));
}

// The whole record, readable, for the result cell's tooltip; first, when the byte search and the page's
// links disagree, both of them.
QString evidenceTooltip(const UrlRow& row, const Evidence& e) {
    // Lines are added in the order they are read. Those for optional facts are skipped when there
    // is nothing to tell, while probe status, timing and size, and outbound links appear for each
    // record, even as 0.
    QStringList lines;
    // The row's own URL is normalized before it goes into the text about the disagreement.
    if (searchDisagrees(e)) lines << utf8(disagreementText(e, NormalizeUrl(row.own)));
    if (e.outcome.kind != OutcomeKind::None)
        lines << QStringLiteral("%1: %2").arg(utf8(outcomeLabel(e.outcome)),
                                              utf8(std::string(outcomeDescription(e.outcome.kind))));
    lines << QStringLiteral("探测状态码: %1").arg(e.probeStatus);
    if (e.finalStatus) lines << QStringLiteral("最终状态码: %1").arg(e.finalStatus);
    if (!e.finalUrl.empty()) lines << QStringLiteral("最终网址: %1").arg(utf8(e.finalUrl));
    // A chain of one entry has no step to draw an arrow for.
    if (e.redirectChain.size() > 1) lines << QStringLiteral("跳转: %1").arg(joined(e.redirectChain, " → "));
    lines << QStringLiteral("耗时: %1 ms, 页面大小: %2 字节").arg(e.elapsedMs).arg(qulonglong(e.pageSize));
    if (!e.charset.empty()) lines << QStringLiteral("字符集: %1").arg(utf8(e.charset));
    const std::string standing = linkStanding(e);
    if (!standing.empty()) lines << QStringLiteral("链接属性: %1").arg(utf8(standing));
    for (const LinkEvidence& link : e.links) {
        QString line = QStringLiteral("链接: %1").arg(utf8(link.href));
        // A link can carry several rel values; they are joined with spaces, as the attribute
        // writes them in HTML.
        if (!link.rel.empty()) line += QStringLiteral("  rel=%1").arg(joined(link.rel, " "));
        if (!link.anchorText.empty()) line += QStringLiteral("  锚文本: %1").arg(utf8(link.anchorText));
        lines << line;
    }
    if (e.textOnly) lines << QStringLiteral("网址只出现在文本中，没有链接");
    if (judgedRendered(e)) lines << QStringLiteral("按浏览器渲染后的页面判定");
    if (e.scriptOnly) lines << QStringLiteral("链接由脚本生成，原始 HTML 中没有");
    if (!e.metaRobots.empty()) lines << QStringLiteral("meta robots: %1").arg(joined(e.metaRobots, ", "));
    if (!e.metaBaiduspider.empty())
        lines << QStringLiteral("meta baiduspider: %1").arg(joined(e.metaBaiduspider, ", "));
    if (!e.xRobotsTag.empty()) lines << QStringLiteral("X-Robots-Tag: %1").arg(joined(e.xRobotsTag, ", "));
    if (!e.robotsTxt.state.empty()) lines << QStringLiteral("robots.txt: %1").arg(utf8(robotsTxtText(e.robotsTxt)));
    // Two parallel lists: entry i of `rules` belongs to entry i of `disallowed`. The loop ends
    // with the shorter one, so a missing partner is never read.
    for (std::size_t i = 0; i < e.robotsTxt.disallowed.size() && i < e.robotsTxt.rules.size(); ++i)
        lines << QStringLiteral("  %1: Disallow: %2").arg(utf8(e.robotsTxt.disallowed[i]), utf8(e.robotsTxt.rules[i]));
    lines << QStringLiteral("出站链接: %1").arg(e.outboundLinks);
    return lines.join(QLatin1Char('\n'));
}

QColor colour(std::uint32_t rgb) { return QColor(static_cast<QRgb>(rgb)); }

}  // namespace

QVariant UrlListModel::resultColour(const UrlRow& row, int role) {
    const CellColours colours = resultColours(row);
    const std::optional<std::uint32_t>& rgb = role == Qt::BackgroundRole ? colours.ground : colours.text;
    return rgb ? QVariant(colour(*rgb)) : QVariant();
}

namespace {

// A lost link stands out in red on a light red ground; a regained one in green, a new pair in blue,
// a page that could not be read in grey: it says nothing about the link.
QVariant changeColour(const UrlRow& row, int role) {
    if (row.change.empty()) return {};
    const bool lost = row.change == changeText(Change::Lost);
    if (role == Qt::BackgroundRole) return lost ? QVariant(colour(palette::kRedGround)) : QVariant();
    if (lost) return colour(palette::kRed);
    if (row.change.starts_with(changeText(Change::Unreachable))) return colour(palette::kGrey);
    return colour(row.change == changeText(Change::Regained) ? palette::kGreen : palette::kBlue);
}

}  // namespace

// The list must outlive the model, which reads it anew on each call.
UrlListModel::UrlListModel(UrlList& list, QObject* parent) : QAbstractTableModel(parent), m_list(list) {}

QModelIndex UrlListModel::index(int row, int column, const QModelIndex& parent) const {
    // A valid parent is refused because table cells have no children; rowCount and columnCount
    // answer 0 for one for the same reason.
    if (parent.isValid() || row < 0 || column < 0 || row >= m_list.size() || column >= MODEL_COLUMN_COUNT) return {};
    return createIndex(row, column);
}

int UrlListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_list.size(); }

int UrlListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : MODEL_COLUMN_COUNT; }

QVariant UrlListModel::data(const QModelIndex& index, int role) const {
    // The list may already have changed when a view asks during a reset; never read past its end.
    if (!index.isValid() || index.row() >= m_list.size() || index.column() >= MODEL_COLUMN_COUNT) return {};
    // Read on each call and not kept: a change to the vector may move its rows.
    const UrlRow& row = m_list.rows[index.row()];
    const int column = index.column();
    switch (role) {
        case Qt::DisplayRole:
            // The invalid value tells tabSeparated to ask for the accessible text, so a copied row
            // still carries the summary of the painted strip.
            if (column == COL_RECENT) return {};  // painted
            [[fallthrough]];
        case Qt::AccessibleTextRole:
            if (column == COL_RECENT) return utf8(recentSummary(row.recent));
            // The list's own cells hold bytes as they were read and may not be UTF-8, so they go
            // through decodeCell; the other texts are taken as UTF-8.
            if (column < COLUMN_COUNT) return decodeCell(row.cell(column));
            if (column == COL_LAST_CHECK) return utf8(row.lastCheck);
            if (column == COL_CHANGE) return utf8(row.change);
            // A row without evidence gives an empty string for these columns.
            return row.evidence ? evidenceCell(*row.evidence, column) : QString();
        case RecentChecksRole:
            return column == COL_RECENT ? QVariant::fromValue(row.recent) : QVariant();
        case Qt::ToolTipRole:
            if (column == COL_RECENT) return row.recent.empty() ? QVariant() : utf8(recentSummary(row.recent));
            // The tooltip belongs to the result and to the columns after the list's own; number,
            // partner and own URL have none.
            if (row.evidence && (column == COL_RESULT || column >= COLUMN_COUNT))
                return evidenceTooltip(row, *row.evidence);
            return {};
        case Qt::ForegroundRole:
        case Qt::BackgroundRole:
            if (column == COL_CHANGE) return changeColour(row, role);
            return column == COL_RESULT ? resultColour(row, role) : QVariant();
        case Qt::TextAlignmentRole:
            return kLeft;
        default:
            return {};
    }
}

QVariant UrlListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= MODEL_COLUMN_COUNT) return {};
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return headerText(section);
        case Qt::TextAlignmentRole:
            return kLeft;
        default:
            return {};
    }
}

Qt::ItemFlags UrlListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

// The rows are changed outside the model, so nothing happens between the two calls. Views drop
// their indexes and selection, which makes rowChanged the gentler choice when a single row has
// changed.
void UrlListModel::resetAll() {
    beginResetModel();
    endResetModel();
}

void UrlListModel::rowChanged(int row) {
    // Ignores a row that is not there, so the -1 that UrlList::indexOf gives for a removed row
    // does no harm here.
    if (row < 0 || row >= m_list.size()) return;
    // The whole row is announced because one new result can alter the status, anchor, change and
    // recent cells along with the result.
    emit dataChanged(index(row, 0), index(row, MODEL_COLUMN_COUNT - 1));
}

void UrlListModel::columnChanged(int column) {
    // An empty list has no last row: size - 1 would be -1 and give an invalid index.
    if (m_list.size() > 0) emit dataChanged(index(0, column), index(m_list.size() - 1, column));
}

QString UrlListModel::decodeCell(const std::string& bytes) {
    if (isValidUtf8(bytes)) return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    const std::string text = cellUtf8(bytes);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QColor UrlListModel::markColour(CheckMark mark) {
    using namespace palette;
    switch (mark) {
        case CheckMark::Linked: return colour(kGreen);
        case CheckMark::Nofollow: return colour(kOrange);
        case CheckMark::TextOnly: return colour(kAmber);
        case CheckMark::Missing: return colour(kRed);
        case CheckMark::Unreachable: return colour(kGrey);
        case CheckMark::Blocked: return colour(kPurple);
    }
    return colour(kGrey);
}

QString UrlListModel::markText(const RecentCheck& check) {
    // checkedAt counts seconds in UTC and is shown in local time; the space at the end of the
    // format parts the time from the mark's word.
    QString text = QDateTime::fromSecsSinceEpoch(check.checkedAt).toLocalTime().toString("yyyy-MM-dd HH:mm ");
    text += utf8(std::string(checkMarkWord(check.mark)));
    // The outcome says why a page could not be read; for a read page the mark says it all.
    if (check.outcome.kind != OutcomeKind::None && !pageWasRead(check.outcome))
        text += QStringLiteral(" (%1)").arg(utf8(outcomeLabel(check.outcome)));
    return text;
}
