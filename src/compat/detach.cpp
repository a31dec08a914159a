/*
 * Moves the task into a coroutine frame of its own, which can outlive this call and logs
 * exceptions as warnings.
 */
#include "compat/detach.h"

#include "services/diagnostics/kivo_log.h"

namespace kivo {

void detach(QCoro::Task<> task, const QString &tag) {
    [](QCoro::Task<> t, QString tag) -> QCoro::Task<> {
        try {
            co_await t;
        } catch (...) {
            KivoLog::w(tag, QStringLiteral("background task failed"), errorText(std::current_exception()));
        }
    }(std::move(task), tag);
}

} // namespace kivo
