#pragma once

#include <QEvent>
#include <QObject>
#include <cstdint>
#include <memory>

struct Evidence;

// A posted window message: (message, wParam, lParam) carried as a Qt event. Qt delivers posted
// events once, to the addressee only, in posting order, and also inside modal loops.
class PostedMessage : public QEvent {
public:
    PostedMessage(int message, std::int32_t wParam, std::int32_t lParam, std::uint64_t rowId = 0,
                  std::shared_ptr<const Evidence> evidence = {});

    static QEvent::Type eventType();

    const int message;
    const std::int32_t wParam;
    const std::int32_t lParam;
    // A check result also names the stable identity of the row it was dispatched for.
    const std::uint64_t rowId;
    // A check result's evidence, null when there is none.
    const std::shared_ptr<const Evidence> evidence;
};

// Queues the message for `to`; the sender never waits. A null addressee drops it.
void postMessage(QObject* to, int message, std::int32_t wParam, std::int32_t lParam, std::uint64_t rowId = 0,
                 std::shared_ptr<const Evidence> evidence = {});

// The application's main window, as the panel and the view address it at the moment of posting.
void setMainWindow(QObject* window);
QObject* mainWindow();
void postToMainWindow(int message, std::int32_t wParam, std::int32_t lParam);
