#pragma once

// Internal to the LibraryStore topic files.

#include "services/storage/library_store.h"

#include <QString>
#include <QStringList>
#include <exception>
#include <memory>
#include <optional>

namespace kivo {

class SignalLatch;

inline const QString kStoreLogTag = QStringLiteral("store");
// Secure entry keeping a source list that could not be read, until a save
// has replaced it; it may hold older plaintext secrets.
inline const QString kSourcesUnreadableName = QStringLiteral("iptv_sources_unreadable");

struct LibraryStore::State {
    QString profileId;
    QString prefix;
    Clock *clock = nullptr;
    PreferenceStore *prefs = nullptr;
    SecureStore *secure = nullptr;
    std::unique_ptr<ScopedPrefs> view;
    // The first acquisition of the view, shared by callers that arrive meanwhile.
    std::shared_ptr<SignalLatch> pending;
    std::exception_ptr failure;
};

// Compact JSON text; invalid UTF-8 is replaced, never thrown.
QString compactJsonText(const Json &value);

// The non-empty "id" texts of the objects in a stored source list; none when
// the text is absent or not JSON.
QStringList sourceIdsInList(const std::optional<QString> &text);

} // namespace kivo
