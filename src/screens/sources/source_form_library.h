/*
 * Gives the source form one interface for listing, adding and changing sources, and a second class
 * that answers it from a LibraryProvider. The form holds the interface, so it needs to know
 * nothing of the provider behind it. Adding takes one coroutine per kind of source, and editing
 * names the stored source by its id. The Plex calls build on each other: beginPlexSignIn yields
 * the request that completePlexSignIn takes, and the account token is then passed to
 * listPlexServers and to the calls that store a server or the free channels.
 */
#pragma once

#include "models/iptv_source.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/sources/source_details_update.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class LibraryProvider;
class PlexAuthWake;
struct PlexPinRequest;
struct PlexServerResource;

// The guide values handed over with a live source.
struct SourceGuideValues {
    // Unset and empty are different states here: nullopt does not compare equal to an optional
    // that holds an empty string.
    std::optional<QString> epgUrl;
    std::optional<QString> epgSourceId;
    bool epgEnabled = true;

    // Compares all three members, so two values with the same address and id still differ when one
    // has epgEnabled true and the other false.
    bool operator==(const SourceGuideValues &) const = default;
};

// What the add and edit form asks of the library's sources. Every call
// completes once the library has stored the source and throws the library's
// failures (UserFacingError, SourceKindMismatchException) otherwise.
class SourceFormLibrary {
public:
    // Lets an implementation be destroyed through a pointer to this interface.
    virtual ~SourceFormLibrary() = default;

    // Returns a list by value, so a caller can keep it across a co_await while the library's own
    // list changes.
    virtual QList<IptvSource> sources() const = 0;
    // Strings and guide values are taken by value here and in the calls below. A coroutine copies
    // such parameters into its frame, so they stay valid after a suspension even when the caller
    // passed temporaries; reference parameters would dangle.
    virtual QCoro::Task<> addM3uSource(QString name, QString playlistUrl, SourceGuideValues guide,
                                       bool acceptXtreamPlaylistExport) = 0;
    virtual QCoro::Task<> addXtreamSource(QString name, QString serverUrl,
                                          std::optional<QString> alternateServerUrl, QString username,
                                          QString password, SourceGuideValues guide, bool vodEnabled) = 0;
    virtual QCoro::Task<> addStalkerSource(QString name, QString portalUrl, QString mac,
                                           std::optional<QString> serial, SourceGuideValues guide) = 0;
    // Takes no SourceGuideValues, because an XMLTV source is itself the guide and has no channels
    // to attach one to.
    virtual QCoro::Task<> addXmltvSource(QString name, QString location) = 0;
    virtual QCoro::Task<> addCustomCatalogSource(QString name, QString location,
                                                 std::optional<QString> authToken) = 0;
    // Jellyfin and Emby; only offered while canAddMediaServers holds.
    virtual bool canAddMediaServers() const = 0;
    // One call serves both server kinds, and the type argument tells them apart.
    virtual QCoro::Task<> addMediaServerSource(IptvSourceType type, QString name, QString serverUrl,
                                               QString username, QString password,
                                               SourceGuideValues guide) = 0;
    // The sourceId picks the stored source to change, and name is its name as entered in the form.
    virtual QCoro::Task<> updateSourceDetails(QString name, QString sourceId,
                                              SourceDetailsUpdate details) = 0;
    // Blank or none clears the colour.
    virtual QCoro::Task<> setSourceColor(QString sourceId, std::optional<QString> color) = 0;

    // Plex account sign-in; only offered while canSignInWithPlex holds. The
    // defaults refuse with "Plex sign-in unavailable".
    virtual bool canSignInWithPlex() const { return false; }
    // These calls have bodies instead of being pure, so an implementation without Plex need not
    // override them. One that returns true from canSignInWithPlex must override the calls the form
    // will make, or the user is offered a sign-in that refuses.
    virtual QCoro::Task<PlexPinRequest> beginPlexSignIn();
    // The cancel callback is held by value and the wake object by shared ownership, so both stay
    // usable for as long as the wait lasts, even if the form that passed them has closed.
    virtual QCoro::Task<QString> completePlexSignIn(PlexPinRequest request, std::function<bool()> cancelled,
                                                    std::shared_ptr<PlexAuthWake> wake);
    virtual QCoro::Task<QList<PlexServerResource>> listPlexServers(QString accountToken);
    virtual QCoro::Task<> addPlexServerFromAccount(SourceGuideValues guide, QString name, QString accountToken,
                                                   PlexServerResource server);
    // Differs from addPlexServerFromAccount in the sourceId, which makes the chosen server apply
    // to a stored source instead of a new one.
    virtual QCoro::Task<> updatePlexServerFromAccount(SourceGuideValues guide, QString name,
                                                      QString accountToken, PlexServerResource server,
                                                      QString sourceId);
    // Needs no PlexServerResource: the account token is enough, as the free channels belong to the
    // account and not to one of its servers.
    virtual QCoro::Task<> addPlexFastLiveFromAccount(QString accountToken, SourceGuideValues guide,
                                                     QString name);
    // The server address of the account's free channels.
    virtual QString plexFastLiveServerUrl() const { return {}; }
};

// The form's calls answered by a library provider.
class LibrarySourceFormLibrary : public SourceFormLibrary {
public:
    // Takes a reference but no ownership. The object may outlive the provider, for instance while
    // a sheet still holds it through a shared pointer.
    explicit LibrarySourceFormLibrary(LibraryProvider &library);

    QList<IptvSource> sources() const override;
    QCoro::Task<> addM3uSource(QString name, QString playlistUrl, SourceGuideValues guide,
                               bool acceptXtreamPlaylistExport) override;
    QCoro::Task<> addXtreamSource(QString name, QString serverUrl, std::optional<QString> alternateServerUrl,
                                  QString username, QString password, SourceGuideValues guide,
                                  bool vodEnabled) override;
    QCoro::Task<> addStalkerSource(QString name, QString portalUrl, QString mac,
                                   std::optional<QString> serial, SourceGuideValues guide) override;
    QCoro::Task<> addXmltvSource(QString name, QString location) override;
    QCoro::Task<> addCustomCatalogSource(QString name, QString location,
                                         std::optional<QString> authToken) override;
    // Constant, as is canSignInWithPlex below: a form backed by the real library offers both
    // groups of calls.
    bool canAddMediaServers() const override { return true; }
    QCoro::Task<> addMediaServerSource(IptvSourceType type, QString name, QString serverUrl, QString username,
                                       QString password, SourceGuideValues guide) override;
    QCoro::Task<> updateSourceDetails(QString name, QString sourceId, SourceDetailsUpdate details) override;
    QCoro::Task<> setSourceColor(QString sourceId, std::optional<QString> color) override;
    bool canSignInWithPlex() const override { return true; }
    QCoro::Task<PlexPinRequest> beginPlexSignIn() override;
    QCoro::Task<QString> completePlexSignIn(PlexPinRequest request, std::function<bool()> cancelled,
                                            std::shared_ptr<PlexAuthWake> wake) override;
    QCoro::Task<QList<PlexServerResource>> listPlexServers(QString accountToken) override;
    QCoro::Task<> addPlexServerFromAccount(SourceGuideValues guide, QString name, QString accountToken,
                                           PlexServerResource server) override;
    QCoro::Task<> updatePlexServerFromAccount(SourceGuideValues guide, QString name, QString accountToken,
                                              PlexServerResource server, QString sourceId) override;
    QCoro::Task<> addPlexFastLiveFromAccount(QString accountToken, SourceGuideValues guide,
                                             QString name) override;
    QString plexFastLiveServerUrl() const override;

private:
    // A reference cannot express absence, so the case of a cleared m_library has to be settled in
    // here. Nothing keeps the provider alive across a suspension, so a reference taken before a
    // co_await may dangle after it.
    LibraryProvider &live() const;

    // Becomes null by itself when the provider is destroyed.
    QPointer<LibraryProvider> m_library;
};

} // namespace kivo
