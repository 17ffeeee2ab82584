#pragma once

#include <QDialog>

class QLineEdit;
class QSpinBox;

// The settings of how checks treat partner servers and how long the history keeps them: checks at
// once per server, the User-Agent, and the days of history kept. Applies them on accept.
class CheckSettingsDialog : public QDialog {
public:
    explicit CheckSettingsDialog(QWidget* parent);
    void accept() override;

    QSpinBox* perHost() const { return m_perHost; }
    QLineEdit* userAgent() const { return m_userAgent; }
    QSpinBox* keepDays() const { return m_keepDays; }

private:
    QSpinBox* m_perHost;
    QLineEdit* m_userAgent;
    QSpinBox* m_keepDays;
};
