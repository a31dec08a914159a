/*
 * Supplies the single process-wide bridge, whose pull completes at once with an empty result.
 */
#include "services/storage/channel_sources_bridge.h"

namespace kivo {

ChannelSourcesBridge &ChannelSourcesBridge::instance() {
    static ChannelSourcesBridge bridge;
    return bridge;
}

QCoro::Task<std::optional<ChannelSourcesSnapshot>> ChannelSourcesBridge::pullSibling() {
    co_return std::nullopt;
}

} // namespace kivo
