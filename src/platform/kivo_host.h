#pragma once

#include <QString>

namespace kivo {

enum class KivoHostKind { android, tizen, webos };

// The host the build is for, fixed at build time (KIVO_HOST); the desktop
// program is built as "android".
class KivoHost {
public:
    KivoHost() = delete;

    static KivoHostKind current();
    // Lower-cased: "tizen" and "webos" give that host, every other text android.
    static KivoHostKind fromBuildName(const QString &name);

    static bool isAndroid() { return current() == KivoHostKind::android; }
    static bool isTizen() { return current() == KivoHostKind::tizen; }
    static bool isWebOs() { return current() == KivoHostKind::webos; }
    static bool isSmartTvOs() { return isTizen() || isWebOs(); }
    // "Android", "Tizen" or "webOS".
    static QString label();
    static QString label(KivoHostKind kind);
    // "android", "tizen", "webos".
    static QString name(KivoHostKind kind);
};

// The distribution channel written into the journal's header line.
class Distribution {
public:
    Distribution() = delete;
    static QString label();
};

// Features the host can offer.
class AppCapabilities {
public:
    AppCapabilities() = delete;
    static bool torrents();
    static bool lanCast();
    // Only outside the desktop UI.
    static bool chromecast();
    static bool castToDevice();
    static bool googleDriveSync();
};

} // namespace kivo
