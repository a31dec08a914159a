// What the sources part reads of the library and its profile: the layout,
// the catalogue locale, the interface texts, the parental lock, the playback
// settings and the connectivity probe; and the interactive work gate its
// user-facing requests run in.
#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class AppLocalizations;
class ConnectivityProbe;
class ParentalLockProvider;
class ProfilePlaybackSettings;

class SourceLibraryFacts {
public:
    virtual ~SourceLibraryFacts() = default;

    // The 10-foot TV layout is on.
    virtual bool tvLayout() const = 0;
    virtual std::optional<QString> catalogLocaleParam() const = 0;
    virtual AppLocalizations uiL10n() const = 0;
    // The lock, when one is attached.
    virtual const ParentalLockProvider *parentalLock() const = 0;
    virtual ProfilePlaybackSettings &playbackSettings() const = 0;
    // The platform's answers when null.
    virtual ConnectivityProbe *connectivityProbe() const = 0;
    // Runs the request before background traffic.
    virtual QCoro::Task<QString> runUserFacing(std::function<QCoro::Task<QString>()> action) = 0;
};

} // namespace kivo
