#pragma once

#include "core/clock.h"
#include "l10n/app_localizations.h"
#include "models/media_item.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class ItemActions;
class KivoRouter;
class LibraryProvider;
class Texts;
struct IptvSource;

enum class SearchKind { all, live, vod, series, epg };

// What the search page's status line and empty text depend on.
struct SearchTextInputs {
    bool blank = true;
    // Hits of the chosen kind.
    qint64 count = 0;
    QStringList syncing;
    // Remote sources still asked.
    QStringList pending;
    bool searching = false;
    bool remotePending = false;
    bool prefetching = false;
    // A kind other than all is chosen.
    bool narrowedKind = false;
    bool mergedEmpty = true;
    bool vodCacheEmpty = false;
    bool hasSources = false;
};
// The grey line under the field.
QString searchStatusLine(const AppLocalizations &t, const SearchTextInputs &in);
// The centred text when the chosen kind has no hits.
QString searchEmptyMessage(const AppLocalizations &t, const SearchTextInputs &in);

// The search page: one query over the local library and, from three
// characters on, the sources that search on their servers; both merged into
// one list narrowed by kind and source, with a status line, counts, the
// texts of an empty list, and where each hit opens. Runs start 280 ms after
// the last change; a newer run drops what an older one brings. The rows are
// the hits of the chosen kind.
class SearchViewModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *library READ libraryObject WRITE setLibraryObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *router READ routerObject WRITE setRouterObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *texts READ textsObject WRITE setTextsObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *actions READ actionsObject WRITE setActionsObject NOTIFY wiringChanged)
    Q_PROPERTY(QString query READ query NOTIFY queryChanged)
    // "all", "live", "vod", "series" or "epg".
    Q_PROPERTY(QString kind READ kindName NOTIFY stateChanged)
    // A source id, "__local__", or "" for all sources.
    Q_PROPERTY(QString sourceKey READ sourceKeyText NOTIFY stateChanged)
    Q_PROPERTY(QVariantList kindOptions READ kindOptions NOTIFY stateChanged)
    Q_PROPERTY(QVariantList sourceOptions READ sourceOptions NOTIFY stateChanged)
    // The grey line under the field.
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY stateChanged)
    // "idle" (blank query), "empty" (no hits of the kind) or "list".
    Q_PROPERTY(QString body READ body NOTIFY stateChanged)
    // The centred text of the idle and empty bodies.
    Q_PROPERTY(QString bodyText READ bodyText NOTIFY stateChanged)
    Q_PROPERTY(bool searching READ searching NOTIFY stateChanged)
    Q_PROPERTY(bool remotePending READ remotePending NOTIFY stateChanged)
    Q_PROPERTY(bool tvShell READ tvShell CONSTANT)
    // The phone-typing button (hidden until the phone remote offers it).
    Q_PROPERTY(bool phoneEntryAvailable READ phoneEntryAvailable CONSTANT)
    Q_PROPERTY(double pageLeft READ pageLeft CONSTANT)
    Q_PROPERTY(double pageTop READ pageTop CONSTANT)
    Q_PROPERTY(double pageRight READ pageRight CONSTANT)
    Q_PROPERTY(double pageBottom READ pageBottom CONSTANT)

public:
    static constexpr std::int64_t kDebounceMs = 280;
    static constexpr std::int64_t kRefreshMs = 450;
    static constexpr std::int64_t kRefreshPrefetchingMs = 1200;
    static constexpr int kRemoteMinChars = 3;
    static constexpr int kLocalLimit = 60;
    static constexpr int kMergedLimit = 80;
    static constexpr int kDotsShown = 4;
    static inline const QString kLocalKey = QStringLiteral("__local__");

    enum Role {
        TitleRole = Qt::UserRole + 1,
        SubtitleRole,
        ArtUrlRole,
        BadgeRole,
        BadgeLetterRole,
        DotsRole,
        DotsMoreRole,
        DotsTipRole,
        ItemIdRole
    };

    explicit SearchViewModel(QObject *parent = nullptr);
    ~SearchViewModel() override;

    QObject *libraryObject() const;
    void setLibraryObject(QObject *library);
    QObject *routerObject() const;
    void setRouterObject(QObject *router);
    QObject *textsObject() const;
    void setTextsObject(QObject *texts);
    QObject *actionsObject() const;
    void setActionsObject(QObject *actions);

    QString query() const { return m_query; }
    SearchKind kind() const { return m_kind; }
    QString kindName() const;
    std::optional<QString> sourceKey() const { return m_sourceKey; }
    QString sourceKeyText() const { return m_sourceKey.value_or(QString()); }
    QVariantList kindOptions() const;
    QVariantList sourceOptions() const;
    QString statusLine() const;
    QString body() const;
    QString bodyText() const;
    // The text of an empty list of the chosen kind.
    QString emptyMessage() const;
    bool searching() const { return m_searching; }
    bool remotePending() const { return m_remotePending; }
    bool tvShell() const;
    bool phoneEntryAvailable() const;
    double pageLeft() const { return 16; }
    double pageTop() const { return 8; }
    double pageRight() const { return 16; }
    double pageBottom() const { return 88; }

    const std::vector<MediaItem> &localHits() const { return m_localHits; }
    const std::vector<MediaItem> &remoteHits() const { return m_remoteHits; }
    const std::vector<MediaItem> &merged() const { return m_merged; }
    // The merged hits of the chosen kind.
    std::vector<MediaItem> results() const;
    // all, live, vod, series, epg.
    std::array<int, 5> kindCounts() const;
    int generation() const { return m_generation; }
    // Runs started and local refreshes started.
    int runsStarted() const { return m_runs; }
    int runsEnded() const { return m_runsEnded; }
    int refreshesStarted() const { return m_refreshes; }
    SearchTextInputs textInputs() const;

    static bool isEpg(const MediaItem &hit);
    static std::vector<MediaItem> hitsOf(SearchKind kind, const std::vector<MediaItem> &hits);
    static bool sourceSupportsRemoteSearch(const IptvSource &source);
    bool expectsRemoteSearch(const std::optional<QString> &sourceKey) const;
    QStringList pendingRemoteSourceLabels() const;
    QStringList syncingSourceLabels() const;
    // The colour of a source dot: the source's own, else one of the palette by the id.
    std::uint32_t sourceDotColor(const QString &sourceId) const;

    // The field's text changed (also after a source choice and guide changes).
    Q_INVOKABLE void setQuery(const QString &text);
    // The field's clear button: every hit and any run in flight dropped.
    Q_INVOKABLE void clear();
    Q_INVOKABLE void chooseKind(const QString &kind);
    Q_INVOKABLE void chooseSource(const QString &sourceKey);
    // Opens the hit of a row: a series page, a guide programme, the player or the title page.
    Q_INVOKABLE void open(int row);
    void openHit(const MediaItem &hit);
    Q_INVOKABLE void showActions(int row);
    Q_INVOKABLE void showActionsAt(int row, QPointF anchor, QSizeF screen);
    Q_INVOKABLE void leave();

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void wiringChanged();
    void queryChanged();
    void stateChanged();

private:
    struct Row {
        MediaItem hit;
        MediaItem chosen;
        QString title;
        QString subtitle;
        QString artUrl;
        QString badge;
        QVariantList dots;
        int dotsMore = 0;
        QString dotsTip;
        bool operator==(const Row &other) const;
    };
    bool usable() const;
    void runSearch();
    QCoro::Task<> runSearchTask();
    QCoro::Task<> refreshLocalOnly();
    QCoro::Task<> openEpgHit(MediaItem hit);
    void recomputeMerged();
    void clearHits();
    void onLibraryChanged();
    void maybeResearchAfterVod(int revision);
    void maybeResearchAfterEpg(int revision);
    void maybeRemergeAfterGrouping(std::int64_t revision);
    void rebuildRows();
    Row rowFor(const MediaItem &hit) const;
    std::uint64_t watchHash() const;
    QString trimmed() const { return m_query.trimmed(); }

    QPointer<LibraryProvider> m_library;
    QPointer<KivoRouter> m_router;
    QPointer<Texts> m_texts;
    QPointer<ItemActions> m_actions;

    QString m_query;
    std::optional<QString> m_sourceKey;
    SearchKind m_kind = SearchKind::all;
    std::vector<MediaItem> m_localHits;
    std::vector<MediaItem> m_remoteHits;
    std::vector<MediaItem> m_merged;
    QHash<QString, QList<MediaItem>> m_familyIndex;
    bool m_searching = false;
    bool m_remotePending = false;
    // The query's debounce, and the local refresh after catalogue changes.
    Clock::Timer m_debounce;
    Clock::Timer m_refresh;
    int m_generation = 0;
    int m_runs = 0;
    int m_runsEnded = 0;
    int m_refreshes = 0;
    std::int64_t m_seenGrouping = -1;
    int m_seenGuide = -1;
    int m_seenVod = -1;
    std::uint64_t m_watched = 0;
    std::vector<Row> m_rows;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kivo
