#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QThread>
#include <functional>
#include <vector>

#include "platform/posted_message.h"

struct SeenMessage {
    QObject* to;
    int message;
    int wParam;
    int lParam;
};

// Records the posted messages that reach the watched objects, in delivery order. As an event
// filter it sees each message just before its addressee handles it. Optionally swallows them.
class MessageSpy : public QObject {
public:
    void watch(QObject* object) { object->installEventFilter(this); }
    std::vector<SeenMessage> seen;
    bool swallow = false;

    std::vector<SeenMessage> of(int message) const {
        std::vector<SeenMessage> out;
        for (const SeenMessage& m : seen)
            if (m.message == message) out.push_back(m);
        return out;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() != PostedMessage::eventType()) return false;
        const auto* m = static_cast<PostedMessage*>(e);
        seen.push_back({watched, m->message, m->wParam, m->lParam});
        return swallow;
    }
};

// A stand-in main window that only records what is posted to it.
class RecordingWindow : public QObject {
public:
    std::vector<SeenMessage> seen;
    bool event(QEvent* e) override {
        if (e->type() != PostedMessage::eventType()) return QObject::event(e);
        const auto* m = static_cast<PostedMessage*>(e);
        seen.push_back({this, m->message, m->wParam, m->lParam});
        return true;
    }
};

// Handles events until `done` holds or the time runs out; true when it held.
inline bool processUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

// Handles everything already posted (and what that posts in turn).
inline void drainPosted() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}
