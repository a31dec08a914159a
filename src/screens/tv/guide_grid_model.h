#pragma once

#include "core/clock.h"
#include "core/date_time.h"
#include "core/local_zone_offsets.h"
#include "models/epg_program.h"
#include "models/media_item.h"

#include <QAbstractListModel>
#include <QMetaObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqml.h>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>
#include <vector>

namespace kivo {

class LibraryProvider;
class LiveTvViewModel;
struct GuideWrites;

// ---- The grid's time arithmetic, free of any screen.
namespace guide_grid {
inline constexpr double kPixelsPerMinute = 2.4;
inline constexpr int kMinBlockWidth = 2;
inline constexpr int kAheadHours = 12;
inline constexpr int kMinHoursBack = 6;
inline constexpr int kMaxHoursBack = 72;

// Now with the seconds dropped and the local minutes set to 30 from 30, else to 0.
DateTime anchorFor(const DateTime &now);
// 6 without catch-up, else the days times 24 clamped to 6..72.
int hoursBackFor(int greatestCatchupDays);
// The whole minutes from `start` to `t` (clamped into the window) times 2.4.
double xFor(const DateTime &t, const DateTime &start, const DateTime &end);
double timelineWidth(const DateTime &start, const DateTime &end);
struct Block {
    double left = 0;
    double width = 0;
};
// Placed by start and end, at least 2 pixels and at most the timeline wide.
Block blockFor(const EpgProgram &programme, const DateTime &start, const DateTime &end);
// What a row draws of one programme.
struct BlockView {
    double left = 0;
    double width = 0;
    QString title;
    QString window;
    bool onNow = false;
    bool ended = false;
    bool replayable = false;
    bool reminded = false;
    bool operator==(const BlockView &) const = default;
};
using Blocks = std::shared_ptr<const std::vector<BlockView>>;
// "Today", "Tmrw", "Yday" or the weekday, from the local calendar dates of t and now.
QString shortDay(const DateTime &t, const DateTime &now, const LocalZoneOffsets &zone = {});
// "HH:MM–HH:MM" on one local day, else "Mon HH:MM – Tue HH:MM".
QString windowRangeLabel(const DateTime &start, const DateTime &end, const DateTime &now,
                         const LocalZoneOffsets &zone = {});
// True when `next` begins with every id of a non-empty `previous`.
bool isAppended(const QStringList &previous, const QStringList &next);
} // namespace guide_grid

// The time-scaled programme guide: one row per live channel with its
// programmes as blocks placed at 2.4 pixels a minute over a window from
// hours back (by the channels' catch-up) to 12 hours after the anchor, the
// ruler, the guide prefetch of the rows on screen (batches of 18 channels,
// 80 ms after scrolling), the near-end report and the requests to play a
// channel, play a programme and open a programme. A list that only appends
// rows to the last one keeps the window and the requested guides; any other
// re-anchors the window and asks the view to go back to now.
class EpgGuideGridModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *library READ library WRITE setLibrary NOTIFY wiringChanged)
    // A live TV screen model whose list the grid shows (optional).
    Q_PROPERTY(QObject *channelSource READ channelSource WRITE setChannelSource NOTIFY wiringChanged)
    // False while the grid is not shown: no prefetch.
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(bool tvShell READ tvShell WRITE setTvShell NOTIFY layoutChanged)
    Q_PROPERTY(bool overlay READ overlay WRITE setOverlay NOTIFY layoutChanged)
    Q_PROPERTY(QString focusChannelId READ focusChannelId WRITE setFocusChannelId NOTIFY layoutChanged)
    Q_PROPERTY(int focusIndex READ focusIndex NOTIFY layoutChanged)
    // The row of the focus channel (-1 without one or when it is not listed).
    Q_PROPERTY(int markedIndex READ markedIndex NOTIFY layoutChanged)
    Q_PROPERTY(int rowHeight READ rowHeight NOTIFY layoutChanged)
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
    Q_PROPERTY(double timelineWidth READ timelineWidthValue NOTIFY windowChanged)
    Q_PROPERTY(int hoursBack READ windowHoursBack NOTIFY windowChanged)
    // Each slot: x, label, midnight.
    Q_PROPERTY(QVariantList rulerSlots READ rulerSlots NOTIFY windowChanged)
    Q_PROPERTY(QString rangeLabel READ rangeLabel NOTIFY windowChanged)
    // The now line, at the clock of the last build.
    Q_PROPERTY(double nowX READ nowX NOTIFY builtChanged)

public:
    static constexpr int kChannelColumnWidth = 112;
    static constexpr int kRulerHeight = 28;
    static constexpr int kTvRowHeight = 52;
    static constexpr int kRowHeight = 44;
    static constexpr int kPrefetchBatch = 18;
    static constexpr int kPrefetchConcurrency = 6;
    static constexpr int kPrefetchRowsBelow = 8;
    static constexpr double kDefaultViewport = 800;
    static constexpr double kNearEndPixels = 600;
    static constexpr std::int64_t kPrefetchDelayMs = 80;
    static constexpr double kLiveInset = 80;

    enum Role {
        TitleRole = Qt::UserRole + 1,
        FavoriteRole,
        ChannelIdRole,
        // Each block: left, width (as placed), title, window, onNow, ended,
        // replayable, reminded.
        BlocksRole,
        // Where a row's channel comes from, when another row of another
        // source has the same title: the source's name and colour ("" else).
        SourceMarkRole,
        SourceColorRole,
    };

    explicit EpgGuideGridModel(QObject *parent = nullptr);
    ~EpgGuideGridModel() override;

    QObject *library() const;
    void setLibrary(QObject *library);
    QObject *channelSource() const;
    void setChannelSource(QObject *source);
    bool active() const { return m_active; }
    void setActive(bool active);
    bool tvShell() const { return m_tvShell; }
    void setTvShell(bool on);
    bool overlay() const { return m_overlay; }
    void setOverlay(bool on);
    QString focusChannelId() const { return m_focusChannelId; }
    void setFocusChannelId(const QString &id);
    int focusIndex() const;
    int markedIndex() const;
    int rowHeight() const { return m_tvShell ? kTvRowHeight : kRowHeight; }
    double timelineWidthValue() const;
    int windowHoursBack() const { return m_windowHoursBack; }
    QVariantList rulerSlots() const;
    QString rangeLabel() const;
    double nowX() const;
    const DateTime &windowStart() const { return m_windowStart; }
    const DateTime &windowEnd() const { return m_windowEnd; }
    const DateTime &buildTime() const { return m_buildTime; }

    // The channels in display order. The same ids with rows appended keep
    // the window and the requested guides.
    void setChannels(std::vector<MediaItem> channels);
    const std::vector<MediaItem> &channels() const { return m_channels; }
    std::optional<MediaItem> channelAt(int row) const;
    // The programme of a row's block, as the last build listed it.
    std::optional<EpgProgram> programmeAt(int row, int index) const;
    // The same as QVariant (MediaItem, EpgProgram) for QML owners; invalid
    // out of range.
    Q_INVOKABLE QVariant channelValue(int row) const;
    Q_INVOKABLE QVariant programmeValue(int row, int index) const;
    // The blocks of a row as the last build placed them (empty out of range).
    const std::vector<guide_grid::BlockView> &blockViewsOf(int row) const;
    // The same list object until a build changes the row's blocks.
    guide_grid::Blocks sharedBlocksOf(int row) const;
    // The local offsets the last build read, over the window and a day each side.
    const LocalZoneOffsets &zone() const { return m_zone; }
    const QSet<QString> &requestedGuides() const { return m_requested; }
    // Every batch the prefetch asked for, oldest first (sizes only).
    const std::vector<int> &batchSizes() const { return m_batchSizes; }
    bool primed() const { return m_primed; }

    // The owner's actions (optional); the signals below fire as well.
    std::function<void(const MediaItem &)> onPlayChannel;
    std::function<void(const MediaItem &, const EpgProgram &)> onPlayProgram;
    std::function<void(const MediaItem &, const EpgProgram &)> onOpenProgram;
    std::function<void()> onNearEnd;
    // The guide fetch of a batch; the library's by default.
    std::function<QCoro::Task<>(QList<MediaItem>, int)> fetchGuides;

    // The channel column's offset, viewport height and content height, after
    // a vertical scroll of either list. The column's scrolls also schedule
    // the prefetch.
    Q_INVOKABLE void verticalScrolled(double offset, double viewport, double contentHeight,
                                      bool channelColumn);
    // Where jump to live scrolls the timeline of a viewport this wide.
    Q_INVOKABLE double liveScrollTarget(double viewportWidth) const;
    Q_INVOKABLE void playChannelAt(int row);
    Q_INVOKABLE void playProgramAt(int row, int index);
    Q_INVOKABLE void openProgramAt(int row, int index);
    Q_INVOKABLE void toggleFavoriteAt(int row);
    // After the first layout: the first prefetch of this list.
    Q_INVOKABLE void primeGuides();
    // Runs the prefetch now (the delayed one calls it).
    QCoro::Task<> prefetchVisibleGuides();

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void wiringChanged();
    void activeChanged();
    void layoutChanged();
    void countChanged();
    void windowChanged();
    void builtChanged();
    // A new list (not an appended one): the view goes back to now unanimated.
    void listReplaced();
    void playChannel(int row);
    void playProgram(int row, int index);
    void openProgram(int row, int index);
    void nearEnd();

private:
    struct RowGuide {
        std::vector<EpgProgram> programmes;
        guide_grid::Blocks blocks;
    };
    // What a row's channel column shows, as last read.
    struct RowHead {
        QString title;
        bool favorite = false;
        QString sourceMark;
        QString sourceColor;
        bool operator==(const RowHead &) const = default;
    };
    Clock &clock() const;
    DateTime now() const;
    void onLibraryChanged();
    void readSource();
    int greatestCatchupDays() const;
    void recomputeWindow();
    void rebuild();
    std::uint64_t selectedHash() const;
    // The reminders and favourites the build shows.
    std::uint64_t marksHash() const;
    // What the guide wrote since the last build, when only guide writes it
    // can name came in since; none asks for every built row to be read.
    std::optional<GuideWrites> writesSinceBuild() const;
    const RowGuide &guideOf(int row) const;
    RowGuide buildGuide(int row) const;
    guide_grid::Blocks blocksOf(const MediaItem &channel, const std::vector<EpgProgram> &programmes) const;
    const RowHead &headOf(int row) const;
    RowHead buildHead(int row) const;
    // The row's guide read again; true when its blocks changed. Unchanged
    // blocks keep their list object.
    bool refreshGuide(int row, RowGuide &guide) const;
    // The same programmes at the clock of this build; true when the flags moved.
    bool refreshClock(int row, RowGuide &guide) const;
    void readZone();
    // The rows whose built guides are kept over a rebuild: those on screen
    // and a few screens around them.
    std::pair<int, int> keptRows() const;
    bool archiveOf(const MediaItem &channel) const;
    bool isTwin(int row) const;
    void schedulePrefetch();

    QPointer<LibraryProvider> m_library;
    QPointer<LiveTvViewModel> m_source;
    QMetaObject::Connection m_libraryConnection;
    QMetaObject::Connection m_sourceConnection;
    std::vector<MediaItem> m_channels;
    QStringList m_ids;
    // The titles (folded) that rows of two or more sources share; built on
    // first use after the list or the library changes.
    mutable std::optional<QSet<QString>> m_twinTitles;
    bool m_active = true;
    bool m_tvShell = false;
    bool m_overlay = false;
    QString m_focusChannelId;
    DateTime m_windowStart;
    DateTime m_windowEnd;
    int m_windowHoursBack = 0;
    DateTime m_buildTime;
    LocalZoneOffsets m_zone;
    std::optional<std::uint64_t> m_selected;
    // The guide revision and marks of the last build (-1: none yet).
    int m_builtRevision = -1;
    std::uint64_t m_builtMarks = 0;
    bool m_primed = false;
    QSet<QString> m_requested;
    std::vector<int> m_batchSizes;
    Clock::Timer m_prefetchDebounce;
    double m_offset = 0;
    double m_viewport = -1;
    mutable std::vector<std::optional<RowGuide>> m_guides;
    // Filled as the view reads rows; a build announces only the rows whose
    // heads changed.
    mutable std::vector<std::optional<RowHead>> m_heads;
};

// The blocks of one grid row that meet the part of the timeline in view, for
// a row's delegate. The part starts at the last multiple of kStep before the
// view and reaches kStep past its right edge (with a margin each side), so it
// moves only once per kStep of scrolling. Moving adds and removes blocks at
// the ends only; another row or a rebuilt guide updates the blocks in place,
// so their items are kept and reused.
class EpgGuideRowBlocks : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *grid READ grid WRITE setGrid NOTIFY gridChanged)
    Q_PROPERTY(int row READ row WRITE setRow NOTIFY rowChanged)
    // The timeline's scroll offset and the viewport's width.
    Q_PROPERTY(double viewLeft READ viewLeft WRITE setViewLeft NOTIFY viewChanged)
    Q_PROPERTY(double viewWidth READ viewWidth WRITE setViewWidth NOTIFY viewChanged)
    // True: new blocks share a budget of kItemsPerFrame with every paced
    // row per frame, the rest coming in the frames after.
    Q_PROPERTY(bool paced READ paced WRITE setPaced NOTIFY pacedChanged)

public:
    static constexpr double kStep = 720;
    static constexpr double kMargin = 144;
    static constexpr int kItemsPerFrame = 24;

    enum Role {
        BlockIndexRole = Qt::UserRole + 1,
        BlockLeftRole,
        BlockWidthRole,
        TitleRole,
        TimeWindowRole,
        OnNowRole,
        EndedRole,
        ReplayableRole,
        RemindedRole,
    };

    explicit EpgGuideRowBlocks(QObject *parent = nullptr);

    QObject *grid() const;
    void setGrid(QObject *grid);
    int row() const { return m_row; }
    void setRow(int row);
    double viewLeft() const { return m_viewLeft; }
    void setViewLeft(double x);
    double viewWidth() const { return m_viewWidth; }
    void setViewWidth(double width);
    bool paced() const { return m_paced; }
    void setPaced(bool on);
    // True while some blocks in view wait for a frame's budget.
    bool waitingForFrame() const { return m_waitingForFrame; }
    // The row's block index of each shown block, in order.
    std::vector<int> shownIndices() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void gridChanged();
    void rowChanged();
    void viewChanged();
    void pacedChanged();

private:
    friend class GuideBlockPacer;
    // How many of `wanted` new blocks may come now; when fewer, the row
    // waits for the next frame's budget.
    int grant(int wanted);
    // The next frame's budget: the blocks still missing come in.
    void continueAfterFrame();
    std::pair<int, int> spanOf(const std::vector<guide_grid::BlockView> &blocks) const;
    // The row's blocks read again: the shown ones change in place.
    void reload();
    // The same blocks under another view: blocks come and go at the ends.
    void reslice();
    void showSpanKeepingItems(int first, int last);
    void onGridDataChanged(const QModelIndex &from, const QModelIndex &to, const QList<int> &roles);

    QPointer<EpgGuideGridModel> m_grid;
    std::vector<QMetaObject::Connection> m_connections;
    int m_row = -1;
    double m_viewLeft = 0;
    double m_viewWidth = 0;
    bool m_paced = false;
    bool m_waitingForFrame = false;
    guide_grid::Blocks m_blocks;
    // The shown blocks: [m_first, m_last) of m_blocks.
    int m_first = 0;
    int m_last = 0;
};

} // namespace kivo
