#pragma once

#include <QString>
#include <QVariant>
#include <functional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

namespace kivo {

// A failed call on a platform channel. `notImplemented` when the host has no
// native side for the channel.
class CastChannelError : public std::runtime_error {
public:
    explicit CastChannelError(const QString &message, bool notImplemented = false)
        : std::runtime_error(message.toStdString()), m_message(message), m_notImplemented(notImplemented) {}
    const QString &message() const noexcept { return m_message; }
    bool notImplemented() const noexcept { return m_notImplemented; }

private:
    QString m_message;
    bool m_notImplemented;
};

// A method channel to native code: calls carry codec values (QVariantMap with
// text keys, QVariantList, text, integers, reals, truth values, none).
class CastChannel {
public:
    // Answers a call from the native side with a value, or throws
    // CastChannelError for an error answer.
    using Handler = std::function<QVariant(const QString &method, const QVariant &argument)>;

    virtual ~CastChannel() = default;
    // The answer of the native side; throws CastChannelError.
    virtual QCoro::Task<QVariant> invoke(QString method, QVariant argument = {}) = 0;
    // Installs the handler of calls from the native side; an empty one removes it.
    virtual void setHandler(Handler handler) = 0;
};

// The channel of a host without a native side: every call fails as not implemented.
class NullCastChannel final : public CastChannel {
public:
    explicit NullCastChannel(QString name) : m_name(std::move(name)) {}
    QCoro::Task<QVariant> invoke(QString method, QVariant argument = {}) override;
    void setHandler(Handler) override {}

private:
    QString m_name;
};

// Keeps the host's reception of multicast packets open between acquire and
// release. Both may throw; callers ignore the failures.
class MulticastLock {
public:
    virtual ~MulticastLock() = default;
    virtual QCoro::Task<> acquire() = 0;
    virtual QCoro::Task<> release() = 0;
};

// A host that needs no lock (and has no native side for one): both fail as not implemented.
class NullMulticastLock final : public MulticastLock {
public:
    QCoro::Task<> acquire() override;
    QCoro::Task<> release() override;
};

} // namespace kivo
