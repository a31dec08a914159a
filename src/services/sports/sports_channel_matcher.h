#pragma once

#include "models/epg_program.h"
#include "models/media_item.h"
#include "models/sports_records.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

// The live channel most likely to carry a fixture, and its score (above 0).
struct SportsChannelMatch {
    MediaItem channel;
    double score = 0;
};

// Scores live channels against a football fixture from the channel's names
// and the programme on air on it. The sports refresh prepares the channels
// once (their normal forms and programmes) and matches every fixture against
// them off the UI thread.
class SportsChannelMatcher {
public:
    using OnAirLookup = std::function<std::optional<EpgProgram>(const MediaItem &)>;
    static constexpr double kMinScore = 2;

    // One place to look: its text, its normal form and the form's distinct
    // tokens of at least 3 characters.
    struct Place {
        QString text;
        QString norm;
        QStringList tokens;
    };
    // A live channel with what the score reads, worked out once.
    struct PreparedChannel {
        MediaItem channel;
        std::optional<QString> programTitle;
        // Title, channel name, group, programme title, description (those present).
        std::vector<Place> places;
        QString programNorm;
        QString namesNorm; // title, name and group joined
    };
    using PreparedChannels = std::shared_ptr<const std::vector<PreparedChannel>>;

    static std::optional<SportsChannelMatch> scoreChannel(const MediaItem &channel,
                                                          const SportsFixture &fixture,
                                                          const std::optional<EpgProgram> &program);
    // The first channel with the highest score of at least 2; live channels only.
    static std::optional<SportsChannelMatch>
    bestMatch(const QList<MediaItem> &channels, const SportsFixture &fixture, const OnAirLookup &onAir);

    static PreparedChannel prepareChannel(const MediaItem &channel, const std::optional<EpgProgram> &program);
    static std::optional<SportsChannelMatch> bestMatch(const std::vector<PreparedChannel> &channels,
                                                       const SportsFixture &fixture);
    // The live channels with their programmes on air (looked up on the UI
    // loop in slices of at most about 4 ms), prepared on a worker thread.
    static QCoro::Task<PreparedChannels> prepare(std::vector<MediaItem> channels, OnAirLookup onAir);
    // bestMatch of the fixture on a worker thread.
    static QCoro::Task<std::optional<SportsChannelMatch>> bestMatchOnWorker(PreparedChannels channels,
                                                                            SportsFixture fixture);

    // Quality noise removed, lower case, only a-z, 0-9 and single spaces.
    static QString norm(const QString &text);
    // The term occurs in the text as whole words.
    static bool hasTerm(QStringView text, QStringView term);
    // Shared tokens (3 characters or more) over the smaller token count.
    static double tokenOverlap(const QString &a, const QString &b);
};

} // namespace kivo
