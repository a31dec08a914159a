#pragma once

#include <QString>
#include <QVariant>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

namespace kivo {

// A call on a platform channel that failed: no native handler, or an error
// the native side reported.
class PlatformChannelError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The "kivo/tv_platform" channel: "isAndroidTv" (bool), "isEmulator" (bool)
// and "memoryClassMb" (integer), no arguments. A null answer is a missing
// value; a failure throws PlatformChannelError.
class TvPlatformChannel {
public:
    static inline const QString kName = QStringLiteral("kivo/tv_platform");

    virtual ~TvPlatformChannel() = default;
    virtual QCoro::Task<QVariant> invoke(QString method) = 0;
};

// The desktop side: no native handler answers, every call fails.
class NoNativeTvPlatformChannel : public TvPlatformChannel {
public:
    QCoro::Task<QVariant> invoke(QString method) override;
};

// What the device is, probed once per process, and whether the TV shell is
// shown.
class TvPlatform {
public:
    TvPlatform() = delete;

    // Probes once (later calls give the first answer); every failure counts as
    // no TV, no emulator and no memory class. Never throws.
    static QCoro::Task<bool> ensureInitialized();
    static QCoro::Task<bool> ensureInitialized(TvPlatformChannel &channel);

    // The TV layout's override, else the probe's answer, else whether the host
    // is a smart-TV system.
    static bool isTvShell();
    static std::optional<bool> shellOverride();
    static void setShellOverride(std::optional<bool> value);

    static std::optional<bool> isAndroidTv();
    static std::optional<bool> isEmulator();
    static std::optional<int> memoryClassMb();

    static void resetForTesting();
};

} // namespace kivo
