#pragma once

#include "core/clock.h"
#include "models/media_details.h"
#include "models/media_item.h"

#include <QList>
#include <QString>
#include <optional>

namespace kivo {

// Helpers every metadata match needs: title cleaning, year and anime guesses,
// the language to ask services for, and merges of details onto items and
// stored details. Pure; inputs are never changed.
struct MetadataMatch {
    // The title without a short capital provider prefix ("FR: ", "EN – "),
    // bracketed and parenthesised parts, release tags, dots and underscores.
    // May be empty.
    static QString cleanTitle(const QString &title);
    // The item's year, else the first whole-word year 1900..2099 of its
    // subtitle, then its title.
    static std::optional<int> guessYear(const MediaItem &item);
    static bool looksLikeAnime(const MediaItem &item);

    // The system's preferred locale as "de-DE", or "en" when it has no
    // country; deprecated codes replaced. Read afresh at every call.
    static QString languageTag();
    // The lower-case language code of the same locale.
    static QString languageCode();
    // The same for a given locale name ("pt_BR", "fr-CA", "iw") and UTC
    // offset: fr-CA away from the Americas counts as fr-FR.
    static QString languageTagFor(const QString &localeName, int utcOffsetSeconds);
    static QString languageCodeFor(const QString &localeName);

    // Local files never; media-server items when the setting allows.
    static bool shouldEnrich(bool enrichMediaServers, MediaOrigin origin);
    // Empty, or made only of directors and creators.
    static bool isThinCast(const QList<CastMember> &cast);

    // The item with the details' ids, texts, artwork, genres and a subtitle
    // of year and first two genres laid over it.
    static MediaItem mergeOntoItem(const MediaItem &item, const MediaDetails &details);
    // The primary details, completed from the fallback where they lack a value.
    static MediaDetails fillMissing(const MediaDetails &primary, const MediaDetails &fallback,
                                    const Clock &clock = Clock::system());
    // Fresh presentation over stored details; the stored item link, episode
    // position and season tree stay.
    static MediaDetails overlayPresentation(const MediaDetails &stored, const MediaDetails &fresh,
                                            const Clock &clock = Clock::system());
};

} // namespace kivo
