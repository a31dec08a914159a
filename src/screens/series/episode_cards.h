#pragma once

#include "l10n/app_localizations.h"
#include "models/episode_play_variant.h"
#include "models/series_info.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace kivo {

// What one episode card shows, decided from the episode and its state.
struct EpisodeCardInput {
    // The episode as last resolved.
    SeriesEpisode episode;
    QList<EpisodePlayVariant> variants;
    std::optional<EpisodePlayVariant> preferred;
    // The episode has an item to play or download.
    bool hasItem = false;
    bool needsResolve = false;
    // Being prepared for play, or resolving in the background.
    bool busy = false;
    double progress = 0;
    bool resumeTarget = false;
    bool upcoming = false;
    // The series' art, for an episode without an image.
    QString seriesArt;
    bool compact = false;
};

struct EpisodeCard {
    enum class VersionButton { none, resolve, quality, version };
    enum class Trailing { spinner, playIcon, download };

    QString id;
    std::optional<QString> title;
    QString meta;
    std::optional<QString> plot;
    QString imageUrl;
    bool compact = false;
    bool isResumeTarget = false;
    bool watched = false;
    bool inProgress = false;
    double progress = 0;
    bool highlight = false;
    bool busy = false;
    VersionButton versionButton = VersionButton::none;
    QString versionTip;
    Trailing trailing = Trailing::playIcon;

    bool operator==(const EpisodeCard &) const = default;
};

namespace EpisodeCards {

inline constexpr double kWatchedFrom = 0.95;
inline constexpr double kInProgressAbove = 0.02;

// 1 column below 560, 2 from 560, 3 from 900, 4 from 1200.
int columnsFor(double contentWidth);
// The title only repeats the number: the "Episode N" text, or "episode",
// "épisode", "ep" or "ep." with that number (leading zeros allowed).
bool titleRepeatsNumber(const QString &title, std::int64_t number, const QString &numberText);
// Whole minutes, 1 to 1440.
std::int64_t shortMinutes(std::chrono::microseconds duration);
bool isMediaServerTier(const EpisodePlayVariant &variant);
EpisodeCard build(const EpisodeCardInput &input, const AppLocalizations &t);

} // namespace EpisodeCards

// The cards of the visible episodes, in order; rows change in place when
// the same episodes come again.
class EpisodeCardModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        TitleRole,
        HasTitleRole,
        MetaRole,
        PlotRole,
        ImageUrlRole,
        CompactRole,
        ResumeTargetRole,
        WatchedRole,
        InProgressRole,
        ProgressRole,
        HighlightRole,
        BusyRole,
        VersionButtonRole,
        VersionTipRole,
        TrailingRole,
    };

    explicit EpisodeCardModel(QObject *parent = nullptr) : QAbstractListModel(parent) {}

    void setCards(std::vector<EpisodeCard> cards);
    const std::vector<EpisodeCard> &cards() const { return m_cards; }
    int count() const { return int(m_cards.size()); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    std::vector<EpisodeCard> m_cards;
};

} // namespace kivo
