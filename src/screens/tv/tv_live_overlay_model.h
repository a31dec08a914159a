/*
 * Holds the state of a full-screen live TV player for QML: one model object owns a channel list
 * and a programme list, and exposes what shows over the video through properties grouped under a
 * few change signals. QML hands in the provider objects through the wiring properties and starts
 * the model; remote keys and row actions then enter through the invokable methods, and results go
 * back as signals. Loading, zapping and tuning are coroutines, so state can change between their
 * steps. Timers cover the delays, and counters mark which load is the newest one.
 */
#pragma once

#include "core/clock.h"
#include "models/epg_program.h"
#include "models/iptv_category.h"
#include "models/media_item.h"
#include "screens/tv/tv_live_overlay_keys.h"
#include "widgets/tv/tv_back_gate.h"

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

// These types appear below only in pointers and function declarations, so forward declarations are
// enough. A source file that calls into one of them, or returns a UiContext by value, has to
// include its header.
class AppModalHost;
class CaptionStyleProvider;
struct UiContext;
class AppScaffoldMessenger;
class KivoRouter;
class LibraryProvider;
class PlaybackProvider;
class Texts;

// One value holds at a time, so two overlays can't be open together. The info actions are tracked
// apart from it, in m_infoActionsOpen; code that asks whether something covers the video has to
// look at both.
enum class TvLiveOverlay { none, browse, guide, info, settings, epg };
enum class TvLiveBrowseSectionKind { forYou, favorites, recents, all, category };

// The section kind is not stored here: tvLiveSectionKind() works it out from the id, so the id has
// to keep its exact spelling. The category is optional and must be tested before it is read.
struct TvLiveBrowseSection {
    QString id;
    QString label;
    std::optional<IptvCategory> category;
    bool favourite = false;
};

TvLiveBrowseSectionKind tvLiveSectionKind(const QString &id);
// Programmes listed before the airing one in the browse panes' guide column.
int tvLiveBrowseEpgBeforeCount(int catchupDays, bool supportsCatchup);
struct TvLiveBrowseWidths {
    double sections = 0;
    double channels = 0;
    double details = 0;
};
// The three columns of the browse panes for the available width.
TvLiveBrowseWidths tvLiveBrowseWidths(double width, bool guideExpanded);
// Same id, or the same stream id within one source.
bool tvLiveSameChannel(const std::optional<MediaItem> &a, const std::optional<MediaItem> &b);

// The channels of the selected section; pages are appended as inserted rows.
class TvLiveChannelRows : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    // Values start above Qt::UserRole to stay clear of Qt's own roles. A delegate reaches a role
    // only by the name roleNames() gives it, so a new entry here needs a name there and a case in
    // data().
    enum Role { titleRole = Qt::UserRole + 1, numberRole, logoRole, nowRole, playingRole, favouriteRole };
    using QAbstractListModel::QAbstractListModel;
    // The default argument is what lets the count property use this override as its getter.
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<MediaItem> &items() const { return m_items; }
    // Answers from the id set instead of walking the rows, so it is right only while m_ids matches
    // m_items. Code that changes one has to change the other in the same step.
    bool holds(const QString &id) const { return m_ids.contains(id); }
    // Taken by value so that a caller can move a freshly loaded list in without a copy.
    void replace(QList<MediaItem> items);
    void append(const QList<MediaItem> &more);
    // Texts that come from the library: refreshed for every row.
    void setDecorations(std::function<QString(const MediaItem &)> title,
                        std::function<QString(const MediaItem &)> now,
                        std::function<bool(const MediaItem &)> favourite);
    void setPlaying(const std::optional<MediaItem> &playing);
    // Titles, guide lines and favourite marks come from callbacks, so the model can't notice when
    // their results change. Views keep the old texts until they are told that the rows' data
    // changed.
    void refresh();

signals:
    // The getter of count is re-read only on this signal, so it has to follow each change in the
    // number of rows, appended pages included.
    void countChanged();

private:
    QList<MediaItem> m_items;
    // Being a set, it keeps one entry for a repeated id and can then be smaller than m_items;
    // don't use its size as the row count.
    QSet<QString> m_ids;
    std::optional<MediaItem> m_playing;
    // The three callbacks are empty until setDecorations() fills them. Calling an empty
    // std::function throws std::bad_function_call, so a row read before that needs a test first.
    // What the callbacks capture must live as long as this model, or until they are replaced.
    std::function<QString(const MediaItem &)> m_title;
    std::function<QString(const MediaItem &)> m_now;
    std::function<bool(const MediaItem &)> m_favourite;
};

// The programmes of the focused channel in the browse panes.
class TvLiveProgrammeRows : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
    Q_PROPERTY(int airingRow READ airingRow NOTIFY countChanged)

public:
    // These start at the same number as the channel roles. That is harmless because a role is
    // looked up only within its own model, but the two enums can't be swapped.
    enum Role { titleRole = Qt::UserRole + 1, timeRole, airingRole, catchupRole };
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    // The current time arrives as a plain value, so the airing row is worked out for that moment.
    // As time passes nothing here moves it on; the caller has to pass the list again with a newer
    // time.
    void replace(QList<EpgProgram> programmes, std::int64_t nowUs, bool catchup);
    int airingRow() const { return m_airing; }
    const QList<EpgProgram> &items() const { return m_items; }

signals:
    // Also the notifier of airingRow, so it is needed even when the number of rows stays the same.
    // If ten programmes are replaced by ten others and the airing row goes from 3 to 4, bindings
    // see the 4 only if this is emitted.
    void countChanged();

private:
    QList<EpgProgram> m_items;
    // -1 stands for no airing programme. It is not a valid index, so test it before using it on
    // m_items.
    int m_airing = -1;
    bool m_catchup = false;
};

// The full-screen TV live player ("/tv/watch"): which channels the remote
// zaps through, what shows over the video, the remote key map and leaving.
class TvLiveOverlayModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *library READ libraryObject WRITE setLibraryObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *playback READ playbackObject WRITE setPlaybackObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *router READ routerObject WRITE setRouterObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *texts READ textsObject WRITE setTextsObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *messenger READ messengerObject WRITE setMessengerObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *modals READ modalsObject WRITE setModalsObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *captionStyle READ captionStyleObject WRITE setCaptionStyleObject NOTIFY wiringChanged)
    // Panels another screen part hosts (settings, guide, channel schedule):
    // reachable only once their slot says it holds one.
    Q_PROPERTY(QStringList hostedPanels READ hostedPanels WRITE setHostedPanels NOTIFY wiringChanged)
    Q_PROPERTY(QString overlay READ overlayName NOTIFY changed)
    Q_PROPERTY(bool browseOpen READ browseOpen NOTIFY changed)
    Q_PROPERTY(bool infoShown READ infoShown NOTIFY changed)
    Q_PROPERTY(bool infoActionsOpen READ infoActionsOpen NOTIFY changed)
    Q_PROPERTY(bool infoMenuExpanded READ infoMenuExpanded NOTIFY changed)
    Q_PROPERTY(QString digits READ digits NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY changed)
    Q_PROPERTY(QString sectionId READ sectionId NOTIFY changed)
    Q_PROPERTY(QString query READ query NOTIFY changed)
    Q_PROPERTY(bool sectionPages READ sectionPages NOTIFY changed)
    Q_PROPERTY(QVariantList sections READ sectionsVariant NOTIFY changed)
    Q_PROPERTY(int selectedSectionRow READ selectedSectionRow NOTIFY changed)
    Q_PROPERTY(int playingRow READ playingRow NOTIFY changed)
    Q_PROPERTY(TvLiveChannelRows *channels READ channels CONSTANT)
    Q_PROPERTY(TvLiveProgrammeRows *programmes READ programmes CONSTANT)
    Q_PROPERTY(bool spinnerShown READ spinnerShown NOTIFY changed)
    Q_PROPERTY(bool emptyShown READ emptyShown NOTIFY changed)
    Q_PROPERTY(bool hasSources READ hasSources NOTIFY changed)
    Q_PROPERTY(bool loadingBadgeShown READ loadingBadgeShown NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool videoShown READ videoShown NOTIFY changed)
    // The info bar.
    Q_PROPERTY(bool hasChannel READ hasChannel NOTIFY changed)
    Q_PROPERTY(QString channelTitle READ channelTitle NOTIFY changed)
    Q_PROPERTY(QString channelLogo READ channelLogo NOTIFY changed)
    Q_PROPERTY(QString channelNumber READ channelNumber NOTIFY changed)
    Q_PROPERTY(int channelCount READ channelCount NOTIFY changed)
    Q_PROPERTY(QString nowLine READ nowLine NOTIFY changed)
    Q_PROPERTY(QString nextLine READ nextLine NOTIFY changed)
    Q_PROPERTY(QString badgeText READ badgeText NOTIFY changed)
    Q_PROPERTY(bool badgeAtEdge READ badgeAtEdge NOTIFY changed)
    Q_PROPERTY(bool barShown READ barShown NOTIFY changed)
    Q_PROPERTY(double barProgress READ barProgress NOTIFY changed)
    Q_PROPERTY(bool barShifted READ barShifted NOTIFY changed)
    Q_PROPERTY(QString barLabel READ barLabel NOTIFY changed)
    Q_PROPERTY(double barMarker READ barMarker NOTIFY changed)
    Q_PROPERTY(bool playing READ playing NOTIFY changed)
    Q_PROPERTY(bool canLiveDvr READ canLiveDvr NOTIFY changed)
    Q_PROPERTY(bool canStartOver READ canStartOver NOTIFY changed)
    Q_PROPERTY(bool atLiveEdge READ atLiveEdge NOTIFY changed)
    Q_PROPERTY(bool previewing READ previewing NOTIFY changed)
    Q_PROPERTY(bool phoneRemoteAvailable READ phoneRemoteAvailable CONSTANT)
    // The browse panes' preview of the focused channel (else the shown one).
    Q_PROPERTY(int browseFocusRow READ browseFocusRow NOTIFY previewChanged)
    Q_PROPERTY(bool previewHasChannel READ previewHasChannel NOTIFY previewChanged)
    Q_PROPERTY(QString previewTitle READ previewTitle NOTIFY previewChanged)
    Q_PROPERTY(QString previewThumbnail READ previewThumbnail NOTIFY previewChanged)
    Q_PROPERTY(QString previewNowLine READ previewNowLine NOTIFY previewChanged)
    Q_PROPERTY(double previewProgress READ previewProgress NOTIFY previewChanged)
    Q_PROPERTY(QString previewNextLine READ previewNextLine NOTIFY previewChanged)
    Q_PROPERTY(QString previewDescription READ previewDescription NOTIFY previewChanged)

public:
    // The limits below count rows or items, while names ending in Ms are times in milliseconds.
    // Programme and clock times in this model are microseconds: the 5000 of kInfoHideMs equals
    // 5,000,000 on that scale, so convert before comparing the two.
    static constexpr int kPageSize = 80;
    static constexpr int kForYouLimit = 200;
    static constexpr std::int64_t kForYouShelvesMs = 6000;
    static constexpr int kPrefetchHead = 14;
    static constexpr int kPrefetchBatch = 12;
    static constexpr std::int64_t kZapCommitMs = 500;
    static constexpr std::int64_t kDigitMs = 1200;
    static constexpr std::int64_t kInfoHideMs = 5000;
    static constexpr std::int64_t kInfoActionsHideMs = 8000;
    static constexpr std::int64_t kSearchDebounceMs = 280;
    static constexpr std::int64_t kVisibleSettleMs = 120;
    static constexpr int kVisibleAhead = 4;
    // A QString can't be a constexpr constant like the numbers above. Static inline gives one
    // shared object, however many source files include this header.
    static inline const QString kRoute = QStringLiteral("/tv/watch");

    explicit TvLiveOverlayModel(QObject *parent = nullptr);
    ~TvLiveOverlayModel() override;

    // The accessors trade in QObject pointers so that QML can assign them. Casting to the real
    // class needs its full definition, which this header lacks, so the bodies belong in a source
    // file.
    QObject *libraryObject() const;
    void setLibraryObject(QObject *library);
    QObject *playbackObject() const;
    void setPlaybackObject(QObject *playback);
    QObject *routerObject() const;
    void setRouterObject(QObject *router);
    QObject *textsObject() const;
    void setTextsObject(QObject *texts);
    QObject *messengerObject() const;
    void setMessengerObject(QObject *messenger);
    QObject *modalsObject() const;
    void setModalsObject(QObject *modals);
    QObject *captionStyleObject() const;
    void setCaptionStyleObject(QObject *captions);
    QStringList hostedPanels() const { return m_hostedPanels; }
    void setHostedPanels(const QStringList &panels);

    TvLiveOverlay overlay() const { return m_overlay; }
    // The enum is not registered with QML, so the overlay travels as text. QML compares that text
    // literally: changing a name here breaks such a comparison without a compile error.
    QString overlayName() const;
    bool browseOpen() const { return m_overlay == TvLiveOverlay::browse; }
    bool panelOpen() const;
    bool infoShown() const { return m_overlay == TvLiveOverlay::info; }
    bool infoActionsOpen() const { return m_infoActionsOpen; }
    bool infoMenuExpanded() const { return m_infoMenuExpanded; }
    QString digits() const { return m_digits; }
    bool loading() const { return m_loading; }
    bool loadingMore() const { return m_loadingMore; }
    bool hasMore() const { return m_hasMore; }
    QString sectionId() const { return m_sectionId; }
    QString query() const { return m_query; }
    bool sectionPages() const;
    QList<TvLiveBrowseSection> sections() const;
    // TvLiveBrowseSection is a plain struct whose fields QML can't read, hence this second form of
    // sections() made of variants.
    QVariantList sectionsVariant() const;
    int selectedSectionRow() const;
    int playingRow() const;
    // Returns the address of a member, which stays the same for the life of this object; that is
    // why the property is CONSTANT. Keep it a property getter and not an invokable: QML may take
    // ownership of a parentless object returned by an invokable, and would then delete a member.
    TvLiveChannelRows *channels() { return &m_rows; }
    TvLiveProgrammeRows *programmes() { return &m_programmes; }
    // A reference to the live list, not a snapshot. A reload or an appended page changes it, so
    // code that needs a channel after a co_await has to copy the channel first.
    const QList<MediaItem> &channelList() const { return m_rows.items(); }
    // Empty means that no zap is waiting, while 0 is a real index. Test for a value, not for a
    // non-zero number.
    std::optional<int> pendingZapIndex() const { return m_pendingZapIndex; }
    bool spinnerShown() const;
    bool emptyShown() const;
    bool hasSources() const;
    bool loadingBadgeShown() const;
    QString errorText() const;
    bool videoShown() const;
    bool bootstrapped() const { return m_bootstrapped; }
    bool exiting() const { return m_exiting; }
    QStringList groupNames() const { return m_groupNames; }
    int groupNameRequests() const { return m_groupNamesRequest; }
    std::optional<IptvCategory> categoryFor(const QString &sectionId) const;

    // The info bar's inputs.
    std::optional<MediaItem> playingChannel() const;
    std::optional<MediaItem> shownChannel() const;
    bool hasChannel() const { return shownChannel().has_value(); }
    QString channelTitle() const;
    QString channelLogo() const;
    int shownIndex() const;
    // The number is derived from the shown index and not from a field of the channel, so it
    // changes whenever that index does.
    QString channelNumber() const { return tvLiveChannelNumberText(shownIndex()); }
    int channelCount() const;
    QString nowLine() const;
    QString nextLine() const;
    QString badgeText() const;
    bool badgeAtEdge() const;
    bool barShown() const;
    double barProgress() const;
    bool barShifted() const;
    QString barLabel() const;
    double barMarker() const;
    bool playing() const;
    bool canLiveDvr() const;
    bool canStartOver() const;
    bool atLiveEdge() const;
    bool previewing() const;
    bool phoneRemoteAvailable() const;

    // The browse panes' preview.
    int browseFocusRow() const;
    bool previewHasChannel() const { return previewChannel().has_value(); }
    QString previewTitle() const;
    QString previewThumbnail() const;
    QString previewNowLine() const;
    // The elapsed part of the programme on now, -1 without one.
    double previewProgress() const;
    QString previewNextLine() const;
    QString previewDescription() const;

    // Runs start-up once (after the first frame).
    Q_INVOKABLE void start();
    // A key the focused control did not take: true when handled.
    Q_INVOKABLE bool handleKey(int key, bool autoRepeat, bool release = false, bool playheadFocused = false);
    // The route's refused pop.
    Q_INVOKABLE void popRequested();
    Q_INVOKABLE void openBrowse(const QString &sectionId = {});
    // A key the browse panes' focused row did not take, with where focus is
    // ("sections", "channels", "searchChip", "searchField", "details",
    // "watch"): the move to make ("focusChannels", "close", …, "none"), or
    // empty when the key is not the panes'.
    Q_INVOKABLE QString browseKey(int key, bool autoRepeat, const QString &focus, bool searchEditing,
                                  bool guideExpanded, int currentRow) const;
    // The row counts into sections() as it stands at the moment of the call. If that list changes,
    // the same row can mean another section; selectSectionById() takes the id, which does not
    // shift.
    Q_INVOKABLE void selectSection(int row);
    // The category sheet of a category section (long press or menu key).
    Q_INVOKABLE void openSectionActions(int row);
    // The action sheet of a channel row: play, and start over when the
    // programme on now can be played as catch-up.
    Q_INVOKABLE void openChannelActions(int row);
    Q_INVOKABLE void watchRow(int row);
    Q_INVOKABLE void focusRow(int row);
    Q_INVOKABLE void watchProgramme(int row);
    Q_INVOKABLE void setVisibleRows(int first, int last);
    Q_INVOKABLE void loadMore();
    Q_INVOKABLE void searchChanged(const QString &text);
    Q_INVOKABLE void closePanels();
    Q_INVOKABLE void flashInfo();
    Q_INVOKABLE void openInfoActions();
    Q_INVOKABLE void playPause();
    Q_INVOKABLE void startOver();
    Q_INVOKABLE void jumpToLive();
    Q_INVOKABLE void rewind();
    Q_INVOKABLE void forward();
    Q_INVOKABLE void openGuide();
    Q_INVOKABLE void openSchedule();
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void openPhoneRemote();
    Q_INVOKABLE void infoKeyMoved();
    Q_INVOKABLE void retry();
    Q_INVOKABLE void openSources();
    Q_INVOKABLE void goHome();
    Q_INVOKABLE void dispose();
    // Returned as a map because TvLiveBrowseWidths is a plain struct that QML can't look into. The
    // keys are part of the contract with QML, which reads a missing key as undefined.
    Q_INVOKABLE QVariantMap browseWidths(double width, bool guideExpanded) const;

    // The guide overlay's choices: tune closes the panels first; a
    // programme opens as catch-up, with a snack bar when it has none.
    void tuneChannel(const MediaItem &channel);
    void playCatchup(const MediaItem &channel, const EpgProgram &programme);
    // The settings panel's own back (true when it left a sub-page).
    void setSettingsBack(std::function<bool()> back) { m_settingsBack = std::move(back); }
    // Whether "/tv/watch" is the router's current route (tests set it).
    void setRouteCurrent(std::function<bool()> test) { m_routeCurrent = std::move(test); }
    // The argument is a scheduler: it is handed a piece of work and decides when to call it. Work
    // that it keeps may run much later, when the state it was made for has changed.
    void setAfterFrame(std::function<void(std::function<void()>)> afterFrame) {
        m_afterFrame = std::move(afterFrame);
    }
    // The running start-up, page and section loads (tests await them).
    QCoro::Task<> bootstrap();
    // A QCoro task starts at the call and runs to its first suspension without being awaited.
    // Dropping the returned task doesn't stop it, so each step after a co_await must expect newer
    // state, a replaced list or a model that has been disposed of.
    QCoro::Task<> reloadChannels();
    // Other calls can run while a page is on its way. A page may join the list only if no reload
    // has started since, or rows of the old section would end up under the new one.
    QCoro::Task<> loadMoreChannels();
    // The id is taken by value on purpose. A coroutine stores its parameters in its frame, but a
    // reference would still point at the caller's string, which may be gone after the first
    // suspension. The private tasks below follow the same rule.
    QCoro::Task<> selectSectionById(QString id);
    void ensureGroupNames();
    int visibleLimit() const { return m_visibleLimit; }

signals:
    void wiringChanged();
    // Shared by most of the properties, so one emission makes QML read them all again. Their
    // getters should stay cheap, and several state changes are better announced once, after the
    // last of them.
    void changed();
    // The model holds no QML items, so it can only ask for a focus move. Without a connected
    // handler the focus stays where it was.
    void focusRoot();
    void focusInfoPlay();
    void focusInfoBrowse();
    void focusBrowseRow(int row);
    // Kept apart from changed() so that moving along the channel rows re-reads just the preview.
    // Since the preview falls back to the shown channel when no row has been focused, a change of
    // the shown channel needs this signal as well.
    void previewChanged();

private:
    Clock &clock() const;
    // The test to repeat after a suspension or in a timer callback, before touching state or
    // emitting signals.
    bool shown() const { return !m_disposed; }
    bool routeCurrent() const;
    // Joins the two places where the info display is recorded. The actions can be open while
    // m_overlay is not info, so infoShown() alone would miss that case.
    bool chromeVisible() const { return m_overlay == TvLiveOverlay::info || m_infoActionsOpen; }
    // An exact, case-sensitive match. A panel that is not in the list counts as not hosted, and at
    // the start the list is empty.
    bool hosts(const QString &panel) const { return m_hostedPanels.contains(panel); }
    void notify();
    void attach();
    void applyCaptionStyle();
    void setChannels(QList<MediaItem> channels);
    void decorateRows();
    void prefetchGuides(const QList<MediaItem> &channels);
    void openOverlay(TvLiveOverlay overlay);
    void scheduleInfoHide();
    void closePanelOverlays(bool absorbLeave);
    void expandInfoMenu();
    void collapseInfoMenu();
    void onVerticalZap(int step, bool repeat);
    void zap(int step);
    // The parameter has the same name as the method notify() and hides it. A body that keeps this
    // name has to write this->notify() to call the method.
    void cancelPendingZap(bool notify = true);
    std::optional<MediaItem> pendingZapChannel() const;
    void onDigit(QChar digit);
    void onBack(bool allowLeave);
    void exitWatch();
    void refreshProgrammes(const std::optional<MediaItem> &channel);
    std::optional<MediaItem> previewChannel() const;
    void later(std::function<void()> fn);
    UiContext uiContext();
    QCoro::Task<> commitPendingZap();
    QCoro::Task<> confirmZapThenInfoActions();
    QCoro::Task<> tune(MediaItem channel, bool flash = true);
    QCoro::Task<> promote(MediaItem channel);
    QCoro::Task<> openCatchup(MediaItem channel, EpgProgram programme);
    QCoro::Task<> openBrowseAsync(QString sectionId);
    QCoro::Task<> searchAsync(QString text);
    QCoro::Task<> tuneByDigits(int number);
    QCoro::Task<> fetchGroupNames(int request);
    // Returns a std::vector while the row model works with QList, so the result has to be
    // converted before it reaches the rows. The query is optional: having none is not the same as
    // having an empty one.
    QCoro::Task<std::vector<MediaItem>> loadSection(QString sectionId, std::optional<QString> query);

    // None of these objects is owned here. A QPointer turns null when its object is destroyed, so
    // the pointers can't dangle, but they have to be tested at each use and again after each
    // co_await.
    QPointer<LibraryProvider> m_library;
    QPointer<PlaybackProvider> m_playback;
    QPointer<KivoRouter> m_router;
    QPointer<Texts> m_texts;
    QPointer<AppScaffoldMessenger> m_messenger;
    QPointer<AppModalHost> m_modals;
    QPointer<CaptionStyleProvider> m_captionStyle;
    QMetaObject::Connection m_captionConnection;
    // The caption look (and fonts folder) last handed to the player.
    std::optional<QByteArray> m_captionStamp;
    QStringList m_hostedPanels;
    // A connection handle does not disconnect when it is overwritten or destroyed. When a provider
    // is exchanged, the old handle has to be disconnected first, or the former provider keeps
    // notifying this model.
    QMetaObject::Connection m_libraryConnection;
    QMetaObject::Connection m_playbackConnection;
    std::function<bool()> m_settingsBack;
    std::function<bool()> m_routeCurrent;
    std::function<void(std::function<void()>)> m_afterFrame;
    std::unique_ptr<TvBackGate> m_backGate;

    TvLiveChannelRows m_rows;
    TvLiveProgrammeRows m_programmes;
    // A copy of the channel and not a row number, so it still names the same channel after rows
    // are replaced or added. browseFocusRow() looks up its present row when asked.
    std::optional<MediaItem> m_focusedBrowseChannel;
    TvLiveOverlay m_overlay = TvLiveOverlay::none;
    bool m_exiting = false;
    bool m_disposed = false;
    bool m_surfaceClaimed = false;
    bool m_bootstrapped = false;
    bool m_infoActionsOpen = false;
    bool m_infoMenuExpanded = false;
    bool m_zapRevealHeld = false;
    bool m_leavePending = false;
    // Starts out true so that the time before the first load reads as loading and not as a
    // finished, empty list.
    bool m_loading = true;
    bool m_loadingMore = false;
    bool m_hasMore = false;
    // Kept outside the row model, so a waiting zap must be dropped or checked when the list
    // changes: index 30 means nothing in a new list of 12 channels.
    std::optional<int> m_pendingZapIndex;
    QString m_digits;
    QString m_sectionId = QStringLiteral("for_you");
    QString m_query;
    int m_offset = 0;
    // Raised by every reload: an overtaken reload or page never lands.
    int m_listGeneration = 0;
    QSet<QString> m_guidePrefetchKeys;
    QStringList m_groupNames;
    int m_groupNamesRevision = -1;
    int m_groupNamesRequest = 0;
    int m_visibleLimit = 0;
    // Each delay has its own timer, so restarting or cancelling one leaves the others running.
    // Half-typed digits and the hiding of the info bar can be pending together.
    Clock::Timer m_infoHideTimer;
    Clock::Timer m_digitTimer;
    Clock::Timer m_searchDebounce;
    Clock::Timer m_zapCommitTimer;
    Clock::Timer m_visibleTimer;
    Clock::Timer m_leaveTimer;
};

} // namespace kivo
