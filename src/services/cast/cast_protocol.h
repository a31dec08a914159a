#pragma once

#include "core/enum_names.h"

#include <QString>

namespace kivo {

// How a receiver is driven. The order counts: the device list sorts by it.
enum class CastProtocol { chromecast, dlna, airplay };
inline constexpr EnumNames<CastProtocol, 3> kCastProtocolNames{"CastProtocol", {"chromecast", "dlna", "airplay"}};

// One rung of the load ladder.
enum class CastLoadMode { direct, proxy, serverTranscode };
inline constexpr EnumNames<CastLoadMode, 3> kCastLoadModeNames{"CastLoadMode",
                                                               {"direct", "proxy", "serverTranscode"}};

// Why a Chromecast load failed.
enum class CastFailureKind { connect, codecVideo, codecAudio, fetch, rejected };
inline constexpr EnumNames<CastFailureKind, 5> kCastFailureKindNames{
    "CastFailureKind", {"connect", "codecVideo", "codecAudio", "fetch", "rejected"}};

// Whether the stream's codec words suggest a Chromecast cannot decode it.
enum class CastCodecRisk { none, video, audio };
inline constexpr EnumNames<CastCodecRisk, 3> kCastCodecRiskNames{"CastCodecRisk", {"none", "video", "audio"}};

// A receiver the user can pick; equal when protocol and id are.
struct CastTarget {
    CastProtocol protocol = CastProtocol::chromecast;
    QString id;
    QString name;

    friend bool operator==(const CastTarget &a, const CastTarget &b) {
        return a.protocol == b.protocol && a.id == b.id;
    }
};

} // namespace kivo
