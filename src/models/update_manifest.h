#pragma once

#include "core/date_time.h"
#include "core/json.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace kivo {

// One downloadable package, filed under a platform key.
struct AppUpdatePackage {
    QString url;                   // never empty
    std::optional<QString> sha256; // hex; a package without it is refused at download
    QString kind = QStringLiteral("zip");

    static AppUpdatePackage fromJson(const Json &json);
    Json toJson() const;
};

// A per-ABI package for hosts that install one file per processor type.
struct AppUpdateApk {
    QString url;
    std::optional<QString> sha256;

    static AppUpdateApk fromJson(const Json &json);
    Json toJson() const;
};

// The notes of one release.
struct AppUpdateReleaseNotes {
    QString versionName;
    std::optional<std::int64_t> versionCode;
    QString title;
    QString notes; // Markdown

    static AppUpdateReleaseNotes fromJson(const Json &json);
    Json toJson() const;
    // "## title", a blank line and the notes; the notes alone without a heading.
    QString toMarkdown() const;
};

// The update manifest of a release channel.
//
// Version codes are whole build numbers. A build whose code carries a
// per-ABI prefix states its comparable build number as `baseVersionCode`.
struct AppUpdateInfo {
    QString versionName;
    std::int64_t versionCode = 0;
    QString apkUrl;
    QString changelog;
    bool force = false;
    std::optional<std::int64_t> minVersionCode;
    std::optional<std::int64_t> baseVersionCode;
    std::optional<QString> apkSha256;
    std::optional<DateTime> publishedAt;
    QList<QPair<QString, AppUpdateApk>> apks;         // document order
    QList<QPair<QString, AppUpdatePackage>> packages; // by platform key, document order
    std::optional<QString> channel;
    QList<AppUpdateReleaseNotes> releases;

    // Throws DecodeError for an unusable manifest ("Invalid update manifest: ...").
    static AppUpdateInfo fromJson(const Json &json);
    Json toJson() const;

    // The build number to compare with the installed one.
    std::int64_t effectiveBaseVersionCode() const { return baseVersionCode.value_or(versionCode); }
    bool isNewerThan(std::int64_t installedCode) const;
    // Forced and newer, or the installed build is below the minimum.
    bool isRequiredFor(std::int64_t installedCode) const;
    // The package of the first key the manifest holds.
    std::optional<AppUpdatePackage> resolvePackage(const QStringList &keys) const;
    // Markdown of the releases newer than the installed build, else `changelog`.
    QString changelogFor(std::int64_t installedCode, const QString &installedVersionName) const;

    // Compares "major.minor.patch" prefixes; a name without one counts as 0.0.0.
    static int compareMarketingVersion(const QString &a, const QString &b);
};

} // namespace kivo
