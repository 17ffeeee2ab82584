#pragma once

#include <QWidget>

class CSandelView;
class FindBar;

// The window's centre: the list, with the find bar above it when asked for.
class ListPane : public QWidget {
    Q_OBJECT
public:
    explicit ListPane(QWidget* parent = nullptr);

    CSandelView* view() const { return m_view; }
    FindBar* findBar() const { return m_findBar; }
    // Shows the find bar and focuses its text field ("查找", Ctrl+F).
    void OnFind();

private:
    CSandelView* m_view;
    FindBar* m_findBar;
};
