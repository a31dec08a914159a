/*
 * Single-entry access to the profile's preferences: each coroutine first awaits ensurePrefs and
 * then makes one call on the view it gets. Stores and keys are taken by value so that they outlive
 * a suspension.
 */
#include "services/storage/library_store_entries.h"

#include "services/diagnostics/kivo_log.h"
#include "services/storage/library_store_state.h"

#include <nlohmann/json.hpp>

namespace kivo {

Json parseJsonOrDiscarded(const QString &text) {
    const QByteArray utf8 = text.toUtf8();
    // The last argument turns parse exceptions off. Bad text gives a discarded value, which is
    // neither an object nor an array, so the callers' type checks treat it as no data.
    return Json::parse(utf8.constData(), utf8.constData() + utf8.size(), nullptr, false);
}

QCoro::Task<> saveTextEntry(LibraryStore self, QString key, QString text) {
    ScopedPrefs *view = co_await self.ensurePrefs();
    co_await view->setString(key, text);
}

QCoro::Task<std::optional<QString>> loadTextEntry(LibraryStore self, QString key) {
    ScopedPrefs *view = co_await self.ensurePrefs();
    co_return view->getString(key);
}

QCoro::Task<> saveFlagEntry(LibraryStore self, QString key, bool on) {
    ScopedPrefs *view = co_await self.ensurePrefs();
    co_await view->setBool(key, on);
}

QCoro::Task<bool> loadFlagEntry(LibraryStore self, QString key) {
    ScopedPrefs *view = co_await self.ensurePrefs();
    co_return view->getBool(key).value_or(false);
}

QCoro::Task<> removeEntry(LibraryStore self, QString key) {
    ScopedPrefs *view = co_await self.ensurePrefs();
    co_await view->remove(key);
}

void noteSkippedElements(const QString &key, int skipped) {
    // A count of 0 logs nothing, so callers need no check of their own.
    if (skipped > 0)
        KivoLog::w(kStoreLogTag,
                   QStringLiteral("list %1: %2 unreadable element(s) left out").arg(key).arg(skipped));
}

} // namespace kivo
