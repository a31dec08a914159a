// The app root's steps for the desktop tray.
#include "app/kivo_app.h"
#include "providers/library/persist/library_persist.h"

#include "core/errors.h"
#include "services/diagnostics/kivo_log.h"

namespace kivo {

QCoro::Task<> KivoApp::flushBeforeQuit() {
    QPointer<KivoApp> self(this);
    if (m_disposed)
        co_return;
    // Whether or not profile sync is on: what is unsaved must not be lost.
    if (QPointer<LibraryProvider> library = m_library.get(); library && !library->isDisposed()) {
        try {
            auto flushing = library->persist().flushPendingWrites();
            co_await flushing;
        } catch (...) {
            KivoLog::e(QStringLiteral("app"), QStringLiteral("writing the library before quitting failed"),
                       errorText(std::current_exception()));
        }
    }
    if (!self || self->m_disposed || !self->m_quitSyncStep)
        co_return;
    auto syncing = self->m_quitSyncStep();
    co_await syncing;
}

} // namespace kivo
