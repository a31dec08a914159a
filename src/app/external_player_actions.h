#pragma once

#include "models/media_item.h"
#include "widgets/ui_context.h"

#include <QPointer>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class ExternalPlayer;

// "Open in external player": the given item (else the one playing) at the
// given address (else the item's, or the address playing now), with an
// Xtream account's credentials put back. Playback pauses first; a snack bar
// says what came of it.
QCoro::Task<> openCurrentInExternalPlayer(UiContext context, QPointer<ExternalPlayer> player,
                                          std::optional<MediaItem> item = std::nullopt,
                                          std::optional<QString> playUrl = std::nullopt);

} // namespace kivo
