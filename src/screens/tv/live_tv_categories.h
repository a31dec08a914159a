#pragma once

#include "core/clock.h"
#include "models/iptv_category.h"
#include "models/media_item.h"
#include "widgets/ui_context.h"

#include <QAbstractListModel>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqml.h>
#include <cstdint>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class AppLocalizations;
class LibraryProvider;
class LiveTvRows;
class LiveTvViewModel;

// The Categories tab of the live TV screen: the screen's categories as
// tiles (favourites first, filtered by the tab's search as the user types)
// with their channel counts, and, when the sources have no category or the
// search matches none, a list of the channels that match paged by 80 (the
// fallback), loaded 140 ms after the last keystroke. A newer load or reset
// drops what an older one brings; a failing further page is journalled and
// tried again on the next scroll near the end.
class LiveTvCategories : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *screen READ screen WRITE setScreen NOTIFY wiringChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(QObject *channelRows READ channelRowsObject CONSTANT)
    Q_PROPERTY(int count READ rowCount NOTIFY changed)
    Q_PROPERTY(bool tvShell READ tvShell CONSTANT)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString hint READ hint NOTIFY changed)
    Q_PROPERTY(QString counterText READ counterText NOTIFY changed)
    // "loading", "grid", "channelsLoading", "channels" or "empty".
    Q_PROPERTY(QString bodyMode READ bodyMode NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    // The tile that takes the first focus in the TV shell.
    Q_PROPERTY(int focusRow READ focusRow NOTIFY changed)

public:
    static constexpr int kPageSize = 80;
    static constexpr double kNearEndPx = 900;
    static constexpr std::int64_t kSearchDebounceMs = 140;
    static constexpr int kRowExtent = 72;

    enum Role {
        CategoryIdRole = Qt::UserRole + 1,
        NameRole,   // the cleaned name
        LabelRole,  // the name, and " · " with the count when known
        DetailRole, // "Open", "1 channel" or the count and " channels"
        FavoriteRole,
        SelectedRole,
        StarTipRole,
    };

    // A page of the screen's channels: query, offset, limit.
    using Fetch = std::function<QCoro::Task<std::vector<MediaItem>>(std::optional<QString>, int, int)>;

    explicit LiveTvCategories(QObject *parent = nullptr);
    ~LiveTvCategories() override;

    QObject *screen() const;
    void setScreen(QObject *screen);
    // Tests: the page function in place of the screen's.
    void setFetch(Fetch fetch) { m_fetch = std::move(fetch); }
    QString searchText() const { return m_searchText; }
    void setSearchText(const QString &text);
    LiveTvRows &channelRows() const { return *m_rows; }
    QObject *channelRowsObject() const;
    bool tvShell() const;

    QString title() const;
    QString hint() const;
    QString counterText() const;
    QString bodyMode() const;
    QString emptyText() const;
    int focusRow() const;

    // What the tab holds now.
    const QList<IptvCategory> &filtered() const { return m_filtered; }
    const std::vector<MediaItem> &channels() const { return m_channels; }
    bool channelsLoading() const { return m_channelsLoading; }
    bool channelsComplete() const { return m_channelsComplete; }
    bool channelsAppending() const { return m_channelsAppending; }
    bool fallbackLoaded() const { return m_channelKey.has_value(); }
    bool showChannels() const;

    // The grid for a window size: columns, tile aspect ratio, compact tiles.
    Q_INVOKABLE QVariantMap gridLayout(double windowWidth, double windowHeight) const;
    Q_INVOKABLE void clearSearch() { setSearchText(QString()); }
    Q_INVOKABLE void openCategory(int row);
    Q_INVOKABLE void toggleFavorite(int row);
    Q_INVOKABLE void categoryActions(int row);
    // The fallback list's scroll offset and its largest one.
    Q_INVOKABLE void channelScrolled(double offset, double maxOffset);
    // The fallback's rows, as the channel list's rows do.
    Q_INVOKABLE void activateRow(int row);
    Q_INVOKABLE void showRowActions(int row, QPointF anchor, QSizeF screen);
    Q_INVOKABLE void toggleFavoriteRow(int row);
    Q_INVOKABLE void startOverRow(int row);

    // Brings the fallback in line with the search and the source selection.
    void syncChannelFallback(bool force = false);
    QCoro::Task<> reloadChannels(std::optional<QString> query, std::uint64_t key);
    QCoro::Task<> appendChannels();
    QCoro::Task<> categoryActionsTask(IptvCategory category);
    // Hides or shows the category behind the parental lock and says so in
    // a snack bar; without a PIN the bar also says that one is needed.

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void wiringChanged();
    void searchTextChanged();
    void changed();

private:
    bool shown() const;
    bool loading() const;
    QList<IptvCategory> sorted() const;
    QList<IptvCategory> filterCategories() const;
    bool shouldShowChannels(const QList<IptvCategory> &filtered) const;
    std::optional<qint64> countOf(const IptvCategory &category) const;
    bool isFavorite(const IptvCategory &category) const;
    std::optional<IptvCategory> categoryAt(int row) const;
    QString trimmedSearch() const { return m_searchText.trimmed(); }
    void onScreenChanged();
    void onLibraryChanged();
    // Recomputes the tiles; the model resets only when they changed.
    void publish();
    void scheduleSync(bool force);
    void resetFallback();
    QCoro::Task<std::vector<MediaItem>> fetchPage(std::optional<QString> query, int offset);
    Clock &clock() const;

    QPointer<LiveTvViewModel> m_screen;
    Fetch m_fetch;
    LiveTvRows *m_rows = nullptr;
    QString m_searchText;
    Clock::Timer m_searchDebounce;
    QList<IptvCategory> m_filtered;
    std::optional<std::uint64_t> m_filteredKey;
    int m_starred = 0;
    qint64 m_total = 0;

    std::vector<MediaItem> m_channels;
    std::optional<QString> m_channelQuery;
    std::optional<std::uint64_t> m_channelKey;
    bool m_channelsLoading = false;
    bool m_channelsComplete = true;
    bool m_channelsAppending = false;
    int m_channelGeneration = 0;

    // What the last screen change saw.
    bool m_wasShown = false;
    std::optional<QString> m_seenSelection;
    int m_seenSortedCount = -1;
    bool m_seenLoading = false;
    bool m_syncPending = false;
    bool m_syncForce = false;
    std::optional<std::uint64_t> m_bodyHash;
    QMetaObject::Connection m_libraryConnection;
    QPointer<LibraryProvider> m_libraryFollowed;
};

// Shows the action sheet of a live category; its open entry runs `open`,
// pin and hide change the library (hiding needs a parental PIN).
QCoro::Task<> showLiveCategoryActions(IptvCategory category, UiContext ctx, std::function<void()> open);

// The action sheet of one live category: open it, pin or unpin it, and,
// when the library has a parental lock, hide or show it behind the lock.
// `actions` lists the tiles ({action, label, help, icon, active}); the sheet
// closes with the action chosen: "open", "favorite" or "visibility".
class LiveCategoryActionsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its sheet's owner")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QVariantList actions READ actions CONSTANT)

public:
    // What the visibility tile shows: whether the category is hidden now,
    // and whether the profile has a parental PIN.
    struct Visibility {
        bool hidden = false;
        bool hasPin = false;
    };

    LiveCategoryActionsModel(QString title, bool favorite, std::optional<Visibility> visibility,
                             const AppLocalizations &texts, QObject *parent = nullptr);
    static QUrl contentUrl();

    QString title() const { return m_title; }
    QVariantList actions() const { return m_actions; }
    Q_INVOKABLE void choose(const QString &action);
    void setCloser(std::function<void(const QVariant &)> closer) { m_closer = std::move(closer); }

private:
    QString m_title;
    QVariantList m_actions;
    std::function<void(const QVariant &)> m_closer;
};

} // namespace kivo
