#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;

// The settings of how checks run and treat partner servers and how long the history keeps them: a checker
// process a row or the built-in engine, checks at once per server, the User-Agent, whether robots.txt is
// read, and the days of history kept. Applies them on accept.
class CheckSettingsDialog : public QDialog {
public:
    explicit CheckSettingsDialog(QWidget* parent);
    void accept() override;

    QComboBox* method() const { return m_method; }
    QSpinBox* perHost() const { return m_perHost; }
    QLineEdit* userAgent() const { return m_userAgent; }
    QSpinBox* keepDays() const { return m_keepDays; }
    QPlainTextEdit* anchors() const { return m_anchors; }
    QPlainTextEdit* alsoOwn() const { return m_alsoOwn; }
    QCheckBox* robots() const { return m_robots; }

private:
    QComboBox* m_method;
    QSpinBox* m_perHost;
    QLineEdit* m_userAgent;
    QSpinBox* m_keepDays;
    QPlainTextEdit* m_anchors;
    QPlainTextEdit* m_alsoOwn;
    QCheckBox* m_robots;
};
