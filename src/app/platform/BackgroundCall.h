#pragma once

#include "platform/BackgroundRunner.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace brimvale {

// What a piece of background work ended with: its value, or the error it threw.
template <typename T> struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
};

// Runs `work` on the runner and hands its outcome to `done` on the main thread, unless `owner` was
// destroyed meanwhile (then the outcome is dropped and `done` never runs). `inFlight`, a counter of the
// owner's, counts the work until its outcome is delivered.
template <typename Work, typename Done>
void runInBackground(BackgroundRunner& runner, QObject* owner, Work work, Done done,
                     int* inFlight = nullptr) {
    using T = std::invoke_result_t<Work&>;
    QPointer<QObject> self(owner);
    if (inFlight)
        ++*inFlight;
    runner.run([self, work = std::move(work), done = std::move(done), inFlight]() mutable {
        auto outcome = std::make_shared<Outcome<T>>();
        try {
            outcome->value.emplace(work());
        } catch (...) {
            outcome->error = std::current_exception();
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, done = std::move(done), outcome, inFlight]() mutable {
                if (!self)
                    return;
                if (inFlight)
                    --*inFlight;
                done(std::move(*outcome));
            },
            Qt::QueuedConnection);
    });
}

} // namespace brimvale
