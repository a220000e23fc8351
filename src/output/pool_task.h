#pragma once
// Work on a pool thread whose result comes back to the GUI thread, for a receiver that may be
// gone by then.

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <functional>

namespace folvane {

// Runs `work` on a pool thread (it must touch no GUI object and must not throw) and returns at
// once; `on_done` runs later on the GUI thread with its result and `receiver`, or a null receiver
// when that object was destroyed meanwhile.  Call on the GUI thread.
template <typename Result>
void run_on_pool_thread(std::function<Result()> work, QObject* receiver,
                        std::function<void(QObject* receiver, const Result& result)> on_done) {
    QPointer<QObject> guard(receiver);
    QThreadPool::globalInstance()->start([work = std::move(work), guard, on_done = std::move(on_done)] {
        Result result = work();
        // The guard is read on the GUI thread only, where the receiver lives and dies.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, on_done, result = std::move(result)] { on_done(guard.data(), result); }, Qt::QueuedConnection);
    });
}

}  // namespace folvane
