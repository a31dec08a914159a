/*
 * Turns an update manifest from JSON into checked records and back, and answers whether it offers
 * or demands an update for an installed build. AppUpdateInfo::fromJson drives the reading and
 * hands nested objects to the fromJson of the package, APK and release-notes types. Fields are
 * looked up through textOf, which accepts older or alternative key names, while toJson writes one
 * fixed name per field, so its output can be read again. The queries at the end work on the filled
 * record alone and change nothing.
 */
#include "models/update_manifest.h"

#include "core/errors.h"
#include "models/json_fields.h"

#include <QRegularExpression>
#include <nlohmann/json.hpp>

namespace kivo {

namespace {

QString documentText(const Json &json) { return json::textForm(json); }

// The text form of the first present key.
std::optional<QString> textOf(const Json &json, std::initializer_list<std::string_view> keys) {
    // Key order is priority: with {"versionName", "version"}, the second is used only when the
    // first is not present.
    const Json *v = fields::firstPresent(json, keys);
    return v ? std::optional<QString>(json::textForm(*v)) : std::nullopt;
}

// Converts in base 10 and yields none for absent text, text that is not a whole number, or a value
// beyond 64 bits. "120" gives 120, "1.2" gives none.
std::optional<std::int64_t> decimal(const std::optional<QString> &text) {
    if (!text)
        return std::nullopt;
    bool ok = false;
    const qlonglong n = text->toLongLong(&ok);
    return ok ? std::optional<std::int64_t>(n) : std::nullopt;
}

// Entries of an object map: objects through `read`, non-empty texts as a bare
// address, anything else skipped. Not an object: no entries.
template <typename T, typename Read>
QList<QPair<QString, T>> readEntries(const Json &json, std::string_view key, Read read) {
    // A list of pairs keeps the order in which the map is walked, which a sorted or hashed Qt map
    // would not.
    QList<QPair<QString, T>> out;
    const Json *map = fields::present(json, key);
    if (!map || !map->is_object())
        return out;
    for (auto it = map->begin(); it != map->end(); ++it) {
        const Json &value = it.value();
        // An exception from `read` is not caught here, so one object entry without an address
        // makes the whole manifest fail instead of being skipped.
        if (value.is_object()) {
            out.append({json::toQString(it.key()), read(value)});
        } else if (value.is_string() && !value.get_ref<const std::string &>().empty()) {
            // The remaining fields keep their defaults: a package given as bare text has no sha256
            // and the kind "zip".
            T entry;
            entry.url = json::textForm(value);
            out.append({json::toQString(it.key()), entry});
        }
    }
    return out;
}

// Each entry becomes an object, also one that was read from bare text. Should a key occur twice in
// the list, the later entry replaces the earlier one.
template <typename T> Json entriesJson(const QList<QPair<QString, T>> &entries) {
    Json j = Json::object();
    for (const auto &[key, entry] : entries)
        j[json::toStd(key)] = entry.toJson();
    return j;
}

} // namespace

AppUpdatePackage AppUpdatePackage::fromJson(const Json &json) {
    AppUpdatePackage p;
    p.url = textOf(json, {"url"}).value_or(QString());
    // The address is the one required field; value_or has already turned a missing one into an
    // empty text, so a single test covers both cases.
    if (p.url.isEmpty())
        throw DecodeError(QStringLiteral("Invalid update package entry: ") + documentText(json));
    p.sha256 = textOf(json, {"sha256"});
    p.kind = textOf(json, {"kind"}).value_or(QStringLiteral("zip"));
    return p;
}

Json AppUpdatePackage::toJson() const {
    Json j = Json::object();
    j["url"] = json::text(url);
    if (sha256)
        j["sha256"] = json::text(*sha256);
    // The default kind is left out because fromJson puts "zip" back when the key is missing.
    if (kind != QLatin1String("zip"))
        j["kind"] = json::text(kind);
    return j;
}

AppUpdateApk AppUpdateApk::fromJson(const Json &json) {
    AppUpdateApk a;
    // Accepts the manifest's own top-level names as well, so an entry may say "apkUrl" and
    // "apkSha256" instead of the short forms.
    a.url = textOf(json, {"url", "apkUrl"}).value_or(QString());
    if (a.url.isEmpty())
        throw DecodeError(QStringLiteral("Invalid update APK entry: ") + documentText(json));
    a.sha256 = textOf(json, {"sha256", "apkSha256"});
    return a;
}

Json AppUpdateApk::toJson() const {
    Json j = Json::object();
    j["url"] = json::text(url);
    if (sha256)
        j["sha256"] = json::text(*sha256);
    return j;
}

AppUpdateReleaseNotes AppUpdateReleaseNotes::fromJson(const Json &json) {
    AppUpdateReleaseNotes r;
    r.notes = textOf(json, {"notes", "changelog"}).value_or(QString());
    r.versionName = textOf(json, {"versionName", "version"}).value_or(QString());
    // Has to come after versionName is read, since that is the fallback for a missing title.
    r.title = textOf(json, {"title"}).value_or(r.versionName);
    const Json *code = fields::present(json, "versionCode");
    // Only a JSON number counts here. A versionCode written as text is passed over and
    // baseVersionCode is tried in its place; if that is no whole number either, the code stays
    // unset and changelogFor compares by version name.
    if (code && code->is_number())
        r.versionCode = json::readOptInt(*code, "versionCode");
    else
        r.versionCode = decimal(textOf(json, {"baseVersionCode"}));
    return r;
}

Json AppUpdateReleaseNotes::toJson() const {
    Json j = Json::object();
    j["versionName"] = json::text(versionName);
    if (versionCode)
        j["versionCode"] = *versionCode;
    j["title"] = json::text(title);
    j["notes"] = json::text(notes);
    return j;
}

QString AppUpdateReleaseNotes::toMarkdown() const {
    QString heading = title.trimmed();
    // A title of blanks falls back to the version name. Title " ", version "1.2.0" and notes
    // "Fixes" give "## 1.2.0", a blank line and "Fixes".
    if (heading.isEmpty())
        heading = versionName.trimmed();
    const QString body = notes.trimmed();
    if (heading.isEmpty())
        return body;
    QString out = QStringLiteral("## ") + heading;
    if (!body.isEmpty())
        out += QStringLiteral("\n\n") + body;
    return out;
}

// Strictness differs by part: missing core fields or a package or APK object without an address
// throw, whereas unusable release entries are dropped and the manifest still loads.
AppUpdateInfo AppUpdateInfo::fromJson(const Json &json) {
    json::requireObject(json, "update manifest");
    AppUpdateInfo info;
    info.versionName = textOf(json, {"versionName", "version"}).value_or(QString());
    // "build" is consulted only without a versionCode. If it is no whole number the code becomes
    // 0, which the check below rejects.
    if (const Json *code = fields::present(json, "versionCode"))
        info.versionCode = json::readInt(*code, "versionCode", 0);
    else
        info.versionCode = decimal(textOf(json, {"build"})).value_or(0);
    info.apkUrl = textOf(json, {"apkUrl", "url"}).value_or(QString());

    // Packages must be read before the validity check, because a manifest without apkUrl is still
    // usable when it lists at least one package.
    info.packages = readEntries<AppUpdatePackage>(json, "packages", &AppUpdatePackage::fromJson);
    // Version codes start at 1, so 0 doubles as "not given". Per-ABI APKs do not count as a
    // download here: with neither apkUrl nor packages the manifest is refused even if it has
    // "apks".
    if (info.versionName.isEmpty() || info.versionCode < 1 || (info.apkUrl.isEmpty() && info.packages.isEmpty()))
        throw DecodeError(QStringLiteral("Invalid update manifest: ") + documentText(json));

    info.apks = readEntries<AppUpdateApk>(json, "apks", &AppUpdateApk::fromJson);
    // A blank channel is treated as none, so a stored channel is never empty or padded.
    if (auto channel = textOf(json, {"channel"}); channel && !channel->trimmed().isEmpty())
        info.channel = channel->trimmed();
    const Json *releases = fields::firstPresent(json, {"releases", "changelogReleases"});
    if (releases && releases->is_array()) {
        for (const Json &element : *releases) {
            if (!element.is_object())
                continue;
            auto notes = AppUpdateReleaseNotes::fromJson(element);
            // Entries whose notes are blank are dropped at reading, so changelogFor does not
            // produce headings with nothing under them.
            if (!notes.notes.trimmed().isEmpty())
                info.releases.append(std::move(notes));
        }
    }

    info.changelog = textOf(json, {"changelog"}).value_or(QString());
    // Only the JSON literal true under either key forces the update; the text "true" or the number
    // 1 does not. json.value needs an object, hence the requireObject call at the top.
    info.force = json.value("force", Json()) == Json(true) || json.value("forceUpdate", Json()) == Json(true);
    info.minVersionCode = record_json::integer(json, "minVersionCode");
    info.baseVersionCode = record_json::integer(json, "baseVersionCode");
    info.apkSha256 = textOf(json, {"apkSha256"});
    if (auto published = textOf(json, {"publishedAt"}))
        info.publishedAt = DateTime::parseIso(*published);
    return info;
}

// Optional fields and empty lists are left out instead of being written as null, so absence
// survives a round trip. Alternative input names such as "version" or "build" come out under their
// main name.
Json AppUpdateInfo::toJson() const {
    Json j = Json::object();
    j["versionName"] = json::text(versionName);
    j["versionCode"] = versionCode;
    j["apkUrl"] = json::text(apkUrl);
    j["changelog"] = json::text(changelog);
    j["force"] = force;
    if (minVersionCode)
        j["minVersionCode"] = *minVersionCode;
    if (baseVersionCode)
        j["baseVersionCode"] = *baseVersionCode;
    if (apkSha256)
        j["apkSha256"] = json::text(*apkSha256);
    if (publishedAt)
        j["publishedAt"] = json::text(publishedAt->toIso());
    if (!apks.isEmpty())
        j["apks"] = entriesJson(apks);
    if (!packages.isEmpty())
        j["packages"] = entriesJson(packages);
    if (channel)
        j["channel"] = json::text(*channel);
    if (!releases.isEmpty()) {
        Json list = Json::array();
        for (const auto &r : releases)
            list.push_back(r.toJson());
        j["releases"] = std::move(list);
    }
    return j;
}

// Compares the base code, not versionCode. With versionCode 2120, baseVersionCode 120 and build
// 120 installed, the result is false although 2120 is larger.
bool AppUpdateInfo::isNewerThan(std::int64_t installedCode) const {
    return effectiveBaseVersionCode() > installedCode;
}

// `force` has no effect on a build that is already current. The minimum works without `force` and
// excludes itself: with a minimum of 100, build 99 must update and build 100 need not.
bool AppUpdateInfo::isRequiredFor(std::int64_t installedCode) const {
    if (force && isNewerThan(installedCode))
        return true;
    return minVersionCode && installedCode < *minVersionCode;
}

std::optional<AppUpdatePackage> AppUpdateInfo::resolvePackage(const QStringList &keys) const {
    // The outer loop runs over the caller's keys, so their order sets the preference and not the
    // order in the manifest. Keys are compared exactly, including letter case.
    for (const QString &key : keys) {
        for (const auto &[platform, package] : packages) {
            if (platform == key)
                return package;
        }
    }
    return std::nullopt;
}

QString AppUpdateInfo::changelogFor(std::int64_t installedCode, const QString &installedVersionName) const {
    if (releases.isEmpty())
        return changelog;
    QStringList parts;
    for (const auto &release : releases) {
        // A release with a code is judged by it alone; the name matters only without one, and an
        // unknown installed name then counts every such release as newer. For build 120 named
        // "1.4.0", code 121 is kept, while a release "1.3.9" without a code is left out.
        const bool newer = release.versionCode
                               ? *release.versionCode > installedCode
                               : installedVersionName.trimmed().isEmpty() ||
                                     compareMarketingVersion(release.versionName, installedVersionName) > 0;
        if (!newer)
            continue;
        const QString markdown = release.toMarkdown();
        if (!markdown.trimmed().isEmpty())
            parts << markdown;
    }
    // Nothing newer, or nothing to show of it.
    return parts.isEmpty() ? changelog : parts.join(QStringLiteral("\n\n"));
}

int AppUpdateInfo::compareMarketingVersion(const QString &a, const QString &b) {
    // Anchored only at the start, so "1.10.0-beta" equals "1.10.0", while "1.2" has too few parts
    // and does not match.
    static const QRegularExpression pattern(QStringLiteral("^([0-9]+)\\.([0-9]+)\\.([0-9]+)"));
    auto parts = [](const QString &name) {
        std::array<qulonglong, 3> n{0, 0, 0};
        const auto m = pattern.match(name.trimmed());
        if (m.hasMatch()) {
            // Parts are compared as numbers, which puts 1.10.0 above 1.9.9; as text it would sort
            // below. A part too large for 64 bits reads as 0.
            for (int i = 0; i < 3; ++i)
                n[std::size_t(i)] = m.captured(i + 1).toULongLong();
        }
        return n;
    };
    const auto pa = parts(a);
    const auto pb = parts(b);
    // The first differing part decides, so a later part matters only when those before it are
    // equal.
    for (std::size_t i = 0; i < 3; ++i) {
        if (pa[i] != pb[i])
            return pa[i] < pb[i] ? -1 : 1;
    }
    return 0;
}

} // namespace kivo
