#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <stdexcept>

namespace kivo {

// No native side answers on the channel (no handler registered), or the
// platform refused the call. Callers fail soft on it.
class PipChannelUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The platform channel "kivo/pip" to native picture-in-picture code outside
// the program: method calls with a map of arguments one way, and calls from
// the native side ("onPipChanged", "onPipAction") the other.
class PipChannel {
public:
    static inline const QString kName = QStringLiteral("kivo/pip");
    using IncomingHandler = std::function<void(const QString &method, const QVariant &argument)>;

    virtual ~PipChannel() = default;
    // The native answer; throws PipChannelUnavailable when nobody answers.
    virtual QCoro::Task<QVariant> invoke(QString method, QVariantMap arguments) = 0;
    // Null removes the handler.
    virtual void setIncomingHandler(IncomingHandler handler) = 0;
};

// The channel of a build without native picture-in-picture code: every call
// finds no handler, and nothing ever calls in.
class NullPipChannel final : public PipChannel {
public:
    QCoro::Task<QVariant> invoke(QString method, QVariantMap arguments) override;
    void setIncomingHandler(IncomingHandler) override {}
};

} // namespace kivo
