#pragma once

#include "services/ads/vast_model.h"

#include <QString>
#include <optional>

namespace kivo {

class Clock;

// The content address as ad servers may see it: without user information,
// the Xtream account segments after the stream kind, credential and token
// query keys and the fragment. Empty when the text is no address with a host,
// or when a secret registered with the journal's redactor remains in it.
QString vastContentUri(const QString &address);

// The values the VAST macros of one batch of pings expand to.
struct VastMacroContext {
    QString cacheBuster;
    QString timestamp;
    QString errorCode = QStringLiteral("900");
    QString reason = QStringLiteral("2");
    VastTime adPlayhead{0};
    VastTime contentPlayhead{0};
    VastTime mediaPlayhead{0};
    QString assetUri;
    QString contentUri;
    QString contentId;
    QString podSequence = QStringLiteral("1");
    QString adType = QStringLiteral("video");
    QString universalAdId;
    QString ifa;
    QString ifaType;
    QString latLong;
    QString domain;
    QString pageUrl = QStringLiteral("0");
    QString appBundle = QStringLiteral("com.kivo.kivo");
    QString vastVersions = QStringLiteral("2,3,4,4.1,4.2");
    QString apiFrameworks;
    QString omidPartner;
    QString mediaMime = QStringLiteral("video/mp4");
    QString playerSize = QStringLiteral("1920x1080");
    QString playerState;
    QString inventoryState;
    QString playerCapabilities = QStringLiteral("skip,mute,autoplay,mautoplay,fullscreen,icon");
    QString clickType = QStringLiteral("2");
    QString clickPosition;
    QString clientUserAgent = QStringLiteral("KIVO");
    QString deviceUserAgent = QStringLiteral("KIVO");
    QString serverUserAgent;
    QString deviceIp;
    QString serverIp;
    QString limitAdTracking = QStringLiteral("0");
    QString regulations;

    // A fresh cache buster and the current time; the content URI passes
    // through vastContentUri. `clock` null: the system clock.
    static VastMacroContext now(const QString &contentId, VastTime contentPlayhead, const QString &contentUri,
                                const QString &playerState, const Clock *clock = nullptr);
    // The ad playhead replaced, the others when given; cache buster and
    // timestamp stay.
    VastMacroContext copyWith(VastTime adPlayhead, std::optional<int> errorCode = std::nullopt,
                              std::optional<int> reason = std::nullopt, std::optional<QString> assetUri = std::nullopt,
                              std::optional<QString> mediaMime = std::nullopt,
                              std::optional<QString> universalAdId = std::nullopt) const;
};

struct VastMacros {
    // Every known macro (any case) replaced by its value, component-encoded;
    // unknown macros stay as written.
    static QString expand(const QString &text, const VastMacroContext &context);
    // "HH:MM:SS.mmm".
    static QString playhead(VastTime time);
    // UTC ISO-8601 with milliseconds, and microseconds only when not zero.
    static QString timestamp(const Clock *clock = nullptr);
    static QString timestampOf(std::int64_t epochUs);
    // Eight random digits.
    static QString cacheBuster();
    // "muted|unmuted,fullscreen|normal,playing|paused".
    static QString playerState(bool fullscreen, bool muted, bool playing);
};

QString replaceVastMacros(const QString &text, const VastMacroContext &context, std::optional<int> errorCode,
                          VastTime adPlayhead = VastTime{0}, std::optional<int> reason = std::nullopt);

} // namespace kivo
