#pragma once

#include <QWidget>
#include <map>
#include <memory>

class CCore;
class QCheckBox;
class QLineEdit;
class QPushButton;

// The control panel: run parameters and every list command. Each command button disables itself,
// posts its request to the main window, and comes back with the frame's enable message.
class CRunPanelDlg : public QWidget {
    Q_OBJECT
public:
    explicit CRunPanelDlg(QWidget* parent = nullptr);
    ~CRunPanelDlg() override;  // saves RunSettings, as the panel's destruction does

    bool running() const { return m_running; }
    // Presses "开始查询" when no run is going on, as the user would.
    void startRun() {
        if (!m_running) OnStartStop();
    }
    // Control by its numeric id (1003, 1009, ...); null for an unknown id.
    QWidget* control(int id) const;
    // The panel's font: SimSun 9 pt when installed, else the CJK font the setup installs.
    static QFont panelFont();

protected:
    bool event(QEvent* e) override;

private:
    void OnInitDialog();
    bool ReadRunParameters(bool validate);
    void OnBrowse();
    void OnImport();
    void OnStartStop();
    void OnPurge();
    void OnDedupe();
    void OnExport(int buttonId, int kind);
    void OnWithMyUrl();
    void OnMessage(int message, int wParam);
    void buildControls();
    void refuse(QWidget* focus, const QString& text);

    std::map<int, QWidget*> m_controls;
    QLineEdit* m_importPath = nullptr;  // 1009
    QLineEdit* m_myUrl = nullptr;       // 1017
    QLineEdit* m_ignoreKeys = nullptr;  // 1018
    QLineEdit* m_threads = nullptr;     // 1015
    QCheckBox* m_withMyUrl = nullptr;   // 1027
    QPushButton* m_startStop = nullptr; // 1003
    std::unique_ptr<CCore> m_core;
    bool m_running = false;
};

// The panel's window, the frame's only way to address it.
QObject* panelWindow();
