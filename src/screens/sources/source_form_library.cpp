/*
 * Connects the source form to the library provider: each save, edit or Plex request becomes a call
 * on the provider's sources or media servers. The base class answers the Plex requests with an
 * error, and LibrarySourceFormLibrary replaces that with real calls. Its requests first go through
 * live(), which refuses a closed library, then repack the form's guide values into the option type
 * that the target call takes. The two plain getters return empty values instead of throwing when
 * the library is gone.
 */
#include "screens/sources/source_form_library.h"
#include "providers/library/sources/library_sources.h"

#include "core/errors.h"
#include "providers/library/sources/library_media_servers.h"
#include "providers/library_provider.h"
#include "services/media_server/plex_account_client.h"

namespace kivo {

namespace {

// Being noreturn, this ends each base Plex method before its co_return, so the placeholder values
// there are never handed out.
[[noreturn]] void plexUnavailable() {
    throw UserFacingError(QStringLiteral("Plex sign-in unavailable"));
}

// The Plex calls take their own guide type, so the three guide fields are copied one by one; a
// field added to SourceGuideValues reaches Plex only if it is copied here too.
PlexGuideChoice plexGuideOf(const SourceGuideValues &guide) {
    PlexGuideChoice choice;
    choice.epgEnabled = guide.epgEnabled;
    choice.epgSourceId = guide.epgSourceId;
    choice.epgUrl = guide.epgUrl;
    return choice;
}

} // namespace

QCoro::Task<PlexPinRequest> SourceFormLibrary::beginPlexSignIn() {
    plexUnavailable();
    // The co_return is unreachable but makes this function a coroutine. The exception is therefore
    // stored in the task and rethrown where it is awaited; without the co_return it would leave
    // the call itself. The other base Plex methods rely on the same effect.
    co_return PlexPinRequest{};
}

QCoro::Task<QString> SourceFormLibrary::completePlexSignIn(PlexPinRequest, std::function<bool()>,
                                                           std::shared_ptr<PlexAuthWake>) {
    plexUnavailable();
    co_return QString();
}

QCoro::Task<QList<PlexServerResource>> SourceFormLibrary::listPlexServers(QString) {
    plexUnavailable();
    co_return QList<PlexServerResource>{};
}

QCoro::Task<> SourceFormLibrary::addPlexServerFromAccount(SourceGuideValues, QString, QString,
                                                          PlexServerResource) {
    plexUnavailable();
    co_return;
}

QCoro::Task<> SourceFormLibrary::updatePlexServerFromAccount(SourceGuideValues, QString, QString,
                                                             PlexServerResource, QString) {
    plexUnavailable();
    co_return;
}

QCoro::Task<> SourceFormLibrary::addPlexFastLiveFromAccount(QString, SourceGuideValues, QString) {
    plexUnavailable();
    co_return;
}

LibrarySourceFormLibrary::LibrarySourceFormLibrary(LibraryProvider &library) : m_library(&library) {}

// Gives the provider for one request, or throws a UserFacingError when it is null or disposed. The
// null test must come first. The check covers only the moment of the call, not the time the
// returned task runs. Its callers are plain functions, not coroutines, so this error is thrown by
// the call itself, before there is a task to await.
LibraryProvider &LibrarySourceFormLibrary::live() const {
    if (!m_library || m_library->isDisposed())
        throw UserFacingError(QStringLiteral("The library is closed"));
    return *m_library;
}

// A missing library or a missing list reads as no sources. The result is a copy, so later changes
// to the library don't show in it.
QList<IptvSource> LibrarySourceFormLibrary::sources() const {
    if (!m_library || !m_library->sources().list())
        return {};
    return QList<IptvSource>(m_library->sources().list()->begin(), m_library->sources().list()->end());
}

// Name and location go over as arguments, while the guide values and the export flag travel in the
// options.
QCoro::Task<> LibrarySourceFormLibrary::addM3uSource(QString name, QString playlistUrl,
                                                     SourceGuideValues guide,
                                                     bool acceptXtreamPlaylistExport) {
    AddM3uSourceOptions options;
    options.epgUrl = guide.epgUrl;
    options.epgSourceId = guide.epgSourceId;
    options.epgEnabled = guide.epgEnabled;
    options.acceptXtreamPlaylistExport = acceptXtreamPlaylistExport;
    return live().sources().addM3uSource(std::move(name), std::move(playlistUrl), std::move(options));
}

QCoro::Task<> LibrarySourceFormLibrary::addXtreamSource(QString name, QString serverUrl,
                                                        std::optional<QString> alternateServerUrl,
                                                        QString username, QString password,
                                                        SourceGuideValues guide, bool vodEnabled) {
    AddXtreamSourceOptions options;
    options.epgUrl = guide.epgUrl;
    options.epgSourceId = guide.epgSourceId;
    options.epgEnabled = guide.epgEnabled;
    options.vodEnabled = vodEnabled;
    // The argument order differs from this method's own: the alternate server moves behind the
    // password. Name, server, username and password are all QString, so swapping two of them would
    // still compile.
    return live().sources().addXtreamSource(std::move(name), std::move(serverUrl), std::move(username),
                                            std::move(password), std::move(alternateServerUrl),
                                            std::move(options));
}

QCoro::Task<> LibrarySourceFormLibrary::addStalkerSource(QString name, QString portalUrl, QString mac,
                                                         std::optional<QString> serial,
                                                         SourceGuideValues guide) {
    AddStalkerSourceOptions options;
    options.epgUrl = guide.epgUrl;
    options.epgSourceId = guide.epgSourceId;
    options.epgEnabled = guide.epgEnabled;
    // The MAC goes first here, ahead of name and portal URL. All three are QString, so the
    // compiler won't notice a wrong order.
    return live().sources().addStalkerSource(std::move(mac), std::move(name), std::move(portalUrl),
                                             std::move(serial), std::move(options));
}

// An XMLTV source is itself a location with a name, so no guide values are taken. The library call
// wants the location before the name, the reverse of this method.
QCoro::Task<> LibrarySourceFormLibrary::addXmltvSource(QString name, QString location) {
    return live().sources().addXmltvSource(std::move(location), std::move(name));
}

// The token stays optional all the way: nullopt is passed on as it is, distinct from an empty
// string. As with XMLTV, location and name change places in the call.
QCoro::Task<> LibrarySourceFormLibrary::addCustomCatalogSource(QString name, QString location,
                                                               std::optional<QString> authToken) {
    AddCustomCatalogSourceOptions options;
    options.authToken = std::move(authToken);
    return live().sources().addCustomCatalogSource(std::move(location), std::move(name), std::move(options));
}

QCoro::Task<> LibrarySourceFormLibrary::addMediaServerSource(IptvSourceType type, QString name, QString serverUrl,
                                                             QString username, QString password,
                                                             SourceGuideValues guide) {
    AddMediaServerSourceOptions options;
    // The username travels in the options, whereas the password stays an argument of the call
    // below.
    options.username = std::move(username);
    options.epgUrl = guide.epgUrl;
    options.epgSourceId = guide.epgSourceId;
    options.epgEnabled = guide.epgEnabled;
    return live().sources().addMediaServerSource(type, std::move(name), std::move(serverUrl), std::move(password),
                                                 std::move(options));
}

QCoro::Task<> LibrarySourceFormLibrary::updateSourceDetails(QString name, QString sourceId,
                                                            SourceDetailsUpdate details) {
    return live().sources().updateSourceDetails(std::move(name), std::move(sourceId), std::move(details));
}

QCoro::Task<> LibrarySourceFormLibrary::setSourceColor(QString sourceId, std::optional<QString> color) {
    return live().sources().setSourceColor(std::move(sourceId), std::move(color));
}

QCoro::Task<PlexPinRequest> LibrarySourceFormLibrary::beginPlexSignIn() {
    return live().sources().mediaServers().beginPlexSignIn();
}

QCoro::Task<QString> LibrarySourceFormLibrary::completePlexSignIn(PlexPinRequest request,
                                                                  std::function<bool()> cancelled,
                                                                  std::shared_ptr<PlexAuthWake> wake) {
    // The wake object is shared: a caller that keeps its own shared_ptr still reaches the same
    // object after this move, and so can signal the sign-in while it runs.
    return live().sources().mediaServers().completePlexSignIn(std::move(request), std::move(cancelled),
                                                              std::move(wake));
}

QCoro::Task<QList<PlexServerResource>> LibrarySourceFormLibrary::listPlexServers(QString accountToken) {
    return live().sources().mediaServers().listPlexServers(std::move(accountToken));
}

QCoro::Task<> LibrarySourceFormLibrary::addPlexServerFromAccount(SourceGuideValues guide, QString name,
                                                                 QString accountToken, PlexServerResource server) {
    return live().sources().mediaServers().addPlexServerFromAccount(plexGuideOf(guide), std::move(name),
                                                                    std::move(accountToken), std::move(server));
}

// Takes the same values as adding a server, plus the id of the existing source to change, which
// goes last.
QCoro::Task<> LibrarySourceFormLibrary::updatePlexServerFromAccount(SourceGuideValues guide, QString name,
                                                                    QString accountToken,
                                                                    PlexServerResource server, QString sourceId) {
    return live().sources().mediaServers().updatePlexServerFromAccount(
        plexGuideOf(guide), std::move(name), std::move(accountToken), std::move(server), std::move(sourceId));
}

QCoro::Task<> LibrarySourceFormLibrary::addPlexFastLiveFromAccount(QString accountToken, SourceGuideValues guide,
                                                                   QString name) {
    // No server resource is passed, unlike the other account calls; the token, guide and name are
    // enough.
    return live().sources().mediaServers().addPlexFastLiveFromAccount(std::move(accountToken),
                                                                      plexGuideOf(guide), std::move(name));
}

// Checks the library itself instead of using live(), so a closed library gives an empty string and
// no exception. Callers must allow for that empty result.
QString LibrarySourceFormLibrary::plexFastLiveServerUrl() const {
    if (!m_library || m_library->isDisposed())
        return {};
    return m_library->sources().mediaServers().plexFastLiveServerUrl();
}

} // namespace kivo
