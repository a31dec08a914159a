#pragma once

#include "models/epg_program.h"
#include "models/media_item.h"

#include <QAbstractListModel>
#include <QHash>
#include <QPointF>
#include <QPointer>
#include <QSet>
#include <QSizeF>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqml.h>
#include <cstdint>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class LibraryProvider;
class LiveTvViewModel;
struct UiContext;

// The rows of the guide tab's list mode: group headers, quality chips,
// day headings and programmes of the one expanded group, dividers, the
// catch-up channels without a tvg-id and the text for nothing shown.
class LiveTvGuideRows : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        KindRole = Qt::UserRole + 1,
        TitleRole,
        SubtitleRole,
        BoldRole,
        TrailingRole,
        ExpandedRole,
        StartOverRole,
        ChipsRole,
        SpacedRole,
        RecordRole,
    };

    struct Row {
        // "group", "chips", "loading", "noEntries", "day", "programme",
        // "divider", "noTvgHeading", "noTvg" or "noMatch".
        QString kind;
        // Tells rows apart across rebuilds.
        QString key;
        QString title;
        QString subtitle;
        // A programme's trailing mark: "bell", "catchup", "restart", "live" or "".
        QString trailing;
        bool bold = false;
        bool expanded = false;
        bool startOver = false;
        bool spaced = false;
        // Offers recording from the channel's archive.
        bool record = false;
        QStringList chips;
        // The group's index among the shown groups, or -1.
        int group = -1;
        std::optional<MediaItem> channel;
        std::optional<EpgProgram> programme;
        bool operator==(const Row &) const;
    };

    explicit LiveTvGuideRows(QObject *parent = nullptr) : QAbstractListModel(parent) {}
    const std::vector<Row> &rows() const { return m_rows; }
    const Row *at(int row) const;
    // Takes the new rows, keeping the views of rows that stay (the same key
    // before and after the change) in place.
    void replace(std::vector<Row> rows);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    std::vector<Row> m_rows;
};

// The guide tab of the live TV screen over the screen's current list: the
// Guide/List toggle and, in list mode, the channels grouped by tvg-id with
// the search, the "Catchup only" and category filters, one expanded group
// with its programmes by day, and the catch-up channels without a tvg-id.
// Nothing of it is stored.
class LiveTvGuideTab : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *screen READ screen WRITE setScreen NOTIFY wiringChanged)
    Q_PROPERTY(bool gridMode READ gridMode WRITE setGridMode NOTIFY stateChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY stateChanged)
    Q_PROPERTY(bool catchupOnly READ catchupOnly WRITE setCatchupOnly NOTIFY stateChanged)
    Q_PROPERTY(QString categoryFilterId READ categoryFilterId WRITE setCategoryFilterId NOTIFY stateChanged)
    Q_PROPERTY(bool hasChannels READ hasChannels NOTIFY stateChanged)
    Q_PROPERTY(bool filtersActive READ filtersActive NOTIFY stateChanged)
    Q_PROPERTY(QString countText READ countText NOTIFY stateChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY stateChanged)
    Q_PROPERTY(QString guideLabel READ guideLabel NOTIFY stateChanged)
    Q_PROPERTY(QString listLabel READ listLabel NOTIFY stateChanged)
    Q_PROPERTY(QString searchHint READ searchHint NOTIFY stateChanged)
    Q_PROPERTY(QString liveLabel READ liveLabel NOTIFY stateChanged)
    Q_PROPERTY(QString startOverLabel READ startOverLabel NOTIFY stateChanged)
    Q_PROPERTY(QString recordLabel READ recordLabel NOTIFY stateChanged)
    Q_PROPERTY(QObject *rows READ rowsObject CONSTANT)

public:
    explicit LiveTvGuideTab(QObject *parent = nullptr);
    ~LiveTvGuideTab() override;

    QObject *screen() const;
    void setScreen(QObject *screen);
    bool gridMode() const { return m_gridMode; }
    void setGridMode(bool grid);
    QString searchText() const { return m_searchText; }
    void setSearchText(const QString &text);
    bool catchupOnly() const { return m_catchupOnly; }
    void setCatchupOnly(bool on);
    // Empty: every category.
    QString categoryFilterId() const { return m_categoryFilterId; }
    void setCategoryFilterId(const QString &id);
    bool hasChannels() const;
    bool filtersActive() const { return !(m_catchupOnly && m_categoryFilterId.isEmpty()); }
    QString countText() const { return QString::number(m_shownGroups); }
    QString emptyText() const;
    QString guideLabel() const;
    QString listLabel() const;
    QString searchHint() const;
    QString liveLabel() const;
    QString startOverLabel() const;
    QString recordLabel() const;
    LiveTvGuideRows &rows() const { return *m_rows; }
    QObject *rowsObject() const;
    // The tab is on screen: the screen is active and shows its Guide tab.
    bool shown() const;
    const std::optional<QString> &expandedTvgId() const { return m_expanded; }
    // The category's name that the list is filtered by, for the filters sheet.
    QString categoryLabel() const;
    // Builds the list now when it waits for a build.
    void buildNow();

    // ---- List rows.
    Q_INVOKABLE void toggleGroup(int row);
    Q_INVOKABLE void startOverGroup(int row);
    Q_INVOKABLE void playGroupLive(int row);
    Q_INVOKABLE void playChip(int row, int chip);
    // A programme's trailing button.
    Q_INVOKABLE void playProgrammeRow(int row);
    Q_INVOKABLE void openProgrammeRow(int row);
    Q_INVOKABLE void playNoTvgRow(int row);
    // The recording dialog for the row's channel (a group's representative).
    Q_INVOKABLE void recordRow(int row);
    Q_INVOKABLE void showNoTvgActions(int row, QPointF anchor, QSizeF screen);
    Q_INVOKABLE void clearSearch() { setSearchText(QString()); }
    Q_INVOKABLE void showFilters();

    // ---- The grid's requests: a channel as a MediaItem, a programme as an EpgProgram.
    Q_INVOKABLE void playChannel(const QVariant &channel);
    Q_INVOKABLE void playProgramme(const QVariant &channel, const QVariant &programme);
    Q_INVOKABLE void openProgramme(const QVariant &channel, const QVariant &programme);

    // ---- The same as tasks.
    QCoro::Task<> playLive(MediaItem channel);
    QCoro::Task<> playGuideProgram(MediaItem channel, EpgProgram programme);
    QCoro::Task<> openProgrammeSheet(MediaItem channel, EpgProgram programme);
    QCoro::Task<> showFiltersTask();
    QCoro::Task<> pickCategoryTask();
    // Reads the quality families of list entries from the live database;
    // the list follows once they are in.
    QCoro::Task<> fetchVariants(std::vector<MediaItem> entries);

signals:
    void wiringChanged();
    void stateChanged();

private:
    struct Group {
        QString tvgId;
        std::vector<MediaItem> channels;
        MediaItem representative;
        bool anyCatchup = false;
    };

    UiContext context() const;
    LibraryProvider *library() const;
    void onScreenChanged();
    void onLibraryChanged();
    std::uint64_t libraryHash() const;
    // Marks the list for a build; builds at once while it is on screen.
    void invalidate();
    void build();
    void appendGroupRows(std::vector<LiveTvGuideRows::Row> &out, const Group &group, int index,
                         const QString &query);
    const Group *groupOf(const LiveTvGuideRows::Row *row) const;

    QPointer<LiveTvViewModel> m_screen;
    LiveTvGuideRows *m_rows = nullptr;
    QMetaObject::Connection m_libraryConnection;
    bool m_gridMode = true;
    bool m_catchupOnly = true;
    QString m_searchText;
    QString m_categoryFilterId;
    std::optional<QString> m_expanded;
    std::vector<Group> m_groups;
    int m_shownGroups = 0;
    bool m_dirty = true;
    std::optional<std::uint64_t> m_libraryHash;
    // Entries whose family was asked for, and the families read, for the
    // live database revision.
    QSet<QString> m_variantsAsked;
    QHash<QString, std::vector<MediaItem>> m_variants;
    std::optional<int> m_variantsRevision;
};

// The guide filters sheet: the "Catchup only" switch and the category row
// (its picker and its clear action); every change shows at once.
class EpgFiltersSheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its sheet's owner")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString catchupOnlyLabel READ catchupOnlyLabel CONSTANT)
    Q_PROPERTY(bool catchupOnly READ catchupOnly NOTIFY changed)
    Q_PROPERTY(QString categoryLabel READ categoryLabel NOTIFY changed)
    Q_PROPERTY(bool clearShown READ clearShown NOTIFY changed)
    Q_PROPERTY(QString clearLabel READ clearLabel CONSTANT)

public:
    EpgFiltersSheetModel(LiveTvGuideTab *tab, QObject *parent = nullptr);
    static QUrl contentUrl();

    QString title() const;
    QString catchupOnlyLabel() const;
    bool catchupOnly() const { return m_tab && m_tab->catchupOnly(); }
    QString categoryLabel() const { return m_tab ? m_tab->categoryLabel() : QString(); }
    bool clearShown() const { return m_tab && !m_tab->categoryFilterId().isEmpty(); }
    QString clearLabel() const;

    Q_INVOKABLE void setCatchupOnly(bool on);
    Q_INVOKABLE void pickCategory();
    Q_INVOKABLE void clearCategory();
    void setCloser(std::function<void(const QVariant &)> closer) { m_closer = std::move(closer); }

signals:
    void changed();

private:
    QPointer<LiveTvGuideTab> m_tab;
    std::function<void(const QVariant &)> m_closer;
};

} // namespace kivo
