#pragma once

#include "core/date_time.h"
#include "core/json.h"
#include "core/uri.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace kivo {

struct RecordLabels;

enum class SyncBackend { none, folder, webdav, googleDrive };

struct SyncBackendX {
    static QString name(SyncBackend backend);
    // "SyncBackend." and the name.
    static QString toString(SyncBackend backend);
    // Exact names; nothing or anything else gives none.
    static SyncBackend fromName(const std::optional<QString> &text);
    static QString label(SyncBackend backend, const RecordLabels &texts);
};

// A profile's sync target and its credentials. The full JSON form holds the
// password, client secret and tokens in clear text and goes only to the
// secure store and pairing messages; toPlainJson() is the form without them.
struct SyncSettings {
    SyncBackend backend = SyncBackend::none;
    QString folderPath;
    QString webdavUrl;
    QString username;
    QString password;
    bool syncOnOpen = true;
    bool showActivityStatusBar = false;
    QString googleClientId;
    QString googleClientSecret;
    QString googleAccessToken;
    QString googleRefreshToken;
    std::optional<DateTime> googleTokenExpiresAt;

    struct Changes {
        std::optional<SyncBackend> backend;
        std::optional<QString> folderPath;
        std::optional<QString> webdavUrl;
        std::optional<QString> username;
        std::optional<QString> password;
        std::optional<bool> syncOnOpen;
        std::optional<bool> showActivityStatusBar;
        std::optional<QString> googleClientId;
        std::optional<QString> googleClientSecret;
        std::optional<QString> googleAccessToken;
        std::optional<QString> googleRefreshToken;
        std::optional<DateTime> googleTokenExpiresAt;
        // Empties both tokens and the expiry, whatever is given beside it.
        bool clearGoogleTokens = false;
    };

    // Never fails on missing keys; throws DecodeError on a value of the wrong kind.
    static SyncSettings fromJson(const Json &object);
    // All twelve keys, secrets included.
    Json toJson() const;
    // The same keys without "password", "googleClientSecret",
    // "googleAccessToken" and "googleRefreshToken", and without a password
    // written into the WebDAV address.
    Json toPlainJson() const;
    // The non-empty secret values, for the log redactor.
    QStringList secretValues() const;
    SyncSettings copyWith(const Changes &changes) const;

    bool isConfigured() const;
    QString effectiveGoogleClientId() const;
    QString effectiveGoogleClientSecret() const { return googleClientSecret.trimmed(); }

    // A plain-http WebDAV address that is not on this machine or a private
    // network gives the reason it is refused (Basic credentials would travel
    // in the clear); nothing otherwise.
    std::optional<QString> webdavSecurityProblem() const;
    static std::optional<QString> webdavSecurityProblemOf(const Uri &uri);
    // The trimmed WebDAV address; none when it does not parse or has no scheme.
    std::optional<Uri> webdavAddress() const;

    // The application's own Google OAuth client id (a build setting; may be empty).
    static QString builtInGoogleClientId();
};

} // namespace kivo
