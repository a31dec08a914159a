#include "models/sync_settings.h"

#include "core/enum_names.h"
#include "core/errors.h"
#include "core/network_host.h"
#include "core/uri.h"
#include "models/record_json.h"
#include "models/record_labels.h"

#include <nlohmann/json.hpp>

#ifndef KIVO_GOOGLE_OAUTH_CLIENT_ID
#define KIVO_GOOGLE_OAUTH_CLIENT_ID ""
#endif

namespace kivo {

namespace {

constexpr EnumNames<SyncBackend, 4> kBackendNames{"SyncBackend", {"none", "folder", "webdav", "googleDrive"}};

std::optional<Uri> webdavUri(const QString &text) {
    auto uri = Uri::parse(text.trimmed());
    if (!uri || uri->scheme().isEmpty())
        return std::nullopt;
    return uri;
}

} // namespace

QString SyncBackendX::name(SyncBackend backend) {
    return kBackendNames.name(backend);
}

QString SyncBackendX::toString(SyncBackend backend) {
    return kBackendNames.qualifiedName(backend);
}

SyncBackend SyncBackendX::fromName(const std::optional<QString> &text) {
    return kBackendNames.fromName(text.value_or(QString()), SyncBackend::none);
}

QString SyncBackendX::label(SyncBackend backend, const RecordLabels &texts) {
    switch (backend) {
    case SyncBackend::none:
        return texts.off;
    case SyncBackend::folder:
        return texts.syncBackendFolder;
    case SyncBackend::webdav:
        return QStringLiteral("WebDAV");
    case SyncBackend::googleDrive:
        return QStringLiteral("Google Drive");
    }
    return texts.off;
}

QString SyncSettings::builtInGoogleClientId() {
    return QStringLiteral(KIVO_GOOGLE_OAUTH_CLIENT_ID);
}

SyncSettings SyncSettings::fromJson(const Json &object) {
    json::requireObject(object, "sync settings");
    auto text = [&](const char *key) { return record_json::text(object, key).value_or(QString()); };
    SyncSettings s;
    s.backend = SyncBackendX::fromName(record_json::text(object, "backend"));
    s.folderPath = text("folderPath");
    s.webdavUrl = text("webdavUrl");
    s.username = text("username");
    s.password = text("password");
    s.syncOnOpen = record_json::flag(object, "syncOnOpen").value_or(true);
    s.showActivityStatusBar = record_json::flag(object, "showActivityStatusBar").value_or(false);
    s.googleClientId = text("googleClientId");
    s.googleClientSecret = text("googleClientSecret");
    s.googleAccessToken = text("googleAccessToken");
    s.googleRefreshToken = text("googleRefreshToken");
    s.googleTokenExpiresAt =
        json::readOptDateLenient(record_json::at(object, "googleTokenExpiresAt"), "googleTokenExpiresAt");
    return s;
}

Json SyncSettings::toJson() const {
    Json j = Json::object();
    j["backend"] = json::text(SyncBackendX::name(backend));
    j["folderPath"] = json::text(folderPath);
    j["webdavUrl"] = json::text(webdavUrl);
    j["username"] = json::text(username);
    j["password"] = json::text(password);
    j["syncOnOpen"] = syncOnOpen;
    j["showActivityStatusBar"] = showActivityStatusBar;
    j["googleClientId"] = json::text(googleClientId);
    j["googleClientSecret"] = json::text(googleClientSecret);
    j["googleAccessToken"] = json::text(googleAccessToken);
    j["googleRefreshToken"] = json::text(googleRefreshToken);
    j["googleTokenExpiresAt"] = json::optDate(googleTokenExpiresAt);
    return j;
}

Json SyncSettings::toPlainJson() const {
    Json j = toJson();
    for (const char *key : {"password", "googleClientSecret", "googleAccessToken", "googleRefreshToken"})
        j.erase(key);
    if (auto uri = Uri::parse(webdavUrl.trimmed()); uri && uri->userInfo().contains(QLatin1Char(':'))) {
        uri->setUserInfo(uri->userInfo().section(QLatin1Char(':'), 0, 0));
        j["webdavUrl"] = json::text(uri->toString());
    }
    return j;
}

QStringList SyncSettings::secretValues() const {
    QStringList out;
    for (const QString *s : {&password, &googleClientSecret, &googleAccessToken, &googleRefreshToken}) {
        if (!s->isEmpty())
            out.append(*s);
    }
    if (const auto uri = Uri::parse(webdavUrl.trimmed()); uri && uri->userInfo().contains(QLatin1Char(':'))) {
        const QString secret = uri->userInfo().section(QLatin1Char(':'), 1);
        if (!secret.isEmpty())
            out.append(secret);
    }
    return out;
}

SyncSettings SyncSettings::copyWith(const Changes &c) const {
    SyncSettings s = *this;
    s.backend = c.backend.value_or(backend);
    s.folderPath = c.folderPath.value_or(folderPath);
    s.webdavUrl = c.webdavUrl.value_or(webdavUrl);
    s.username = c.username.value_or(username);
    s.password = c.password.value_or(password);
    s.syncOnOpen = c.syncOnOpen.value_or(syncOnOpen);
    s.showActivityStatusBar = c.showActivityStatusBar.value_or(showActivityStatusBar);
    s.googleClientId = c.googleClientId.value_or(googleClientId);
    s.googleClientSecret = c.googleClientSecret.value_or(googleClientSecret);
    if (c.clearGoogleTokens) {
        s.googleAccessToken.clear();
        s.googleRefreshToken.clear();
        s.googleTokenExpiresAt.reset();
    } else {
        s.googleAccessToken = c.googleAccessToken.value_or(googleAccessToken);
        s.googleRefreshToken = c.googleRefreshToken.value_or(googleRefreshToken);
        if (c.googleTokenExpiresAt)
            s.googleTokenExpiresAt = c.googleTokenExpiresAt;
    }
    return s;
}

QString SyncSettings::effectiveGoogleClientId() const {
    const QString own = googleClientId.trimmed();
    return own.isEmpty() ? builtInGoogleClientId() : own;
}

bool SyncSettings::isConfigured() const {
    switch (backend) {
    case SyncBackend::none:
        return false;
    case SyncBackend::folder:
        return !folderPath.trimmed().isEmpty();
    case SyncBackend::webdav:
        return webdavUri(webdavUrl).has_value();
    case SyncBackend::googleDrive:
        return !effectiveGoogleClientId().isEmpty() &&
               (!googleAccessToken.isEmpty() || !googleRefreshToken.isEmpty());
    }
    return false;
}

std::optional<Uri> SyncSettings::webdavAddress() const {
    return webdavUri(webdavUrl);
}

std::optional<QString> SyncSettings::webdavSecurityProblem() const {
    const auto uri = webdavUri(webdavUrl);
    return uri ? webdavSecurityProblemOf(*uri) : std::nullopt;
}

std::optional<QString> SyncSettings::webdavSecurityProblemOf(const Uri &uri) {
    if (uri.scheme() != QLatin1String("http") || isLocalNetworkHost(uri.host()))
        return std::nullopt;
    return QStringLiteral(
               "WebDAV over plain http is only allowed for addresses on this computer or your local "
               "network; use an https:// address for %1")
        .arg(uri.host());
}

} // namespace kivo
