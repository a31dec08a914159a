#pragma once

#include "models/media_details.h"
#include "models/media_item.h"
#include "widgets/ui_context.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class DownloadStatusButtonModel;
class ItemActions;
class KivoRouter;
class LibraryProvider;
class Texts;

// Where a trailer address goes: out to the system (http and https), into
// the app's player (the other network schemes a remote list may name), or
// nowhere.
enum class TrailerRoute { external, player, refused };
TrailerRoute trailerRouteFor(const QString &address);

// The page of one film or other on-demand title: the version the library
// would play, details asked for with the richest variant, artwork and the
// version list kept steady while the family fills in, and the actions
// (play, My List, trailer, download, metadata match, collection).
class TitleDetailViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *library READ libraryObject WRITE setLibraryObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *router READ routerObject WRITE setRouterObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *texts READ textsObject WRITE setTextsObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *actions READ actionsObject WRITE setActionsObject NOTIFY wiringChanged)
    // The route's extra: a MediaItem in its route form.
    Q_PROPERTY(QVariant item READ itemValue WRITE setItemValue NOTIFY itemChanged)
    Q_PROPERTY(QString itemId READ itemId NOTIFY itemChanged)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString metaLine READ metaLine NOTIFY changed)
    Q_PROPERTY(QStringList genres READ genres NOTIFY changed)
    Q_PROPERTY(QString overview READ overview NOTIFY changed)
    Q_PROPERTY(QString posterUrl READ posterUrl NOTIFY changed)
    Q_PROPERTY(QString backdropUrl READ backdropUrl NOTIFY changed)
    // Rows of {name, character, portrait, initial}.
    Q_PROPERTY(QVariantList cast READ cast NOTIFY changed)
    Q_PROPERTY(QString collectionName READ collectionName NOTIFY changed)
    Q_PROPERTY(bool trailerShown READ trailerShown NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool inWatchlist READ inWatchlist NOTIFY changed)
    Q_PROPERTY(bool series READ series NOTIFY changed)
    Q_PROPERTY(bool matchAvailable READ matchAvailable NOTIFY changed)
    Q_PROPERTY(bool matching READ matching NOTIFY changed)
    Q_PROPERTY(QVariant familyLayout READ familyLayout NOTIFY changed)
    Q_PROPERTY(QStringList languageCodes READ languageCodes NOTIFY changed)
    Q_PROPERTY(int variantCount READ variantCount NOTIFY changed)
    Q_PROPERTY(QObject *downloadButton READ downloadButton NOTIFY downloadButtonChanged)
    Q_PROPERTY(bool tvShell READ tvShell CONSTANT)

public:
    static constexpr int kMaxGenres = 6;

    explicit TitleDetailViewModel(QObject *parent = nullptr);
    ~TitleDetailViewModel() override;

    // 8 for a TMDB id, 4 for a backdrop, 2 for a plot, 1 for artwork and 1
    // for a custom catalogue's title.
    static int detailsRichness(const MediaItem &item);
    // The item to ask details for: the richest of the item and its variants;
    // ties keep the earlier one, the item first.
    static MediaItem detailsSeed(const MediaItem &item, const std::vector<MediaItem> &variants);
    // The version list to lay out: a list that shrank to one entry while the
    // family is rebuilt keeps the fuller one (the entry replacing its
    // namesake); an empty list keeps it too.
    static std::vector<MediaItem> stableVariants(const std::vector<MediaItem> &list,
                                                 std::vector<MediaItem> &kept);
    static QString stickyArt(const std::optional<QString> &preferred, const std::optional<QString> &fallback,
                             const QString &previous);
    // "45m", "1h 0m", "2h 5m".
    static QString formatDuration(std::chrono::milliseconds duration);
    // Year, content rating, "★ 7.0", running time, studio and, for a family
    // from one source, the source label; joined with " · ".
    struct MetaParts {
        std::optional<std::int64_t> year;
        std::optional<QString> contentRating;
        std::optional<double> rating;
        std::optional<std::chrono::milliseconds> duration;
        std::optional<QString> studio;
        std::optional<QString> sourceLabel;
        bool manySources = false;
    };
    static QString metaLineFor(const MetaParts &parts);
    // The trailer's address: the details' trailer (or the YouTube page of
    // its key), else the item's.
    static QString trailerAddress(const std::optional<MediaDetails> &details, const MediaItem &chosen);
    static MediaItem trailerItem(const std::optional<MediaDetails> &details, const MediaItem &chosen,
                                 const QString &address, const QString &title);

    // Opens an address outside the app; the app's URL opener unless set.
    using UrlOpenFn = std::function<bool(const QUrl &)>;
    static void setDefaultUrlOpener(UrlOpenFn open);
    void setUrlOpener(UrlOpenFn open) { m_openUrl = std::move(open); }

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
    void setRouteItem(const MediaItem &item);

    QString itemId() const { return m_route ? m_route->id : QString(); }
    // The library's copy of the route item, else the route item.
    MediaItem shownItem() const;
    // The version the library would play.
    MediaItem chosen() const;
    const std::optional<MediaDetails> &details() const { return m_details; }
    const std::vector<MediaItem> &variants() const { return m_variants; }

    QString title() const;
    QString metaLine() const;
    QStringList genres() const;
    QString overview() const;
    QString posterUrl() const { return m_posterUrl; }
    QString backdropUrl() const { return m_backdropUrl; }
    QVariantList cast() const;
    QString collectionName() const;
    bool trailerShown() const { return m_trailerSeen; }
    bool loading() const { return m_pending && !m_details; }
    bool inWatchlist() const;
    bool series() const;
    bool matchAvailable() const;
    bool matching() const { return m_matching; }
    QVariant familyLayout() const;
    QStringList languageCodes() const;
    int variantCount() const { return int(m_variants.size()); }
    QObject *downloadButton() const;
    bool tvShell() const;

    Q_INVOKABLE void play();
    Q_INVOKABLE void toggleWatchlist();
    Q_INVOKABLE void openTrailer();
    Q_INVOKABLE void matchMetadata();
    // Creates or refreshes the local collection of the details.
    Q_INVOKABLE void openCollection();
    // A series: the two ways to download it.
    Q_INVOKABLE void showSeriesDownloadOptions();
    Q_INVOKABLE void leave();

    // Makes `request` the details request; only the newest sets the details.
    void bindDetails(QCoro::Task<std::optional<MediaDetails>> request);

signals:
    void wiringChanged();
    void itemChanged();
    void changed();
    void downloadButtonChanged();

private:
    void start();
    void refresh();
    void rebuildDownloadButton();
    UiContext context();
    QCoro::Task<> runDetails(QCoro::Task<std::optional<MediaDetails>> request, std::uint64_t generation);
    QCoro::Task<> runTrailer();
    QCoro::Task<> runMatch();
    QCoro::Task<> runSeriesDownload();
    QCoro::Task<> runEntireSeries(MediaItem chosen);
    void pushRoute(const QString &location, const MediaItem &item);
    void showMessage(const QString &text);
    QString watchKey() const;

    QPointer<LibraryProvider> m_library;
    QPointer<KivoRouter> m_router;
    QPointer<Texts> m_texts;
    QPointer<ItemActions> m_actions;
    QVariant m_itemValue;
    std::optional<MediaItem> m_route;
    std::optional<MediaDetails> m_details;
    std::uint64_t m_generation = 0;
    bool m_pending = false;
    bool m_matching = false;
    bool m_trailerSeen = false;
    std::vector<MediaItem> m_variants;
    QString m_backdropUrl;
    QString m_posterUrl;
    QString m_watchKey;
    std::unique_ptr<DownloadStatusButtonModel> m_downloadButton;
    QString m_downloadFor;
    UrlOpenFn m_openUrl;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kivo
