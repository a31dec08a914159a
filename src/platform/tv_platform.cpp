/*
 * Finds out once whether the device is a TV and keeps the answers in one static state that the
 * getters read. A smart-TV host settles it without asking; otherwise three channel calls fill the
 * state, and one failure discards all three answers. A stored isAndroidTv marks the probe as done.
 * The shell override sits in the same state but is independent of the probe.
 */
#include "platform/tv_platform.h"

#include "platform/kivo_host.h"

namespace kivo {

namespace {

struct ProbeState {
    std::optional<bool> shellOverride;
    std::optional<bool> isAndroidTv;
    std::optional<bool> isEmulator;
    std::optional<int> memoryClassMb;
};

ProbeState &probe() {
    static ProbeState s;
    return s;
}

bool asBool(const QVariant &value) {
    return value.isValid() && !value.isNull() && value.toBool();
}

} // namespace

QCoro::Task<QVariant> NoNativeTvPlatformChannel::invoke(QString method) {
    // Thrown inside a coroutine, the error is kept in the task and appears when the caller awaits
    // it; the co_return below is what makes this function a coroutine.
    throw PlatformChannelError("No implementation found for method " + method.toStdString() + " on channel " +
                               TvPlatformChannel::kName.toStdString());
    co_return QVariant();
}

QCoro::Task<bool> TvPlatform::ensureInitialized() {
    // Awaiting here keeps the channel in this coroutine's frame until the probe has ended;
    // returning the inner task would leave it with a dangling reference.
    NoNativeTvPlatformChannel channel;
    co_return co_await ensureInitialized(channel);
}

QCoro::Task<bool> TvPlatform::ensureInitialized(TvPlatformChannel &channel) {
    auto &s = probe();
    if (s.isAndroidTv)
        co_return *s.isAndroidTv;
    if (KivoHost::isSmartTvOs()) {
        s.isAndroidTv = true;
        s.isEmulator = false;
        co_return true;
    }
    // The three calls start together; every one is awaited before a failure
    // is counted, so none is left running.
    QCoro::Task<QVariant> tvCall = channel.invoke(QStringLiteral("isAndroidTv"));
    QCoro::Task<QVariant> emulatorCall = channel.invoke(QStringLiteral("isEmulator"));
    QCoro::Task<QVariant> memoryCall = channel.invoke(QStringLiteral("memoryClassMb"));
    bool failed = false;
    QVariant tv, emulator, memory;
    try {
        tv = co_await std::move(tvCall);
    } catch (...) {
        failed = true;
    }
    try {
        emulator = co_await std::move(emulatorCall);
    } catch (...) {
        failed = true;
    }
    try {
        memory = co_await std::move(memoryCall);
    } catch (...) {
        failed = true;
    }
    if (s.isAndroidTv) // another probe finished meanwhile
        co_return *s.isAndroidTv;
    if (failed) {
        s.isAndroidTv = false;
        s.isEmulator = false;
        s.memoryClassMb.reset();
        co_return false;
    }
    s.isAndroidTv = asBool(tv);
    s.isEmulator = asBool(emulator);
    bool ok = false;
    // Only a positive number counts: 256 is stored, while null, 0 or text that is no number leaves
    // no memory class.
    const int mb = memory.isNull() ? 0 : memory.toInt(&ok);
    if (ok && mb > 0)
        s.memoryClassMb = mb;
    else
        s.memoryClassMb.reset();
    co_return *s.isAndroidTv;
}

bool TvPlatform::isTvShell() {
    const auto &s = probe();
    // An override of false wins even when the probe found a TV.
    if (s.shellOverride)
        return *s.shellOverride;
    if (s.isAndroidTv)
        return *s.isAndroidTv;
    return KivoHost::isSmartTvOs();
}

std::optional<bool> TvPlatform::shellOverride() {
    return probe().shellOverride;
}

void TvPlatform::setShellOverride(std::optional<bool> value) {
    probe().shellOverride = value;
}

std::optional<bool> TvPlatform::isAndroidTv() {
    return probe().isAndroidTv;
}

std::optional<bool> TvPlatform::isEmulator() {
    return probe().isEmulator;
}

std::optional<int> TvPlatform::memoryClassMb() {
    return probe().memoryClassMb;
}

// The override is carried over; the next ensureInitialized probes again.
void TvPlatform::resetForTesting() {
    const std::optional<bool> keep = probe().shellOverride;
    probe() = ProbeState{};
    probe().shellOverride = keep;
}

} // namespace kivo
