#include "app/CSandelApp.h"

#include "app/CMainFrame.h"

CSandelApp::CSandelApp(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("Tarnwell"));
    setApplicationDisplayName(QString());
    setQuitOnLastWindowClosed(true);
}

CSandelApp::~CSandelApp() = default;

bool CSandelApp::InitInstance() {
    m_frame = std::make_unique<CMainFrame>();
    m_frame->showMaximized();
    m_frame->repaint();
    return true;
}
