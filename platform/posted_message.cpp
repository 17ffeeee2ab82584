/*
 * Wraps a window message in a Qt event and queues it for one object, with a shortcut for the
 * registered main window. The window is held through a QPointer, which turns null when the object
 * is destroyed, so later posts to it are dropped.
 */
#include "platform/posted_message.h"

#include <QCoreApplication>
#include <QPointer>

namespace {
QPointer<QObject> g_mainWindow;
}

PostedMessage::PostedMessage(int message, std::int32_t wParam, std::int32_t lParam, std::uint64_t rowId,
                             std::shared_ptr<const Evidence> evidence)
    : QEvent(eventType()),
      message(message),
      wParam(wParam),
      lParam(lParam),
      rowId(rowId),
      evidence(std::move(evidence)) {}

QEvent::Type PostedMessage::eventType() {
    // Registered once, on first use; a fresh number per call would keep receivers from recognising
    // the event.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void postMessage(QObject* to, int message, std::int32_t wParam, std::int32_t lParam, std::uint64_t rowId,
                 std::shared_ptr<const Evidence> evidence) {
    if (!to) return;
    // The event must live on the heap, because postEvent takes ownership and deletes it.
    QCoreApplication::postEvent(to, new PostedMessage(message, wParam, lParam, rowId, std::move(evidence)));
}

void setMainWindow(QObject* window) { g_mainWindow = window; }

QObject* mainWindow() { return g_mainWindow.data(); }

void postToMainWindow(int message, std::int32_t wParam, std::int32_t lParam) {
    postMessage(mainWindow(), message, wParam, lParam);
}
