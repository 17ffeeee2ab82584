/*
 * Builds the run panel's widgets from one table and carries data between the settings store, the
 * shared RunSettings and the fields on screen. Construction lays out the controls, then loads the
 * stored values into RunSettings and from there into the fields; destruction reads part of the
 * fields back and saves. Clicks check and copy what they need into RunSettings before posting a
 * request to the main window, so the request itself carries no parameters beyond the export kind.
 * Answers come back as posted events through event() to OnMessage(), which re-enables the matching
 * button or resets the start button.
 */
#include "panel/CRunPanelDlg.h"

#include <algorithm>

#include <QCheckBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QGroupBox>

#include "list/export.h"
#include "platform/messages.h"
#include "corelib/CCore.h"
#include "corelib/text.h"
#include "panel/RunSettings.h"
#include "platform/dialogs.h"
#include "platform/posted_message.h"

namespace {

// Set at the end of OnInitDialog. QPointer turns null by itself when the panel is destroyed, so a
// later panelWindow() gives null, not a dangling pointer.
QPointer<QObject> g_panelWindow;

// The kind picks the widget class in buildControls, and also decides who gets a tab stop (not
// groups or labels) and who can become a field's buddy (labels).
enum class Kind { Group, Label, LabelRight, Edit, EditCentered, Button, CheckBox };

struct ControlDef {
    // 65535 is shared by several controls that are never looked up, so buildControls keeps it out
    // of m_controls. Other ids must be unique, since the map holds one widget per id.
    int id;
    Kind kind;
    // UTF-8. Shown on groups, labels, buttons and check boxes; the two edit kinds ignore it and
    // start empty.
    const char* text;
    int x, y, w, h;  // dialog units
    const char* accessibleName;  // for controls without a text of their own
};

// The panel's layout in dialog units, in tab order for the tab stops.
const ControlDef kControls[] = {
    {65535, Kind::Group, "运行参数", 6, 7, 214, 119, nullptr},
    {1016, Kind::LabelRight, "导入文件:", 15, 32, 44, 8, nullptr},
    {1009, Kind::Edit, "", 61, 30, 127, 14, "导入文件"},
    {1004, Kind::Button, "...", 190, 30, 16, 14, "选择导入文件"},
    {65535, Kind::Label, "*", 210, 33, 8, 8, "必填"},
    {65535, Kind::LabelRight, "我的网址:", 22, 50, 37, 8, nullptr},
    {1017, Kind::Edit, "", 61, 47, 145, 14, "我的网址"},
    {65535, Kind::LabelRight, "忽略检测:", 21, 68, 37, 8, nullptr},
    {1018, Kind::Edit, "", 61, 64, 145, 14, "忽略检测"},
    {65535, Kind::LabelRight, "线程数量:", 22, 86, 37, 8, nullptr},
    {1015, Kind::EditCentered, "", 61, 81, 34, 14, "线程数量"},
    {65535, Kind::LabelRight, "（1~30之间）", 96, 84, 49, 8, nullptr},
    {1027, Kind::CheckBox, "导入文件包含我的网址", 61, 101, 96, 10, nullptr},
    {1010, Kind::Button, "导入网址", 35, 138, 59, 14, nullptr},
    {1003, Kind::Button, "开始查询", 98, 138, 59, 14, nullptr},
    {1014, Kind::Button, "导出网址", 161, 138, 59, 14, nullptr},
    {65535, Kind::LabelRight, "列表操作，", 6, 182, 41, 8, nullptr},
    {1013, Kind::Button, "清理重复", 7, 193, 40, 14, nullptr},
    {1012, Kind::Button, "清理无效", 50, 193, 40, 14, nullptr},
    {1011, Kind::Button, "导出无效", 93, 193, 40, 14, nullptr},
    {1006, Kind::Button, "导出有效", 136, 193, 40, 14, nullptr},
    {1005, Kind::Button, "导出所有", 179, 193, 40, 14, nullptr},
};

// Dialog units from the font. A CJK font's Latin letters are half an em wide and its line is one em
// high, so the units follow the font's pixel size: the layout then fits the way it was drawn.
struct DialogUnits {
    double bx, by;
    explicit DialogUnits(const QFont& font) {
        // The panel's font is set in points, for which QFont::pixelSize() returns -1; QFontInfo
        // gives the pixel size of the font really used on this screen.
        const int em = QFontInfo(font).pixelSize();
        // A horizontal unit is a quarter of bx and a vertical one an eighth of by. With a 12-pixel
        // font bx is 6 and by is 12, so both units are 1.5 pixels.
        bx = em / 2.0;
        by = em;
    }
    // With a 12-pixel font, the import path field (61, 30, 127, 14) becomes x 92, y 45, width 191,
    // height 21. Position and size are rounded separately, so touching controls may end up a pixel
    // apart or overlap by one.
    QRect rect(int x, int y, int w, int h) const {
        return QRect(qRound(x * bx / 4), qRound(y * by / 8), qRound(w * bx / 4), qRound(h * by / 8));
    }
};

// RunSettings keeps text as bytes in the local 8-bit encoding while the fields hold Unicode; text
// crosses between the two through this pair.
std::string local(const QString& text) { return text.toLocal8Bit().toStdString(); }
QString fromLocal(const std::string& text) { return QString::fromLocal8Bit(text.data(), qsizetype(text.size())); }

}  // namespace

QObject* panelWindow() { return g_panelWindow.data(); }

QFont CRunPanelDlg::panelFont() {
    const QStringList families = QFontDatabase::families();
    // The same typeface is looked up under its English and its Chinese family name, as a system
    // may list it by either.
    for (const QString& name : {QStringLiteral("SimSun"), QStringLiteral("宋体")})
        if (families.contains(name)) return QFont(name, 9);
    for (const QString& name : {QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")})
        if (families.contains(name)) return QFont(name, 9);
    QFont fallback = QWidget().font();
    fallback.setPointSize(9);
    return fallback;
}

// The order matters: buildControls measures with the font set just before it, and OnInitDialog
// writes through the field pointers that buildControls fills in.
CRunPanelDlg::CRunPanelDlg(QWidget* parent) : QWidget(parent) {
    setAccessibleName(QStringLiteral("运行参数"));
    setFont(panelFont());
    buildControls();
    OnInitDialog();
}

void CRunPanelDlg::buildControls() {
    const DialogUnits du(font());
    QWidget* previousTabStop = nullptr;
    // The latest label still waiting for a field. A label straight before an edit in the table
    // becomes its buddy, so moving table rows can change which label belongs to which field.
    QLabel* pendingBuddy = nullptr;
    for (const ControlDef& def : kControls) {
        const QString text = QString::fromUtf8(def.text);
        QWidget* widget = nullptr;
        switch (def.kind) {
            case Kind::Group: widget = new QGroupBox(text, this); break;
            case Kind::Label:
            case Kind::LabelRight: {
                auto* label = new QLabel(text, this);
                label->setAlignment((def.kind == Kind::LabelRight ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
                pendingBuddy = label;
                widget = label;
                break;
            }
            case Kind::Edit:
            case Kind::EditCentered: {
                auto* edit = new QLineEdit(this);
                if (def.kind == Kind::EditCentered) edit->setAlignment(Qt::AlignCenter);
                if (pendingBuddy) pendingBuddy->setBuddy(edit);
                widget = edit;
                break;
            }
            case Kind::Button: widget = new QPushButton(text, this); break;
            case Kind::CheckBox: widget = new QCheckBox(text, this); break;
        }
        // Anything but a label ends the wait. Otherwise the range hint after the thread count
        // would stay pending past the check box and could attach to a later edit.
        if (def.kind != Kind::Label && def.kind != Kind::LabelRight) pendingBuddy = nullptr;
        widget->setGeometry(du.rect(def.x, def.y, def.w, def.h));
        widget->setObjectName(QStringLiteral("ctl%1").arg(def.id));
        if (def.accessibleName) widget->setAccessibleName(QString::fromUtf8(def.accessibleName));
        if (auto* button = qobject_cast<QPushButton*>(widget)) button->setAutoDefault(false);
        const bool tabStop = def.kind != Kind::Label && def.kind != Kind::LabelRight && def.kind != Kind::Group;
        widget->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::NoFocus);
        // Chains each tab stop to the one before it, which makes the table's order the keyboard
        // order whatever the positions are.
        if (tabStop && previousTabStop) setTabOrder(previousTabStop, widget);
        if (tabStop) previousTabStop = widget;
        if (def.id != 65535) m_controls[def.id] = widget;
    }
    const QRect whole = du.rect(0, 0, 225, 361);
    resize(whole.size());

    // The casts are unchecked: each id must keep the widget kind its table row gives it, and a row
    // removed from the table leaves a null pointer here.
    m_importPath = static_cast<QLineEdit*>(control(1009));
    m_myUrl = static_cast<QLineEdit*>(control(1017));
    m_ignoreKeys = static_cast<QLineEdit*>(control(1018));
    m_threads = static_cast<QLineEdit*>(control(1015));
    m_withMyUrl = static_cast<QCheckBox*>(control(1027));
    m_startStop = static_cast<QPushButton*>(control(1003));

    // Takes a member function or a lambda alike. The id must name a button in the table.
    auto onClick = [this](int id, auto handler) {
        connect(static_cast<QPushButton*>(control(id)), &QPushButton::clicked, this, handler);
    };
    onClick(1004, &CRunPanelDlg::OnBrowse);
    onClick(1010, &CRunPanelDlg::OnImport);
    onClick(1003, &CRunPanelDlg::OnStartStop);
    onClick(1012, &CRunPanelDlg::OnPurge);
    onClick(1013, &CRunPanelDlg::OnDedupe);
    // Each button is tied to one export kind here, and OnMessage maps the kind back to the button;
    // change both together or a button stays disabled after its export.
    onClick(1005, [this] { OnExport(1005, EXPORT_ALL); });
    onClick(1006, [this] { OnExport(1006, EXPORT_VALID); });
    onClick(1011, [this] { OnExport(1011, EXPORT_INVALID); });
    onClick(1014, [this] { OnExport(1014, EXPORT_URLS); });
    connect(m_withMyUrl, &QCheckBox::clicked, this, &CRunPanelDlg::OnWithMyUrl);
}

QWidget* CRunPanelDlg::control(int id) const {
    auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

namespace {

// Lists kept under one settings key: tab-separated (a line break would end the value).
std::vector<std::string> splitTabs(const std::string& text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    while (start <= text.size()) {
        // Without a further tab, find() returns npos, and min() makes that the end of the text.
        // Left as npos, end + 1 would wrap to 0 and the loop would never finish.
        const std::size_t end = std::min(text.find('\t', start), text.size());
        // Empty pieces are dropped: "a\t\tb\t" gives "a" and "b", and an empty text gives an empty
        // list.
        if (end > start) items.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return items;
}

std::string joinTabs(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) {
        // An item holding a tab would come back as two, and one with a line break would cut the
        // value short, so such items are left out whole. What is written here is read back
        // unchanged by splitTabs.
        if (item.empty() || item.find_first_of("\t\r\n") != std::string::npos) continue;
        if (!text.empty()) text += '\t';
        text += item;
    }
    return text;
}

}  // namespace

void CRunPanelDlg::OnInitDialog() {
    m_core = std::make_unique<CCore>();
    RunSettings& s = runSettings();
    s.appDir = CCore::getAppPath();
    s.checkerPath = checkerPathIn(s.appDir);
    m_core->autoFileConfig();
    s.importPath = m_core->getConfigStr("fileurls");
    s.myUrl = m_core->getConfigStr("myurl");
    s.ignoreKeys = m_core->getConfigStr("keypass");
    s.threadCount = m_core->getConfigInt("threadcount");
    s.withMyUrl = m_core->getConfigB("withmyurl");
    s.renderMode = m_core->getConfigStr("rendermode");
    s.judge = m_core->getConfigStr("judge");
    s.checkMethod = m_core->getConfigStr("checkmethod");
    s.alsoOwn = splitTabs(m_core->getConfigStr("alsoown"));
    s.anchors = splitTabs(m_core->getConfigStr("anchors"));
    s.noRobots = m_core->getConfigB("norobots");
    // A stored value outside 0 to 30 is pulled to the nearer end; 0 stays, meaning no limit.
    s.perHost = std::clamp(m_core->getConfigInt("perhost"), 0, kMaxThreads);
    s.userAgent = m_core->getConfigStr("useragent");
    // Absent, the history's own default holds.
    const std::string keepDays = m_core->getConfigStr("keepdays");
    // A missing or empty value becomes -1, while a stored negative number becomes 0, so "-5" keeps
    // the whole history and does not mean the default.
    s.keepDays = keepDays.empty() ? -1 : std::max(0, m_core->getConfigInt("keepdays"));

    m_importPath->setText(fromLocal(s.importPath));
    m_myUrl->setText(fromLocal(s.myUrl));
    m_ignoreKeys->setText(fromLocal(s.ignoreKeys));
    m_threads->setText(fromLocal(CCore::getStrInt(s.threadCount)));
    m_withMyUrl->setChecked(s.withMyUrl);
    // setChecked() does not emit clicked, so OnWithMyUrl does not run here and the field's state
    // must be set by hand.
    m_myUrl->setEnabled(!s.withMyUrl);
    g_panelWindow = this;
}

// The child widgets still exist while this body runs, so the fields can be read. The import path
// and own URL are saved as RunSettings last held them, from loading, browsing or importing, not
// from the fields.
CRunPanelDlg::~CRunPanelDlg() {
    ReadRunParameters(false);
    const RunSettings& s = runSettings();
    m_core->saveConfigStr("fileurls", s.importPath);
    m_core->saveConfigStr("myurl", s.myUrl);
    m_core->saveConfigStr("rendermode", s.renderMode);
    m_core->saveConfigStr("judge", s.judge);
    m_core->saveConfigStr("checkmethod", s.checkMethod);
    m_core->saveConfigStr("alsoown", joinTabs(s.alsoOwn));
    m_core->saveConfigStr("anchors", joinTabs(s.anchors));
    m_core->saveConfigB("norobots", s.noRobots);
    m_core->saveConfigInt("perhost", s.perHost);
    m_core->saveConfigStr("useragent", s.userAgent);
    // The -1 is not written, so the key stays absent and the next start again takes the history's
    // default.
    if (s.keepDays >= 0) m_core->saveConfigInt("keepdays", s.keepDays);
    m_core->saveConfigStr("keypass", s.ignoreKeys);
    m_core->saveConfigInt("threadcount", s.threadCount);
    m_core->saveConfigB("withmyurl", s.withMyUrl);
    m_core.reset();
}

// Copies the ignore keys, thread count and check box into RunSettings. With validate, a count
// below 1 is refused with a message and false is returned, though the keys and the count have been
// stored by then. Without it, as in the destructor where no dialog may open, the count becomes 1
// and the result is true. The upper limit is left to OnStartStop.
bool CRunPanelDlg::ReadRunParameters(bool validate) {
    RunSettings& s = runSettings();
    s.ignoreKeys = ignoreKeysFrom(local(m_ignoreKeys->text()));
    s.threadCount = atoiLike(local(m_threads->text()));
    if (s.threadCount < kMinThreads) {
        if (validate) {
            refuse(m_threads, QStringLiteral("线程数量至少大于0。"));
            return false;
        }
        s.threadCount = kMinThreads;
    }
    s.withMyUrl = m_withMyUrl->isChecked();
    return true;
}

void CRunPanelDlg::refuse(QWidget* focus, const QString& text) {
    focus->setFocus();
    Dialogs::message(this, text);
}

void CRunPanelDlg::OnBrowse() {
    const std::string path = m_core->fileTxtOpen();
    // An empty path leaves both the setting and the field as they were.
    if (path.empty()) return;
    runSettings().importPath = path;
    m_importPath->setText(fromLocal(path));
}

void CRunPanelDlg::OnImport() {
    RunSettings& s = runSettings();
    s.importPath = local(m_importPath->text());
    if (s.importPath.empty()) return refuse(m_importPath, QStringLiteral("请指定导入文件路径。"));
    s.withMyUrl = m_withMyUrl->isChecked();
    // When the import file carries the own URLs, the field is not read and the earlier myUrl stays
    // in the settings.
    if (!s.withMyUrl) {
        s.myUrl = local(m_myUrl->text());
        if (s.myUrl.empty()) return refuse(m_myUrl, QStringLiteral("请指定你自己的网址。"));
    }
    // Disabled only after both checks have passed: a refused import posts nothing, so no enable
    // message would come to bring the button back.
    control(1010)->setEnabled(false);
    postToMainWindow(UM_IMPORT_REQUEST, 0, 0);
}

void CRunPanelDlg::OnStartStop() {
    if (m_running) {
        postToMainWindow(UM_RUN_STOP, 0, 0);
    } else {
        if (!ReadRunParameters(true)) return;
        // Typing 50 runs with 30 threads; the field keeps showing 50.
        if (runSettings().threadCount > kMaxThreads) runSettings().threadCount = kMaxThreads;
        postToMainWindow(UM_RUN_START, 0, 0);
    }
    // m_running still holds the state before the click, so the caption names the next action:
    // after a start it offers stop. A refused start returns earlier and leaves both caption and
    // flag alone.
    m_startStop->setText(m_running ? QStringLiteral("开始查询") : QStringLiteral("停止查询"));
    m_running = !m_running;
}

void CRunPanelDlg::OnPurge() {
    control(1012)->setEnabled(false);
    postToMainWindow(UM_PURGE_REQUEST, 0, 0);
}

void CRunPanelDlg::OnDedupe() {
    control(1013)->setEnabled(false);
    postToMainWindow(UM_DEDUPE_REQUEST, 0, 0);
}

void CRunPanelDlg::OnExport(int buttonId, int kind) {
    control(buttonId)->setEnabled(false);
    // The kind travels in the last argument here, but the enable message brings it back in wParam.
    postToMainWindow(UM_EXPORT_REQUEST, 0, kind);
}

void CRunPanelDlg::OnWithMyUrl() {
    runSettings().withMyUrl = m_withMyUrl->isChecked();
    m_myUrl->setEnabled(!m_withMyUrl->isChecked());
}

bool CRunPanelDlg::event(QEvent* e) {
    // The cast below is unchecked and relies on this comparison; other events must go on to
    // QWidget, or painting and input would stop working.
    if (e->type() != PostedMessage::eventType()) return QWidget::event(e);
    const auto* m = static_cast<PostedMessage*>(e);
    OnMessage(m->message, m->wParam);
    return true;
}

void CRunPanelDlg::OnMessage(int message, int wParam) {
    auto enable = [this](int id) { control(id)->setEnabled(true); };
    switch (message) {
        case UM_IMPORT_ENABLE: enable(1010); break;
        case UM_PURGE_ENABLE: enable(1012); break;
        case UM_DEDUPE_ENABLE: enable(1013); break;
        case UM_EXPORT_ENABLE:
            if (wParam == EXPORT_ALL) enable(1005);
            else if (wParam == EXPORT_VALID) enable(1006);
            else if (wParam == EXPORT_INVALID) enable(1011);
            else if (wParam == EXPORT_URLS) enable(1014);
            break;
        // Also covers a run that ends by itself. After a click on stop the flag and caption are
        // already reset, and setting them again changes nothing.
        case UM_RUN_ENDED:
            m_running = false;
            m_startStop->setText(QStringLiteral("开始查询"));
            break;
        default: break;
    }
}
