/*
 * Answers every call with PipChannelUnavailable, which reaches the caller when it awaits the task.
 */
#include "services/pip/pip_channel.h"

namespace kivo {

QCoro::Task<QVariant> NullPipChannel::invoke(QString method, QVariantMap) {
    throw PipChannelUnavailable(("no native handler for " + kName + u' ' + method).toStdString());
    // Makes invoke() a coroutine, so the throw above surfaces at co_await, not at the call.
    co_return QVariant();
}

} // namespace kivo
