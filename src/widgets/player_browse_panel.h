#pragma once

#include "models/epg_program.h"
#include "models/media_details.h"
#include "models/media_item.h"
#include "models/player_peer_channels.h"

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class AppScaffoldMessenger;
class DownloadStatusButtonModel;
class ItemActions;
class LibraryProvider;
class PlaybackProvider;
class Texts;

// The rows of one list of the browse panel, each a map of role names to values.
class BrowsePanelRows : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    explicit BrowsePanelRows(QStringList roles, QObject *parent = nullptr);
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(m_rows.size()); }
    // Rows that kept their place change in place; the rest are inserted or removed.
    void assign(QList<QVariantMap> rows);

signals:
    void countChanged();

private:
    QStringList m_roles;
    QList<QVariantMap> m_rows;
};

// The side panel of the full-screen player: what belongs to the session's
// item and where to go next without leaving the player. A live channel or a
// catch-up programme gets the live body: the channel, its programme, live
// actions, other channels and the channel's guide. A local file gets its
// title, origin and technical lines; any other item its details, My List,
// download and episodes actions and more titles like it. Nothing is loaded
// or rebuilt while the panel is hidden (collapsed or cinema mode).
class PlayerBrowsePanel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject *playback READ playbackObject WRITE setPlaybackObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *texts READ textsObject WRITE setTextsObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *messenger READ messengerObject WRITE setMessengerObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *actions READ actionsObject WRITE setActionsObject NOTIFY wiringChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
    // "" (no item), "live", "vod" or "local".
    Q_PROPERTY(QString body READ body NOTIFY bodyChanged)
    Q_PROPERTY(bool descriptionExpanded READ descriptionExpanded NOTIFY bodyChanged)
    Q_PROPERTY(QString channelTitle READ channelTitle NOTIFY bodyChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY bodyChanged)
    Q_PROPERTY(QString programmeTitle READ programmeTitle NOTIFY bodyChanged)
    Q_PROPERTY(QString programmeLine READ programmeLine NOTIFY bodyChanged)
    Q_PROPERTY(QString description READ description NOTIFY bodyChanged)
    Q_PROPERTY(bool canStartOver READ canStartOver NOTIFY bodyChanged)
    Q_PROPERTY(bool canJumpToLive READ canJumpToLive NOTIFY bodyChanged)
    Q_PROPERTY(bool favorite READ favorite NOTIFY bodyChanged)
    // 0: channels, 1: guide.
    Q_PROPERTY(int tab READ tab WRITE setTab NOTIFY bodyChanged)
    Q_PROPERTY(QString peerHeading READ peerHeading NOTIFY bodyChanged)
    Q_PROPERTY(QString guideEmptyText READ guideEmptyText NOTIFY bodyChanged)
    Q_PROPERTY(QObject *peers READ peersObject CONSTANT)
    Q_PROPERTY(QObject *guide READ guideObject CONSTANT)
    // The on-demand and local-file bodies.
    Q_PROPERTY(QString itemTitle READ itemTitle NOTIFY bodyChanged)
    Q_PROPERTY(QString itemSubtitle READ itemSubtitle NOTIFY bodyChanged)
    // Episode, year, genres, resolution and source; for a local file its
    // resolution and source.
    Q_PROPERTY(QString factsLine READ factsLine NOTIFY bodyChanged)
    Q_PROPERTY(QString itemDescription READ itemDescription NOTIFY bodyChanged)
    Q_PROPERTY(bool descriptionFoldable READ descriptionFoldable NOTIFY bodyChanged)
    Q_PROPERTY(bool inMyList READ inMyList NOTIFY bodyChanged)
    Q_PROPERTY(bool episodesShown READ episodesShown NOTIFY bodyChanged)
    Q_PROPERTY(QObject *downloadButton READ downloadButton NOTIFY downloadButtonChanged)
    Q_PROPERTY(QObject *suggestions READ suggestionsObject CONSTANT)

public:
    enum class Tab { channels, guide };
    // Where the panel loads from; by default the session's library.
    struct Loads {
        std::function<void(const MediaItem &)> fetchGuide;
        std::function<QCoro::Task<PlayerPeerChannels>(MediaItem)> peersAsync;
        std::function<void(const MediaItem &)> loadDetails;
        std::function<QCoro::Task<QList<MediaItem>>(MediaItem)> suggestionsAsync;
    };
    // How many titles "More like this" asks for.
    static constexpr int kSuggestionCount = 12;
    // A longer description folds behind "Show more".
    static constexpr qsizetype kDescriptionFold = 160;

    // Episode tag, year, the first three genres, resolution and source label,
    // blank parts dropped, joined with " · ".
    static QString factsLineFor(const MediaItem &item, const std::optional<MediaDetails> &details,
                                const QString &sourceLabel);

    explicit PlayerBrowsePanel(QObject *parent = nullptr);
    ~PlayerBrowsePanel() override;

    void setPlayback(PlaybackProvider *playback);
    void setTexts(Texts *texts);
    void setMessenger(AppScaffoldMessenger *messenger);
    void setLoads(Loads loads) { m_loads = std::move(loads); }
    void setActions(ItemActions *actions);

    bool shown() const { return m_shown; }
    QString body() const { return m_body; }
    bool descriptionExpanded() const { return m_descriptionExpanded; }
    QString channelTitle() const { return m_live.channelTitle; }
    QString subtitle() const { return m_live.subtitle; }
    QString programmeTitle() const { return m_live.programmeTitle; }
    QString programmeLine() const { return m_live.programmeLine; }
    QString description() const { return m_live.description; }
    bool canStartOver() const { return m_live.canStartOver; }
    bool canJumpToLive() const { return m_live.canJumpToLive; }
    bool favorite() const { return m_live.favorite; }
    int tab() const { return int(m_tab); }
    void setTab(int tab);
    QString peerHeading() const { return m_live.peerHeading; }
    QString guideEmptyText() const { return m_live.guideEmptyText; }
    BrowsePanelRows &peers() const { return *m_peers; }
    BrowsePanelRows &guide() const { return *m_guide; }
    // The programmes behind the guide tab's tiles, in order.
    const QList<EpgProgram> &guideProgrammes() const { return m_guideProgrammes; }
    // The peer channels of the channels tab, in order.
    const QList<MediaItem> &peerChannels() const { return m_peerList ? m_peerList->channels : m_noPeers; }
    QString itemTitle() const { return m_vod.title; }
    QString itemSubtitle() const { return m_vod.subtitle; }
    QString factsLine() const { return m_vod.facts; }
    QString itemDescription() const { return m_vod.description; }
    bool descriptionFoldable() const { return m_vod.description.size() > kDescriptionFold; }
    bool inMyList() const { return m_vod.inMyList; }
    bool episodesShown() const { return m_vod.episodes; }
    QObject *downloadButton() const;
    BrowsePanelRows &suggestions() const { return *m_suggestionRows; }
    // The titles behind "More like this", in order.
    const QList<MediaItem> &suggestionItems() const { return m_suggestions; }

    // Brings the panel to the session's current state (the session and the
    // library call it on their notifications).
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void close();
    Q_INVOKABLE void toggleDescription();
    Q_INVOKABLE void playPeer(int index);
    Q_INVOKABLE void playGuideRow(int index);
    Q_INVOKABLE void startOver();
    Q_INVOKABLE void jumpToLive();
    Q_INVOKABLE void toggleFavorite();
    Q_INVOKABLE void toggleWatchlist();
    Q_INVOKABLE void openEpisodes();
    Q_INVOKABLE void playSuggestion(int index);

    QCoro::Task<> playChannel(MediaItem channel);
    QCoro::Task<> playProgramme(MediaItem channel, EpgProgram programme);
    // A series opens its page; anything else plays in the session.
    void playVod(const MediaItem &item);

signals:
    void wiringChanged();
    void shownChanged();
    void bodyChanged();
    void downloadButtonChanged();
    // The screen opens "/series" for `series` (a MediaItem), first leaving
    // the player when `leavePlayer`.
    void seriesRequested(const QVariant &series, bool leavePlayer);

private:
    struct LiveBody {
        QString channelTitle;
        QString subtitle;
        QString programmeTitle;
        QString programmeLine;
        QString description;
        bool canStartOver = false;
        bool canJumpToLive = false;
        bool favorite = false;
        QString peerHeading;
        QString guideEmptyText;
        bool operator==(const LiveBody &) const = default;
    };
    struct VodBody {
        QString title;
        QString subtitle;
        QString facts;
        QString description;
        bool inMyList = false;
        bool episodes = false;
        bool operator==(const VodBody &) const = default;
    };

    QObject *playbackObject() const;
    void setPlaybackObject(QObject *playback);
    QObject *textsObject() const;
    void setTextsObject(QObject *texts);
    QObject *messengerObject() const;
    void setMessengerObject(QObject *messenger);
    QObject *peersObject() const { return m_peers; }
    QObject *guideObject() const { return m_guide; }
    QObject *actionsObject() const;
    void setActionsObject(QObject *actions);
    QObject *suggestionsObject() const { return m_suggestionRows; }
    void warmVod(const MediaItem &item, bool local);
    QCoro::Task<> refineSuggestions(MediaItem item, QString id);
    void buildVod(const MediaItem &item, bool local);
    void rebuildDownloadButton(const MediaItem &item);
    LibraryProvider *library() const;
    std::optional<MediaItem> liveChannel() const;
    void warm(const MediaItem &channel);
    void ensurePeersLoaded(const MediaItem &channel);
    QCoro::Task<> refinePeers(MediaItem channel, QString id);
    void buildLive(const MediaItem &item, const MediaItem &channel);
    void showSnack(const QString &text);
    bool sameStream(const MediaItem &a) const;
    void reconnect();

    QPointer<PlaybackProvider> m_playback;
    QPointer<Texts> m_texts;
    QPointer<AppScaffoldMessenger> m_messenger;
    QPointer<ItemActions> m_actions;
    QList<QMetaObject::Connection> m_connections;
    Loads m_loads;
    bool m_shown = false;
    QString m_body;
    bool m_descriptionExpanded = false;
    Tab m_tab = Tab::channels;
    LiveBody m_live;
    std::optional<QString> m_warmedChannelId;
    std::optional<QString> m_peersChannelId;
    std::optional<PlayerPeerChannels> m_peerList;
    QList<MediaItem> m_noPeers;
    QList<EpgProgram> m_guideProgrammes;
    // Guide rows: a heading (no programme) or a tile (its programme's index).
    QList<int> m_guideRowProgramme;
    std::optional<MediaItem> m_channel;
    // What the body was last built for.
    std::optional<QString> m_builtFor;
    BrowsePanelRows *m_peers;
    BrowsePanelRows *m_guide;
    // The on-demand side: what was last loaded, and for which items.
    VodBody m_vod;
    std::optional<QString> m_detailsId;
    std::optional<QString> m_suggestionsId;
    QList<MediaItem> m_suggestions;
    int m_suggestionsGeneration = 0;
    std::optional<MediaItem> m_vodItem;
    BrowsePanelRows *m_suggestionRows;
    std::unique_ptr<DownloadStatusButtonModel> m_downloadButton;
    std::optional<QString> m_downloadFor;
};

} // namespace kivo
