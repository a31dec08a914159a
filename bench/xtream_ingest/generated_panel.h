#pragma once

#include <QByteArray>
#include <QString>

namespace kivo::bench {

// The answers of a generated Xtream panel: login, the three category lists
// and the three dumps. A later generation drops the first tenth of each dump,
// adds as many new ids at the end and renames every twentieth entry, as a
// panel changes between two syncs.
struct GeneratedPanel {
    QByteArray login;
    QByteArray liveCategories;
    QByteArray vodCategories;
    QByteArray seriesCategories;
    QByteArray liveStreams;
    QByteArray vodStreams;
    QByteArray series;

    qint64 dumpBytes() const { return liveStreams.size() + vodStreams.size() + series.size(); }
    // The answer to a player_api.php action ("" is the login); empty when unknown.
    QByteArray answer(const QString &action) const;

    static GeneratedPanel make(int films, int shows, int channels, int generation);
};

} // namespace kivo::bench
