/*
 * Finds or adds the audio-only tag in a tag list; adding runs the finder first, so a marked list
 * comes back unchanged.
 */
#include "models/media_hints.h"

namespace kivo {

bool mediaTagsIndicateAudioOnly(const QStringList &tags) {
    for (const QString &tag : tags) {
        if (QStringView(tag).trimmed().compare(kAudioOnlyTag, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QStringList withAudioOnlyTag(QStringList tags) {
    if (!mediaTagsIndicateAudioOnly(tags))
        tags.append(QString(kAudioOnlyTag));
    return tags;
}

} // namespace kivo
