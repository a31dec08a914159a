#pragma once

#include "l10n/app_localizations.h"
#include "l10n/text_lookup.h"
#include "models/media_item.h"

#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace kivo {

class AppModalHost;
class AppScaffoldMessenger;
class LibraryProvider;
struct MediaActionServices;
class PlaybackProvider;

// The app router's moves, as shared components need them: a push or a go
// with an optional item as the route's extra, and the current location.
struct ItemNavigator {
    std::function<void(const QString &location, const std::optional<MediaItem> &item)> push;
    std::function<void(const QString &location, const std::optional<MediaItem> &item)> go;
    std::function<QString()> location;
};

// What a shared component works on, taken from the screen that opened it.
// `owner` is that screen: once it is gone, work that resumes after a wait
// ends silently.
struct UiContext {
    QPointer<QObject> owner;
    QPointer<LibraryProvider> library;
    QPointer<AppModalHost> modals;
    QPointer<AppScaffoldMessenger> messenger;
    QPointer<PlaybackProvider> playback;
    AppLocalizations texts = appLocalizationsForLanguageCode(u"en");
    ItemNavigator navigator;
    // Services of other areas the item actions use; none: not offered.
    std::shared_ptr<const MediaActionServices> services;
    // The process's switches, read when the context is made.
    bool desktopUi = true;
    bool tvShell = false;

    bool mounted() const;
    // The same context, owned by another object (a sheet that outlives its opener).
    UiContext ownedBy(QObject *other) const;
};

} // namespace kivo
