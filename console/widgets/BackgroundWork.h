#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <QtConcurrent/QtConcurrentRun>

// Runs `work` on the thread pool and hands its result to `done` on `owner`'s thread; nothing is handed over
// once `owner` is gone. The work must not touch `owner`: give it copies and shared owners only.
template <typename Work, typename Done> void runInBackground(QObject* owner, Work work, Done done)
{
    using Result = decltype(work());
    auto* watcher = new QFutureWatcher<Result>(owner);
    QObject::connect(watcher, &QFutureWatcher<Result>::finished, owner, [watcher, done = std::move(done)] {
        done(watcher->result());
        watcher->deleteLater();
    });
    watcher->setFuture(QtConcurrent::run(std::move(work)));
}

// What a store job in the background reports: done or not, how many, why not.
struct BackgroundOutcome {
    bool ok = false;
    int count = 0;
    QString error;
};
