/*
 * Decides whether a catalogue, or a single entry of one, may be used by the client at hand. A gate
 * is read from JSON, its words are normalised, and catalogClientMismatch tests it against a client
 * profile in the order version, platform, capability. The boolean and the throwing checks build on
 * that one result, so they agree with each other. Conditions that cannot be judged, because the
 * profile or the version is unknown or the gate is blank, let the client pass.
 */
#include "services/catalog/catalog_client_gate.h"

#include "core/json_read.h"
#include "core/uri.h"

#include <QRegularExpression>
#include <nlohmann/json.hpp>

namespace kivo {

namespace {

// None and blank text both come out empty, so callers need a single isEmpty test.
QString trimmedOr(const std::optional<QString> &text) { return text ? text->trimmed() : QString(); }

// Null counts as absent, but the first other value wins even when it turns out blank. An object
// with a null "min_version" and "minVersion" "2.1" gives "2.1"; with "min_version" "" it gives the
// blank text and the second key is not looked at.
const Json *firstNonNull(const Json &object, std::initializer_list<const char *> keys) {
    for (const char *key : keys) {
        const Json *value = json::find(object, key);
        if (value && !value->is_null())
            return value;
    }
    return nullptr;
}

struct KivoVersion {
    QList<qint64> parts;
    // Kept apart from 0, because compareKivoVersions skips the build test when its second version
    // has no build.
    std::optional<qint64> build;
};

// Parsing does not fail; what cannot be read as a number becomes 0 or no build. "2.4-beta.1+57"
// loses "+57" first (build 57), then "-beta.1", and leaves the parts 2 and 4.
KivoVersion parseKivoVersion(const QString &input) {
    QString text = input.trimmed();
    KivoVersion version;
    // The build has to be taken before the label is cut, or "+57" in "2.4-beta+57" would go with
    // the label.
    const qsizetype plus = text.indexOf(u'+');
    if (plus >= 0) {
        bool ok = false;
        const qint64 build = text.mid(plus + 1).trimmed().toLongLong(&ok);
        if (ok)
            version.build = build;
        text.truncate(plus);
    }
    const qsizetype dash = text.indexOf(u'-');
    if (dash >= 0)
        text.truncate(dash);
    for (const QString &piece : text.split(u'.')) {
        bool ok = false;
        const qint64 part = piece.trimmed().toLongLong(&ok);
        // An unreadable piece still takes its place as 0, so later parts keep their position:
        // "2.x.1" gives 2, 0, 1.
        version.parts.append(ok ? part : 0);
    }
    return version;
}

// Gives the form the match tokens have, so that both sets can be intersected. A list of blanks
// gives an empty set, which catalogClientMismatch treats as no platform condition.
QSet<QString> normalizedPlatforms(const QStringList &platforms) {
    QSet<QString> out;
    for (const QString &raw : platforms) {
        const QString word = normalizeCatalogPlatform(raw);
        if (!word.isEmpty())
            out.insert(word);
    }
    return out;
}

} // namespace

bool CatalogClientGate::isEmpty() const {
    return (!minVersion || minVersion->trimmed().isEmpty()) && platforms.isEmpty() && requirements.isEmpty();
}

CatalogClientGate CatalogClientGate::fromJson(const Json &object) {
    CatalogClientGate gate;
    // Anything but an object gives an empty gate, and an empty gate admits everyone.
    if (!object.is_object())
        return gate;
    gate.minVersion = catalogMinVersionFromJson(object);
    if (const Json *value = firstNonNull(object, {"platforms", "platform"}))
        gate.platforms = catalogStringListFromJson(*value);
    if (const Json *value = firstNonNull(object, {"requires", "require", "needs"}))
        gate.requirements = catalogStringListFromJson(*value);
    return gate;
}

std::optional<QString> catalogMinVersionFromJson(const Json &object) {
    const Json *value = firstNonNull(object, {"min_version", "minVersion"});
    if (!value)
        return std::nullopt;
    const QString text = json::textForm(*value).trimmed();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

QStringList catalogStringListFromJson(const Json &value) { return json::lenientStringList(value); }

QList<CatalogNamedSource> catalogNamedSourcesFromJson(const Json &value) {
    QList<CatalogNamedSource> out;
    if (!value.is_array())
        return out;
    for (const Json &element : value) {
        if (!element.is_object())
            continue;
        // The first non-null key decides alone: an element with a blank "id" and a good "key" is
        // dropped, while one with just "name" uses the name as its id.
        const Json *idValue = firstNonNull(element, {"id", "key", "name"});
        const QString id = idValue ? json::textForm(*idValue).trimmed() : QString();
        if (id.isEmpty())
            continue;
        // Called for its check on the kind of value; the text itself is not kept.
        if (const Json *name = json::find(element, "name"))
            json::readOptText(*name, "name");
        out.append({id, CatalogClientGate::fromJson(element)});
    }
    return out;
}

QHash<QString, CatalogClientGate> catalogNamedSourceGates(const QList<CatalogNamedSource> &sources) {
    QHash<QString, CatalogClientGate> gates;
    for (const CatalogNamedSource &source : sources)
        gates.insert(source.id, source.gate);
    return gates;
}

// The key is trimmed but keeps its case, like the ids in catalogNamedSourcesFromJson, because the
// two are compared exactly when an entry looks up the gate of its source.
std::optional<QString> catalogSourceKeyFromJson(const Json &object) {
    const Json *value = firstNonNull(object, {"source", "catalogSource", "catalog_source"});
    if (!value)
        return std::nullopt;
    const QString text = json::textForm(*value).trimmed();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// Requirements and client capabilities both pass through here before they are compared, so a gate
// asking for "P2P" matches a client that offers "torrent".
QString normalizeCatalogCapability(const QString &word) {
    const QString w = word.trimmed().toLower();
    if (w == u"torrent" || w == u"torrents" || w == u"p2p" || w == u"magnet" || w == u"magnets")
        return QStringLiteral("torrents");
    if (w == u"download" || w == u"downloads" || w == u"offline")
        return QStringLiteral("downloads");
    return w;
}

QString normalizeCatalogPlatform(const QString &word) {
    static const QRegularExpression kRuns(QStringLiteral("[\\s-]+"));
    QString w = word.trimmed().toLower();
    // This has to run before the alias tests, which list just the underscore spellings: "Web-OS"
    // becomes "web_os" here and "webos" further down.
    w.replace(kRuns, QStringLiteral("_"));
    if (w == u"win" || w == u"windows")
        return QStringLiteral("windows");
    if (w == u"mac" || w == u"osx" || w == u"macos")
        return QStringLiteral("macos");
    if (w == u"iphone" || w == u"ipad" || w == u"ios")
        return QStringLiteral("ios");
    if (w == u"samsung" || w == u"tizen")
        return QStringLiteral("tizen");
    if (w == u"lg" || w == u"web_os" || w == u"webos")
        return QStringLiteral("webos");
    if (w == u"androidtv" || w == u"android_tv" || w == u"firetv" || w == u"fire_tv")
        return QStringLiteral("android_tv");
    if (w == u"leanback" || w == u"10foot" || w == u"10_foot" || w == u"tv")
        return QStringLiteral("tv");
    if (w == u"phone" || w == u"tablet" || w == u"mobile")
        return QStringLiteral("mobile");
    return w;
}

QSet<QString> catalogClientMatchTokens(const CatalogClientProfile &profile) {
    QSet<QString> tokens;
    const QString platform = trimmedOr(profile.platform);
    const QString device = trimmedOr(profile.device);
    if (!platform.isEmpty())
        tokens.insert(normalizeCatalogPlatform(platform));
    if (!device.isEmpty())
        tokens.insert(normalizeCatalogPlatform(device));
    // The joined word lets a client with platform "android" and device "tv" answer to "android",
    // "tv" and also "android_tv".
    if (!platform.isEmpty() && !device.isEmpty())
        tokens.insert(normalizeCatalogPlatform(platform + u'_' + device));
    tokens.remove(QString());
    return tokens;
}

// Expects `platforms` already normalised. A gate with platform "android" and requirement "magnet"
// lets in a "windows" client that has torrents; the same client stays out when the gate does not
// ask for torrents.
bool torrentAndroidGateAllowsDesktop(const CatalogClientGate &gate, const CatalogClientProfile &profile,
                                     const QSet<QString> &platforms) {
    if (!profile.hasCapability(QStringLiteral("torrents")))
        return false;
    const bool needsTorrents = std::any_of(gate.requirements.begin(), gate.requirements.end(), [](const QString &w) {
        return normalizeCatalogCapability(w) == u"torrents";
    });
    if (!needsTorrents || !platforms.contains(QStringLiteral("android")))
        return false;
    // Naming a TV platform beside Android switches the exception off, so "android" with
    // "android_tv" keeps desktops out.
    for (const char *tv : {"tizen", "webos", "tv", "android_tv"}) {
        if (platforms.contains(QLatin1String(tv)))
            return false;
    }
    const QString own = normalizeCatalogPlatform(trimmedOr(profile.platform));
    return own == u"windows" || own == u"linux" || own == u"macos";
}

// The order of the tests matters, since callers get just the first failure: a client that is too
// old and on the wrong platform reports the version.
std::optional<CatalogClientMismatch> catalogClientMismatch(const CatalogClientGate &gate,
                                                           const std::optional<CatalogClientProfile> &profile) {
    if (gate.isEmpty() || !profile)
        return std::nullopt;
    const QString minVersion = trimmedOr(gate.minVersion);
    const QString appVersion = trimmedOr(profile->appVersion);
    // A minimum such as "latest" is not of version form and is ignored, and so is the test when
    // the app's own version is unknown. App "2.9" against minimum "2.10" fails, as 9 is below 10.
    if (!minVersion.isEmpty() && looksLikeKivoVersion(minVersion) && !appVersion.isEmpty() &&
        compareKivoVersions(appVersion, minVersion) < 0)
        return CatalogClientMismatch::version;
    if (!gate.platforms.isEmpty()) {
        const QSet<QString> tokens = catalogClientMatchTokens(*profile);
        const QSet<QString> platforms = normalizedPlatforms(gate.platforms);
        // Both sides need at least one word before they can disagree, so a profile without
        // platform and device passes.
        if (!tokens.isEmpty() && !platforms.isEmpty() && !platforms.intersects(tokens) &&
            !torrentAndroidGateAllowsDesktop(gate, *profile, platforms))
            return CatalogClientMismatch::platform;
    }
    for (const QString &raw : gate.requirements) {
        const QString word = normalizeCatalogCapability(raw);
        // Just these two capabilities are enforced; a requirement such as "hdr" does not keep a
        // client out.
        if ((word == u"torrents" || word == u"downloads") && !profile->hasCapability(word))
            return CatalogClientMismatch::capability;
    }
    return std::nullopt;
}

bool catalogClientAllows(const CatalogClientGate &gate, const std::optional<CatalogClientProfile> &profile) {
    return !catalogClientMismatch(gate, profile);
}

// Applies the same version rule as catalogClientMismatch, but needs no profile and hands both
// versions to the message.
void ensureCatalogMinVersion(const std::optional<QString> &appVersion, const std::optional<QString> &minVersion) {
    const QString minimum = trimmedOr(minVersion);
    const QString current = trimmedOr(appVersion);
    if (minimum.isEmpty() || !looksLikeKivoVersion(minimum) || current.isEmpty() ||
        compareKivoVersions(current, minimum) >= 0)
        return;
    throw CatalogMinVersionException(minimum, current);
}

void ensureCatalogClientSupported(const CatalogClientGate &gate, const std::optional<CatalogClientProfile> &profile) {
    const std::optional<CatalogClientMismatch> mismatch = catalogClientMismatch(gate, profile);
    if (!mismatch)
        return;
    // The profile may be dereferenced here because catalogClientMismatch reports nothing without
    // one. A version mismatch is also thrown as this type; the message with the two version
    // numbers comes from ensureCatalogMinVersion.
    throw CatalogUnsupportedException(gate.requirements, profile->platform, profile->device, *mismatch);
}

// The order of the arguments matters: `b` is the minimum. "2.0" against "2.0+5" gives -1, but
// "2.0+5" against "2.0" gives 0, so this is not an ordering to sort by.
int compareKivoVersions(const QString &a, const QString &b) {
    const KivoVersion va = parseKivoVersion(a);
    const KivoVersion vb = parseKivoVersion(b);
    const qsizetype length = std::max(va.parts.size(), vb.parts.size());
    for (qsizetype i = 0; i < length; ++i) {
        const qint64 pa = i < va.parts.size() ? va.parts[i] : 0;
        const qint64 pb = i < vb.parts.size() ? vb.parts[i] : 0;
        if (pa != pb)
            return pa < pb ? -1 : 1;
    }
    if (!vb.build)
        return 0;
    // With a build asked for, a version without one counts as build 0.
    const qint64 ba = va.build.value_or(0);
    return ba == *vb.build ? 0 : (ba < *vb.build ? -1 : 1);
}

// Accepts "2" and "2.4.1-rc.1+88", refuses "v2.4" and "2.4+". Callers test a minimum with this
// first, because the lenient parser would read "3.x" as 3.0 and enforce it.
bool looksLikeKivoVersion(const QString &text) {
    static const QRegularExpression kPattern(QStringLiteral("^\\d+(\\.\\d+)*(-[0-9A-Za-z.-]+)?(\\+\\d+)?$"));
    return kPattern.match(text.trimmed()).hasMatch();
}

bool playUrlRequiresTorrents(const QString &url) {
    const QString text = url.trimmed();
    if (text.startsWith(QLatin1String("magnet:"), Qt::CaseInsensitive))
        return true;
    QString path = text;
    // Testing the path alone keeps the query out of it: "a.torrent?k=1" counts, "play?f=a.torrent"
    // does not. The whole text is tested when it does not parse or has neither scheme nor path.
    if (const std::optional<Uri> uri = Uri::parse(text)) {
        if (!uri->scheme().isEmpty() || !uri->path().isEmpty())
            path = uri->path();
    }
    return path.toLower().endsWith(QLatin1String(".torrent"));
}

// Both values go into one arg call, so a "%2" inside the first text is not replaced by the second.
CatalogMinVersionException::CatalogMinVersionException(QString required, QString current)
    : UserFacingError(QStringLiteral("This catalog requires KIVO %1 or later (this app is %2). Update KIVO to continue.")
                          .arg(required.trimmed(), current.trimmed())),
      m_required(required.trimmed()), m_current(current.trimmed()) {}

// The base is initialised before the members, so textFor reads the parameters before they are
// moved from.
CatalogUnsupportedException::CatalogUnsupportedException(QStringList requirements, std::optional<QString> platform,
                                                         std::optional<QString> device,
                                                         CatalogClientMismatch mismatch)
    : UserFacingError(textFor(requirements, platform, device, mismatch)), m_requires(std::move(requirements)),
      m_platform(std::move(platform)), m_device(std::move(device)), m_mismatch(mismatch) {}

QString CatalogUnsupportedException::textFor(const QStringList &requirements, const std::optional<QString> &platform,
                                             const std::optional<QString> &device,
                                             CatalogClientMismatch mismatch) {
    // The failing word is not passed in, so the text speaks of the requirements as a whole:
    // "offline" and "HDR" give "downloads, hdr", while a list with a torrent word gets its own
    // sentence.
    if (mismatch == CatalogClientMismatch::capability) {
        QStringList words;
        for (const QString &raw : requirements) {
            const QString word = normalizeCatalogCapability(raw);
            if (!word.isEmpty() && !words.contains(word))
                words.append(word);
        }
        if (words.contains(u"torrents"))
            return QStringLiteral("This catalog needs torrent playback, which is not available on this device.");
        if (!words.isEmpty())
            return QStringLiteral("This catalog needs %1, which is not available on this device.")
                .arg(words.join(QStringLiteral(", ")));
    }
    // Reached for version and platform failures, and for a capability failure without usable
    // words. Platform "windows" and device "desktop" show as "(windows desktop)".
    QStringList known;
    for (const QString &part : {trimmedOr(platform), trimmedOr(device)}) {
        if (!part.isEmpty())
            known.append(part);
    }
    if (known.isEmpty())
        return QStringLiteral("This catalog is not available on this device.");
    return QStringLiteral("This catalog is not available on this device (%1).").arg(known.join(u' '));
}

} // namespace kivo
