#pragma once

// The playback types the player screens use, registered in the Kivo module.
#include "services/playback/video/mpv_video_item.h"

#include <QtQml/qqml.h>

namespace kivo {

struct MpvVideoItemForeign {
    Q_GADGET
    QML_FOREIGN(kivo::MpvVideoItem)
    QML_NAMED_ELEMENT(MpvVideoItem)
};

} // namespace kivo
