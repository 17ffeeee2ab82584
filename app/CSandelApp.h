#pragma once

#include <QApplication>
#include <memory>

class CMainFrame;

// The application object: starts the frame (which makes the panel and the view) and shows it
// maximised.
class CSandelApp : public QApplication {
    Q_OBJECT
public:
    CSandelApp(int& argc, char** argv);
    ~CSandelApp() override;

    bool InitInstance();
    CMainFrame* frame() const { return m_frame.get(); }

private:
    std::unique_ptr<CMainFrame> m_frame;
};
