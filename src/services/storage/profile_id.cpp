/*
 * Decides which strings may serve as profile ids, by exact comparison and without trimming or
 * changing case.
 */
#include "services/storage/profile_id.h"

#include "core/errors.h"

namespace kivo {

bool isValidProfileId(const QString &id) {
    if (id == kDefaultProfileId)
        return true;
    if (id.size() != 36)
        return false;
    for (int i = 0; i < id.size(); ++i) {
        const QChar c = id.at(i);
        // Hyphen positions of the 8-4-4-4-12 form: 32 digits and 4 hyphens make the 36 characters
        // required above.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != u'-')
                return false;
        } else if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) {
            return false;
        }
    }
    return true;
}

void requireValidProfileId(const QString &id) {
    if (!isValidProfileId(id))
        throw UserFacingError(QStringLiteral("Invalid profile id"));
}

} // namespace kivo
