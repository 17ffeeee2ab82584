#include "app/CSandelApp.h"

#include "app/CMainFrame.h"
#include "app/command_line.h"

#include <QScreen>

CSandelApp::CSandelApp(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("Tarnwell"));
    setApplicationDisplayName(QString());
    setApplicationVersion(QString::fromLatin1(kTarnwellVersion));
    // Lets the desktop match the window to the installed desktop entry and its icon.
    setDesktopFileName(QStringLiteral(TARNWELL_APP_ID));
    setQuitOnLastWindowClosed(true);
}

CSandelApp::~CSandelApp() = default;

bool CSandelApp::InitInstance() {
    m_frame = std::make_unique<CMainFrame>();
    // Without a window manager a maximise request is not honoured: start at the screen's size.
    if (QScreen* screen = primaryScreen()) m_frame->setGeometry(screen->availableGeometry());
    m_frame->showMaximized();
    m_frame->placeSideBar();
    m_frame->repaint();
    return true;
}
