#pragma once

#include <QString>
#include <QStringView>
#include <optional>

namespace kivo {

// True when the address's path ends in an audio file extension, or its host names a radio.
bool looksLikeAudioOnlyUrl(QStringView url);
// True for a group of radio or music channels ("Radio", "Audio only", "Music").
bool looksLikeRadioGroup(const std::optional<QString> &group);

} // namespace kivo
