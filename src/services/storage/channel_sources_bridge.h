#pragma once

#include "core/date_time.h"
#include "models/iptv_source.h"

#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

// A profile's source list as a sibling counterpart holds it.
struct ChannelSourcesSnapshot {
    QString profileId;
    QList<IptvSource> sources;
    std::optional<DateTime> updatedAt;
};

// Process-wide hook for exchanging a profile's source list with a sibling
// counterpart. No desktop system has one: publish does nothing and
// pullSibling gives nothing.
class ChannelSourcesBridge {
public:
    static ChannelSourcesBridge &instance();

    bool isSupported() const { return false; }
    void publish(const QString &profileId) { Q_UNUSED(profileId); }
    QCoro::Task<std::optional<ChannelSourcesSnapshot>> pullSibling();

private:
    ChannelSourcesBridge() = default;
};

} // namespace kivo
