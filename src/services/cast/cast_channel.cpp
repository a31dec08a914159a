/*
 * Gives hosts without native code a channel and a lock whose invoke, acquire and release fail as
 * not implemented.
 */
#include "services/cast/cast_channel.h"

namespace kivo {

QCoro::Task<QVariant> NullCastChannel::invoke(QString method, QVariant) {
    throw CastChannelError(QStringLiteral("No implementation found for method %1 on channel %2").arg(method, m_name),
                           true);
    // Not reached: the co_return makes this a coroutine, so the error is kept in the task until it
    // is awaited.
    co_return QVariant();
}

QCoro::Task<> NullMulticastLock::acquire() {
    throw CastChannelError(QStringLiteral("No implementation found for method acquire on channel kivo/lan_multicast"),
                           true);
    co_return;
}

QCoro::Task<> NullMulticastLock::release() {
    throw CastChannelError(QStringLiteral("No implementation found for method release on channel kivo/lan_multicast"),
                           true);
    co_return;
}

} // namespace kivo
