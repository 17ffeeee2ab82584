#pragma once

#include <QEvent>
#include <QObject>
#include <cstdint>
#include <string>

// A posted window message: (message, wParam, lParam) carried as a Qt event. Qt delivers posted
// events once, to the addressee only, in posting order, and also inside modal loops.
class PostedMessage : public QEvent {
public:
    PostedMessage(int message, std::int32_t wParam, std::int32_t lParam, std::uint64_t rowId = 0,
                  std::string payload = {});

    static QEvent::Type eventType();

    const int message;
    const std::int32_t wParam;
    const std::int32_t lParam;
    // A check result also names the stable identity of the row it was dispatched for.
    const std::uint64_t rowId;
    // A check result's evidence record (JSON), empty when there is none.
    const std::string payload;
};

// Queues the message for `to`; the sender never waits. A null addressee drops it.
void postMessage(QObject* to, int message, std::int32_t wParam, std::int32_t lParam, std::uint64_t rowId = 0,
                 std::string payload = {});

// The application's main window, as the panel and the view address it at the moment of posting.
void setMainWindow(QObject* window);
QObject* mainWindow();
void postToMainWindow(int message, std::int32_t wParam, std::int32_t lParam);
