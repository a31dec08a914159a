/*
 * Turns the JSON a paired phone sends into changes to this device's sources, profiles and sync
 * settings. Adding a source parses the body into one flat payload and passes it to the matching
 * host call. An import first checks the whole body, then asks the user where needed, and only then
 * writes the sources and, last, the sync settings. Bad input and refusals leave as exceptions,
 * which can be turned into text for the phone. The host and profiles are taken by reference and
 * must outlive the returned tasks.
 */
#include "services/pairing/pairing_payload.h"

#include "core/json_read.h"
#include "core/uri.h"
#include "services/deep_links/source_add_link.h"
#include "services/storage/sources_export.h"

namespace kivo {

namespace {

std::optional<QString> textOf(const Json &body, const char *key) {
    const Json *value = json::find(body, key);
    if (!value)
        return std::nullopt;
    return json::readOptText(*value, key);
}

// A missing key and a blank value both give an empty string. Callers that must keep outer blanks,
// as for some passwords, use textOf() instead.
QString trimmedText(const Json &body, const char *key) {
    return textOf(body, key).value_or(QString()).trimmed();
}

std::optional<QString> nonEmpty(const QString &text) {
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// Used for links only; the typed branches of parsePairingPayload() set their own names.
QString defaultNameFor(IptvSourceType type) {
    switch (type) {
    case IptvSourceType::custom:
        return QStringLiteral("Custom catalog");
    case IptvSourceType::xtream:
        return QStringLiteral("Xtream Source");
    case IptvSourceType::stalker:
        return QStringLiteral("Stalker Source");
    default:
        return QStringLiteral("M3U Source");
    }
}

// The two errors tell apart a text that is no URI at all and a URI that is not an add link.
ParsedPairingPayload fromLink(const Json &body, const QString &link) {
    const std::optional<Uri> uri = Uri::parse(link);
    if (!uri)
        throw PairingArgumentError(QStringLiteral("Invalid kivo://add link"));
    const std::optional<KivoSourceAddRequest> request = parseKivoSourceAddLink(*uri);
    if (!request)
        throw PairingArgumentError(QStringLiteral("Not a valid kivo://add quicklink"));
    ParsedPairingPayload p;
    p.type = request->type;
    const QString name = trimmedText(body, "name");
    // The name typed beside the link wins over the one inside it, and the type's default comes
    // last.
    p.name = !name.isEmpty() ? name : request->displayName.value_or(defaultNameFor(p.type));
    // Follows what applyPairingPayload() reads later: Xtream and Stalker are added by serverUrl,
    // M3U and custom catalogs by url.
    if (p.type == IptvSourceType::xtream || p.type == IptvSourceType::stalker)
        p.serverUrl = request->url;
    else
        p.url = request->url;
    p.epgUrl = request->epgUrl;
    p.username = request->username;
    p.password = request->password;
    p.alternateServerUrl = request->alternateServerUrl;
    return p;
}

// Only a JSON true counts. The string "true" or the number 1 gives false.
bool isTrue(const Json &body, const char *key) {
    const Json *value = json::find(body, key);
    return value && value->is_boolean() && value->get<bool>();
}

} // namespace

// Argument errors get a prefix, so "Playlist URL required" is shown as "Invalid argument(s):
// Playlist URL required". Errors of none of the three known types fall back to what().
QString printedPairingError(const std::exception &error) {
    if (const auto *argument = dynamic_cast<const PairingArgumentError *>(&error))
        return QStringLiteral("Invalid argument(s): ") + argument->message();
    if (const auto *user = dynamic_cast<const UserFacingError *>(&error))
        return user->message();
    if (const auto *decode = dynamic_cast<const DecodeError *>(&error))
        return decode->message();
    return QString::fromUtf8(error.what());
}

// A link takes precedence over the typed fields: when one is given, "type" is not read. Otherwise
// the type decides which fields must be filled, and the first check that fails throws.
ParsedPairingPayload parsePairingPayload(const Json &body) {
    QString link = trimmedText(body, "kivoLink");
    // "link" is read only when the key "kivoLink" is absent. A blank "kivoLink" does not fall back
    // to it but goes on to the typed fields.
    if (!json::find(body, "kivoLink"))
        link = trimmedText(body, "link");
    if (!link.isEmpty())
        return fromLink(body, link);

    const QString typeWord = trimmedText(body, "type").toLower();
    const QString name = trimmedText(body, "name");
    ParsedPairingPayload p;
    // Only reads the field; the check for an empty value stands in each branch, with that type's
    // own message.
    const auto required = [&](const char *key) { return trimmedText(body, key); };
    if (typeWord == QLatin1String("m3u")) {
        p.type = IptvSourceType::m3u;
        p.url = required("url");
        if (p.url.isEmpty())
            throw PairingArgumentError(QStringLiteral("Playlist URL required"));
        p.epgUrl = trimmedText(body, "epgUrl");
        p.name = name.isEmpty() ? QStringLiteral("M3U Source") : name;
    } else if (typeWord == QLatin1String("xtream")) {
        p.type = IptvSourceType::xtream;
        p.serverUrl = required("serverUrl");
        const QString user = required("username");
        if (p.serverUrl.isEmpty() || user.isEmpty())
            throw PairingArgumentError(QStringLiteral("Server URL and username required"));
        p.username = user;
        // Not trimmed, since blanks can be part of a password. A missing one becomes an empty
        // string.
        p.password = textOf(body, "password").value_or(QString());
        p.alternateServerUrl = nonEmpty(trimmedText(body, "alternateServerUrl"));
        p.name = name.isEmpty() ? QStringLiteral("Xtream Source") : name;
    } else if (typeWord == QLatin1String("stalker") || typeWord == QLatin1String("ministra")) {
        p.type = IptvSourceType::stalker;
        p.serverUrl = required("serverUrl");
        // The form has no fields of its own for Stalker: the MAC address arrives as "username" and
        // the optional serial as "password". A blank serial is stored as no value.
        const QString mac = required("username");
        if (p.serverUrl.isEmpty() || mac.isEmpty())
            throw PairingArgumentError(QStringLiteral("Portal URL and MAC address required"));
        p.username = mac;
        p.password = nonEmpty(trimmedText(body, "password"));
        p.name = name.isEmpty() ? QStringLiteral("Stalker Source") : name;
    } else if (typeWord == QLatin1String("custom")) {
        p.type = IptvSourceType::custom;
        p.url = required("url");
        if (p.url.isEmpty())
            throw PairingArgumentError(QStringLiteral("Catalog URL required"));
        p.name = name.isEmpty() ? QStringLiteral("Custom catalog") : name;
    } else if (typeWord == QLatin1String("jellyfin") || typeWord == QLatin1String("emby") ||
               typeWord == QLatin1String("plex")) {
        // The name table has to know all three words tested above, because the result is
        // dereferenced directly.
        p.type = *kIptvSourceTypeNames.fromName(typeWord);
        p.serverUrl = required("serverUrl");
        if (p.serverUrl.isEmpty())
            throw PairingArgumentError(QStringLiteral("Server URL required"));
        p.username = trimmedText(body, "username");
        p.password = textOf(body, "password");
        // Without a name the source is called by its type word in lower case, such as "plex".
        p.name = name.isEmpty() ? typeWord : name;
    } else {
        throw PairingArgumentError(QStringLiteral("Unknown source type: ") + typeWord);
    }
    return p;
}

// The body is parsed before the host is called, so invalid input leaves the library untouched. It
// is taken by value because the coroutine may outlive the caller's copy.
QCoro::Task<SourcePairingAdded> applyPairingPayload(PairingHost &host, Json body) {
    const ParsedPairingPayload p = parsePairingPayload(body);
    QCoro::Task<> adding;
    switch (p.type) {
    case IptvSourceType::m3u:
        adding = host.addM3uSource(p.epgUrl.value_or(QString()), p.name, p.url);
        break;
    case IptvSourceType::xtream:
        adding =
            host.addXtreamSource(p.alternateServerUrl.value_or(QString()), p.name,
                                 p.password.value_or(QString()), p.serverUrl, p.username.value_or(QString()));
        break;
    case IptvSourceType::stalker:
        adding = host.addStalkerSource(p.username.value_or(QString()), p.name, p.serverUrl,
                                       p.password.value_or(QString()));
        break;
    case IptvSourceType::custom:
        adding = host.addCustomCatalogSource(p.url, p.name);
        break;
    // Takes the types without a case of their own, which from the typed form are jellyfin, emby
    // and plex. The type is passed along as one host call serves them all.
    default:
        adding = host.addMediaServerSource(p.name, p.password.value_or(QString()), p.serverUrl, p.type,
                                           p.username.value_or(QString()));
        break;
    }
    // The result is given only after the host has finished; a failure there passes to the caller
    // instead.
    co_await adding;
    co_return SourcePairingAdded{p.name, p.type};
}

// Blanks the Google client secret and drops the Google tokens before settings move between
// devices. The WebDAV password is not among the changes made here.
SyncSettings pairingTransferableSyncSettings(const SyncSettings &settings) {
    SyncSettings::Changes changes;
    changes.googleClientSecret = QString();
    changes.clearGoogleTokens = true;
    return settings.copyWith(changes);
}

// An empty profile id is treated like a missing one: the active profile is used, then the default
// id. The backends none and folder return early with nothing stored, and the result tells the
// caller which case it was.
QCoro::Task<PairingSyncApplyResult> applyPairingSyncSettings(SyncSettings settings, PairingProfiles &profiles,
                                                             std::optional<QString> profileId) {
    QString target = profileId.value_or(QString());
    if (target.isEmpty())
        target = profiles.activeProfileId();
    if (target.isEmpty())
        target = QString::fromLatin1(Profile::kDefaultId);
    switch (settings.backend) {
    case SyncBackend::none:
        co_return PairingSyncApplyResult::noneApplied();
    case SyncBackend::folder:
        co_return PairingSyncApplyResult::folderNeeded();
    case SyncBackend::webdav:
    case SyncBackend::googleDrive:
        break;
    }
    const SyncBackend backend = settings.backend;
    QCoro::Task<> storing = profiles.updateSyncSettingsFor(target, pairingTransferableSyncSettings(settings));
    co_await storing;
    co_return PairingSyncApplyResult{true, false, backend};
}

// Gives the backend's name and whether it is configured, but none of the credentials.
Json pairingSyncSessionSummary(const SyncSettings &settings) {
    Json out = Json::object();
    out["syncBackend"] = json::toStd(SyncBackendX::name(settings.backend));
    out["syncConfigured"] = settings.isConfigured();
    return out;
}

namespace {

// Without a confirmer the answer is no, so an action that needs consent fails when there is nobody
// to ask.
QCoro::Task<> ask(PairingConfirmer *confirmer, PairingQuestion question, QString refusal) {
    bool yes = false;
    if (confirmer) {
        QCoro::Task<bool> asking = confirmer->confirm(std::move(question));
        yes = co_await asking;
    }
    if (!yes)
        throw PairingRefusedError(refusal);
}

} // namespace

QCoro::Task<SourcePairingImported> applyPairingImport(PairingHost &host, Json body, PairingProfiles &profiles,
                                                      PairingImportOptions options) {
    const QString modeWord = trimmedText(body, "mode").toLower();
    // Any word other than "replace", also a missing one, means merge, the mode that needs no
    // question.
    const SourcesImportMode mode =
        modeWord == QLatin1String("replace") ? SourcesImportMode::replace : SourcesImportMode::merge;

    // The document comes either under the key "document" or as the body itself, recognised by its
    // "kind".
    Json documentJson;
    const Json *document = json::find(body, "document");
    if (document && document->is_object()) {
        documentJson = *document;
    } else if (trimmedText(body, "kind") == SourcesExportDocument::kKind) {
        // The request's own keys are removed from a copy. The body stays whole because the
        // passphrase and sync settings are still read from it below.
        documentJson = body;
        for (const char *key : {"token", "mode", "syncSettings", "passphrase"})
            documentJson.erase(key);
    } else {
        throw PairingArgumentError(QStringLiteral("Sources document required"));
    }
    std::optional<SourcesExportDocument> parsed;
    // A decoding error and an empty result end in the same message to the phone.
    try {
        parsed = SourcesExportDocument::tryFromJson(documentJson);
    } catch (const DecodeError &) {
        parsed.reset();
    }
    if (!parsed)
        throw PairingArgumentError(QStringLiteral("Invalid kivo-sources document"));

    // The phone's own passphrase wins; the session secret stands in when that is missing or blank.
    std::optional<QString> passphrase = nonEmpty(trimmedText(body, "passphrase"));
    if (!passphrase && options.sessionSecret && !options.sessionSecret->isEmpty())
        passphrase = options.sessionSecret;

    const bool asNewProfile = isTrue(body, "addAsNewProfile");
    QString profileName;
    if (asNewProfile) {
        profileName = trimmedText(body, "profileName");
        if (profileName.isEmpty())
            profileName = QStringLiteral("Profile");
    }

    std::optional<SyncSettings> sync;
    if (const Json *s = json::find(body, "syncSettings"); s && s->is_object())
        sync = pairingTransferableSyncSettings(SyncSettings::fromJson(*s));
    // Sealed secrets count only together with sync settings. They are opened with the session
    // secret, not with a passphrase from the body, and before the questions, so a failure here
    // changes nothing.
    if (const Json *sealed = json::find(body, "syncSecrets"); sync && sealed && sealed->is_object()) {
        const std::optional<SourcesExportSecrets> secrets = SourcesExportSecrets::tryFromJson(*sealed);
        if (!secrets)
            throw PairingArgumentError(QStringLiteral("Invalid sealed sync settings"));
        QCoro::Task<StringMap> opening = secrets->decrypt(options.sessionSecret.value_or(QString()));
        const StringMap opened = co_await opening;
        if (const QString *password = stringMapValue(opened, u"password"))
            sync->password = *password;
    }
    // Has to name the same backends that applyPairingSyncSettings() stores. A backend added only
    // there would be written without the user being asked.
    const bool syncWouldStore =
        sync && (sync->backend == SyncBackend::webdav || sync->backend == SyncBackend::googleDrive);

    // Both questions come before anything changes, so a refusal leaves this
    // device as it was.
    if (mode == SourcesImportMode::replace && !asNewProfile) {
        PairingQuestion q{
            PairingQuestion::Kind::replaceSources, int(parsed->sources.size()), {}, options.clientAddress};
        QCoro::Task<> asking =
            ask(options.confirmer, q, QStringLiteral("Replacing the sources was declined on this device"));
        co_await asking;
    }
    if (syncWouldStore) {
        PairingQuestion q{PairingQuestion::Kind::applySyncSettings, int(parsed->sources.size()),
                          SyncBackendX::name(sync->backend), options.clientAddress};
        QCoro::Task<> asking =
            ask(options.confirmer, q, QStringLiteral("The sync settings were declined on this device"));
        co_await asking;
    }

    SourcePairingImported result;
    result.mode = mode;
    std::optional<QString> syncTarget;
    if (asNewProfile) {
        // The sources are unpacked before the profile is created, so a wrong passphrase does not
        // leave an empty profile behind.
        QCoro::Task<QList<IptvSource>> opening = parsed->materialize(passphrase);
        const QList<IptvSource> sources = co_await opening;
        QCoro::Task<Profile> creating = profiles.createProfileWithSources(profileName, sources);
        const Profile created = co_await creating;
        result.count = int(sources.size());
        result.profileName = created.name;
        // Sends the sync settings to the new profile. In the other branch the target stays unset
        // and they go to the active one.
        syncTarget = created.id;
    } else {
        // Counts the sources in the document. The host's own result is the library's total
        // afterwards and is not used: merging 3 sources into a library of 10 reports 3.
        result.count = int(parsed->sources.size());
        QCoro::Task<int> importing = host.importSourcesDocument(*parsed, mode, passphrase);
        co_await importing;
    }
    if (sync) {
        // The sources are already stored at this point, so a failure here is reported beside the
        // result instead of failing the whole import.
        try {
            QCoro::Task<PairingSyncApplyResult> applying =
                applyPairingSyncSettings(*sync, profiles, syncTarget);
            result.sync = co_await applying;
        } catch (const std::exception &e) {
            result.syncError =
                QStringLiteral("Sources imported, but the sync settings could not be saved: ") +
                printedPairingError(e);
        }
    }
    co_return result;
}

} // namespace kivo
