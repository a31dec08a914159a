#pragma once

#include "models/media_details.h"
#include "models/media_item.h"
#include "models/series_info.h"
#include "screens/series/episode_cards.h"
#include "screens/series/progressive_resolver.h"

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <cstdint>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class ItemActions;
class KivoRouter;
class LibraryProvider;
class Texts;
struct AppLocalizations;

// The rows of the version chooser of one episode.
class EpisodeVersionChoice : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the series page")
    Q_PROPERTY(QString title READ title CONSTANT)

public:
    struct Row {
        QString label;
        QString subtitle;
        bool current = false;
    };
    enum Role { LabelRole = Qt::UserRole + 1, SubtitleRole, CurrentRole };

    EpisodeVersionChoice(QString title, std::vector<Row> rows, QObject *parent = nullptr);
    static QUrl contentUrl();
    QString title() const { return m_title; }
    const std::vector<Row> &rows() const { return m_rows; }
    // Closes the chooser with the row's index.
    Q_INVOKABLE void pick(int row);
    void setCloser(std::function<void(const QVariant &)> closer) { m_closer = std::move(closer); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QString m_title;
    std::vector<Row> m_rows;
    std::function<void(const QVariant &)> m_closer;
};

// The page of "/series": loads the series' info (refreshing stale catalogue
// details, hydrating seasons without episodes), picks the season and the
// episode to resume, and builds the header texts and the episode cards.
// Plays an episode (its offline copy first, else the item the library makes
// playable) and offers its versions. The view lays out.
class SeriesDetailViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *library READ libraryObject WRITE setLibraryObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *router READ routerObject WRITE setRouterObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *texts READ textsObject WRITE setTextsObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *actions READ actionsObject WRITE setActionsObject NOTIFY wiringChanged)
    // The route's series item.
    Q_PROPERTY(QVariant item READ itemValue WRITE setItemValue NOTIFY wiringChanged)
    Q_PROPERTY(double viewWidth READ viewWidth WRITE setViewWidth NOTIFY layoutChanged)
    Q_PROPERTY(int columns READ columns NOTIFY layoutChanged)
    Q_PROPERTY(bool compact READ compact NOTIFY layoutChanged)

    // "loading" (no info yet), "page" or "error".
    Q_PROPERTY(QString phase READ phase NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString facts READ facts NOTIFY changed)
    Q_PROPERTY(QStringList genres READ genres NOTIFY changed)
    Q_PROPERTY(QString posterUrl READ posterUrl NOTIFY changed)
    Q_PROPERTY(QString backdropUrl READ backdropUrl NOTIFY changed)
    Q_PROPERTY(QString plot READ plot NOTIFY changed)
    // {name, character, imageUrl, initial} per member.
    Q_PROPERTY(QVariantList castMembers READ castMembers NOTIFY changed)
    // The series' title family, for the availability line, and the languages it weighs.
    Q_PROPERTY(QVariant familyLayout READ familyLayout NOTIFY changed)
    Q_PROPERTY(QStringList contentLanguages READ contentLanguages NOTIFY changed)
    Q_PROPERTY(QString primaryLabel READ primaryLabel NOTIFY changed)
    Q_PROPERTY(bool primaryEnabled READ primaryEnabled NOTIFY changed)
    Q_PROPERTY(bool inMyList READ inMyList NOTIFY changed)
    Q_PROPERTY(bool hasSeasons READ hasSeasons NOTIFY changed)
    Q_PROPERTY(bool hasDownloads READ hasDownloads NOTIFY changed)
    Q_PROPERTY(bool onlyDownloaded READ onlyDownloaded WRITE setOnlyDownloaded NOTIFY changed)
    // {number, name} of the visible seasons.
    Q_PROPERTY(QVariantList seasons READ seasons NOTIFY changed)
    Q_PROPERTY(QVariant selectedSeason READ selectedSeasonValue NOTIFY changed)
    // "loading", "empty" or "episodes".
    Q_PROPERTY(QString body READ body NOTIFY changed)
    Q_PROPERTY(QString countLine READ countLine NOTIFY changed)
    Q_PROPERTY(QObject *episodes READ episodesObject CONSTANT)
    Q_PROPERTY(QString scrollKey READ scrollKey NOTIFY wiringChanged)
    Q_PROPERTY(bool tvShell READ tvShell CONSTANT)
    // The page is on screen (not under another page).
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY layoutChanged)

public:
    explicit SeriesDetailViewModel(QObject *parent = nullptr);
    ~SeriesDetailViewModel() override;

    // ---- Rules of the page, on their own.
    // The genre text split at commas, slashes and bars, pieces trimmed.
    static QStringList genresFromInfo(const std::optional<QString> &text);
    // The first run of four digits.
    static std::optional<int> yearFromRelease(const std::optional<QString> &text);
    // "Resume" without numbers, else "Resume S01E03 · 43%".
    static QString resumeLabel(const AppLocalizations &t, const MediaItem &entry);
    // The first episode, season by season, matching the entry by id, stream
    // id or numbers.
    static std::optional<SeriesEpisode> episodeMatchingResume(const SeriesInfo &info, const MediaItem &entry);
    static bool infoHasEpisodes(const SeriesInfo &info);

    QObject *libraryObject() const;
    void setLibraryObject(QObject *library);
    QObject *routerObject() const;
    void setRouterObject(QObject *router);
    QObject *textsObject() const;
    void setTextsObject(QObject *texts);
    QObject *actionsObject() const;
    void setActionsObject(QObject *actions);
    QVariant itemValue() const { return m_itemValue; }
    void setItemValue(const QVariant &value);
    // The series as given, without a QML value.
    void setSeries(const MediaItem &series);
    double viewWidth() const { return m_viewWidth; }
    void setViewWidth(double width);
    int columns() const;
    bool compact() const { return columns() == 1; }

    QString phase() const;
    QString errorText() const { return m_error.value_or(QString()); }
    QString title() const { return m_title; }
    QString facts() const { return m_facts; }
    QStringList genres() const { return m_genres; }
    QString posterUrl() const { return m_posterUrl; }
    QString backdropUrl() const { return m_backdropUrl; }
    QString plot() const { return m_plot; }
    QVariantList castMembers() const { return m_cast; }
    QVariant familyLayout() const { return m_familyLayout; }
    QStringList contentLanguages() const { return m_contentLanguages; }
    QString primaryLabel() const { return m_primaryLabel; }
    bool primaryEnabled() const { return m_playTarget.has_value() || m_resumeEntry.has_value(); }
    bool inMyList() const { return m_inMyList; }
    bool hasSeasons() const { return m_info && !m_info->seasons.isEmpty(); }
    bool hasDownloads() const { return m_hasDownloads; }
    bool onlyDownloaded() const { return m_onlyDownloaded; }
    void setOnlyDownloaded(bool on);
    QVariantList seasons() const { return m_seasonChips; }
    QVariant selectedSeasonValue() const;
    std::optional<std::int64_t> chosenSeason() const { return m_chosenVisibleSeason; }
    QString body() const { return m_body; }
    QString countLine() const { return m_countLine; }
    QObject *episodesObject() { return &m_cards; }
    EpisodeCardModel &cards() { return m_cards; }
    QString scrollKey() const { return QStringLiteral("series-scroll-") + m_activeShell.id; }
    bool tvShell() const;
    bool shown() const { return m_shown; }
    void setShown(bool shown);
    const MediaItem &activeShell() const { return m_activeShell; }
    const std::optional<SeriesInfo> &info() const { return m_info; }
    bool hydrateAttempted() const { return m_hydrateAttempted; }
    bool loadingSeason() const { return m_loadingSeason; }

    // ---- Actions of the page.
    Q_INVOKABLE void retry();
    Q_INVOKABLE void leave();
    Q_INVOKABLE void playPrimary();
    Q_INVOKABLE void toggleMyList();
    Q_INVOKABLE void selectSeason(int number);
    Q_INVOKABLE void pullRefresh();
    // The Download button: the series download sheet.
    Q_INVOKABLE void downloadSeries();
    // A card's tap, version button and long press.
    Q_INVOKABLE void playCard(int row);
    Q_INVOKABLE void chooseCardVersion(int row);
    Q_INVOKABLE void openCardActions(int row);
    // A card was built: its episode may be queued for resolving.
    Q_INVOKABLE void cardBuilt(int row);
    // The card's download control, owned by this model.
    Q_INVOKABLE QObject *downloadButton(int row);

    // The tasks behind the actions, for tests to await.
    QCoro::Task<> playEpisode(SeriesEpisode episode, bool pickVersion = false);
    QCoro::Task<std::optional<EpisodePlayVariant>> pickEpisodeVariant(SeriesEpisode episode);
    QCoro::Task<> selectSeasonTask(std::int64_t number);
    QCoro::Task<> pullRefreshTask();
    const QList<SeriesEpisode> &visibleEpisodes() const { return m_visibleEpisodes; }
    const QSet<QString> &playPreparingIds() const { return m_playPreparingIds; }
    ProgressiveResolver *resolver() const { return m_resolver.data(); }

signals:
    void wiringChanged();
    void layoutChanged();
    void changed();
    // The first load of the info ended.
    void loadSettled();

private:
    void start();
    void reset();
    bool usable() const;
    bool isCatalogueShell() const;
    AppLocalizations texts() const;
    void rebuild();
    void rebuildIfStampMoved();
    QString libraryStamp() const;
    void replaceInfo(SeriesInfo info);
    void showMessage(const QString &text);
    void pushPlayer(const MediaItem &item);
    EpisodeCard cardFor(const SeriesEpisode &episode) const;
    std::optional<SeriesEpisode> episodeAt(int row) const;

    QCoro::Task<> loadInfo(int generation);
    QCoro::Task<bool> waitForInfo(int generation);
    QCoro::Task<> afterInitialSeriesLoad(int generation);
    QCoro::Task<> softRefreshSeries(int generation);
    QCoro::Task<> hydrateEpisodes(int generation);
    QCoro::Task<> enrichEpisodeArt(int generation, SeriesInfo info, std::optional<std::int64_t> season);
    QCoro::Task<> openActionsTask(SeriesEpisode episode);
    QCoro::Task<> enqueueDownload(SeriesEpisode episode);

    // The episode resolution of catalogue series (the resolver of the page).
    bool needsCatalogResolve(const SeriesEpisode &episode) const;
    bool shouldAutoResolve(const SeriesEpisode &episode) const;
    bool isResolving(const QString &episodeId) const;
    void enqueueEpisodePrefetch(const SeriesEpisode &episode);
    void cancelColdDelayForPlay();
    void scheduleProgressiveFill(const QList<SeriesEpisode> &episodes, std::int64_t seasonNumber);

    QPointer<LibraryProvider> m_library;
    QPointer<KivoRouter> m_router;
    QPointer<Texts> m_texts;
    QPointer<ItemActions> m_actions;
    QVariant m_itemValue;
    std::optional<MediaItem> m_routeItem;
    double m_viewWidth = 0;
    bool m_shown = true;
    int m_generation = 0;
    bool m_started = false;

    // Loading state.
    MediaItem m_activeShell;
    std::optional<SeriesInfo> m_info;
    bool m_loadPending = false;
    std::optional<QString> m_error;
    std::optional<std::int64_t> m_selectedSeason;
    bool m_loadingSeason = false;
    bool m_onlyDownloaded = false;
    bool m_hydrating = false;
    bool m_hydrateAttempted = false;
    QSet<QString> m_playPreparingIds;
    bool m_coldDelayCancelled = false;
    QString m_stamp;

    // Built at each rebuild.
    std::optional<MediaItem> m_resumeEntry;
    std::optional<SeriesEpisode> m_resumeEpisode;
    std::optional<SeriesEpisode> m_playTarget;
    std::optional<std::int64_t> m_chosenVisibleSeason;
    QList<SeriesEpisode> m_visibleEpisodes;
    QString m_title;
    QString m_facts;
    QStringList m_genres;
    QString m_posterUrl;
    QString m_backdropUrl;
    QString m_plot;
    QVariantList m_cast;
    QString m_primaryLabel;
    QVariant m_familyLayout;
    QStringList m_contentLanguages;
    bool m_inMyList = false;
    bool m_hasDownloads = false;
    QVariantList m_seasonChips;
    QString m_body;
    QString m_countLine;
    EpisodeCardModel m_cards;
    // Made with the page's series; none before it starts.
    QPointer<ProgressiveResolver> m_resolver;
    QHash<QString, QPointer<QObject>> m_downloadButtons;
};

} // namespace kivo
