#pragma once

#include "services/cast/cast_protocol.h"

#include <QList>
#include <QString>
#include <optional>

namespace kivo {

// The load attempts for a stream, in order.
QList<CastLoadMode> castLoadLadder(const std::optional<QString> &transcodeUrl, const QString &url);
CastFailureKind classifyCastFailure(CastCodecRisk risk, const std::optional<QString> &lastReason,
                                    const QList<CastLoadMode> &acceptedModes);

} // namespace kivo
