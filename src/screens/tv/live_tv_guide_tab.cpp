/*
 * Builds the guide list of the live TV screen: channels are grouped by tvg-id, and a group's
 * header row expands to its streams, day headings and programmes. Changes of the screen, the
 * library, the search or the filters end in invalidate(), which builds at once while the list is
 * visible and otherwise marks the rows stale. build() fills m_groups, turns them into rows and
 * hands these to the row model, which applies the difference by row key. Row actions look up their
 * row and start detached coroutines; those that use the tab after a wait first check that it still
 * exists. The filters sheet's model keeps no filter of its own and forwards to the tab.
 */
#include "screens/tv/live_tv_guide_tab.h"

#include "compat/detach.h"
#include "core/bidi_text.h"
#include "core/stable_hash.h"
#include "l10n/text_lookup.h"
#include "l10n/texts.h"
#include "providers/library/guide/library_guide.h"
#include "providers/library/live/library_live.h"
#include "providers/library_provider.h"
#include "screens/tv/live_tv_view_model.h"
#include "services/iptv/channel_quality.h"
#include "services/iptv/iptv_search_query.h"
#include "services/iptv/live_category_helpers.h"
#include "widgets/app_scaffold_messenger.h"
#include "widgets/catchup_record_dialogs.h"
#include "widgets/closable_modal.h"
#include "widgets/epg_program_sheet.h"
#include "widgets/epg_time_labels.h"
#include "widgets/iptv_category_picker.h"
#include "widgets/item_actions.h"
#include "widgets/media_item_actions.h"
#include "widgets/play_helpers.h"

#include <QHash>
#include <QSet>

namespace kivo {

namespace {

const QString kGuideTabTag = QStringLiteral("tv");

// A missing id and a blank one both give an empty string, so callers need one test. Trimming puts
// "news1 " and "news1" in the same group.
QString tvgIdOf(const MediaItem &channel) { return channel.epgChannelId.value_or(QString()).trimmed(); }

bool channelMatches(const MediaItem &channel, const QString &text) {
    return IptvSearchQuery::matchesFields(text, {channel.title, channel.group, channel.epgChannelId, channel.streamId});
}

bool programmeMatches(const EpgProgram &programme, const QString &text) {
    return IptvSearchQuery::matchesFields(text, {programme.title, programme.description, programme.channelId});
}

// Own catch-up days, the family's, or a catch-up sibling.
bool hasCatchup(LibraryLive &live, const MediaItem &channel) {
    // The channel's own field is tested first; the sibling lookup runs only when both day counts
    // are below 1.
    return channel.catchupDays >= 1 || live.liveFamilyCatchupDays(channel) >= 1 ||
           live.resolveCatchupChannel(channel).has_value();
}

} // namespace

// ---- Rows.

bool LiveTvGuideRows::Row::operator==(const Row &o) const {
    // The channel and the programme are left out: no role exposes them, and replace() stores the
    // new rows whole, so actions read the new values even when no dataChanged is sent.
    return kind == o.kind && key == o.key && title == o.title && subtitle == o.subtitle &&
           trailing == o.trailing && bold == o.bold && expanded == o.expanded && startOver == o.startOver &&
           spaced == o.spaced && record == o.record && chips == o.chips && group == o.group;
}

// Null for a row out of range, so the actions can pass on whatever number the view gives them. The
// pointer goes into m_rows and is valid only until the next replace().
const LiveTvGuideRows::Row *LiveTvGuideRows::at(int row) const {
    return row >= 0 && row < int(m_rows.size()) ? &m_rows[std::size_t(row)] : nullptr;
}

// Keeps the common start and end of both lists, matched by key, and replaces only the middle, so
// views keep their delegates and scroll position there. With old keys A B C D and new keys A X D,
// the prefix is 1 and the suffix 1: rows 1 to 2 are removed and one row is inserted at 1.
void LiveTvGuideRows::replace(std::vector<Row> rows) {
    const int oldCount = int(m_rows.size());
    const int newCount = int(rows.size());
    int prefix = 0;
    while (prefix < oldCount && prefix < newCount && m_rows[std::size_t(prefix)].key == rows[std::size_t(prefix)].key)
        ++prefix;
    // The suffix may not reach into the prefix. For old A A and new A the prefix is 1 and the
    // suffix stays 0, so one row is removed; without the bound the suffix would be 1 and the
    // insert count -1.
    int suffix = 0;
    while (suffix < oldCount - prefix && suffix < newCount - prefix &&
           m_rows[std::size_t(oldCount - 1 - suffix)].key == rows[std::size_t(newCount - 1 - suffix)].key)
        ++suffix;
    // Rows kept in place whose content changed.
    std::vector<int> changed;
    for (int i = 0; i < prefix; ++i)
        if (!(m_rows[std::size_t(i)] == rows[std::size_t(i)]))
            changed.push_back(i);
    // Counted from the end, but noted as positions in the new list, because dataChanged is sent
    // after the rows have moved.
    for (int i = 0; i < suffix; ++i)
        if (!(m_rows[std::size_t(oldCount - 1 - i)] == rows[std::size_t(newCount - 1 - i)]))
            changed.push_back(newCount - 1 - i);
    const int removeCount = oldCount - prefix - suffix;
    const int insertCount = newCount - prefix - suffix;
    if (removeCount > 0) {
        // Qt takes the last row inclusively, hence the -1; the guard above keeps an empty range
        // from being announced.
        beginRemoveRows({}, prefix, prefix + removeCount - 1);
        m_rows.erase(m_rows.begin() + prefix, m_rows.begin() + prefix + removeCount);
        endRemoveRows();
    }
    if (insertCount > 0) {
        beginInsertRows({}, prefix, prefix + insertCount - 1);
        // Copied, not moved: the whole of `rows` is still needed below.
        m_rows.insert(m_rows.begin() + prefix, rows.begin() + prefix, rows.begin() + prefix + insertCount);
        endInsertRows();
    }
    // Both lists now have the same keys in the same order, so this only brings in the new content
    // of the kept rows. It must come before dataChanged, as views read the data again on that
    // signal.
    m_rows = std::move(rows);
    for (int i : changed)
        emit dataChanged(index(i), index(i));
}

// The list is flat, so a valid parent has no children.
int LiveTvGuideRows::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant LiveTvGuideRows::data(const QModelIndex &index, int role) const {
    const Row *r = at(index.row());
    if (!index.isValid() || !r)
        return {};
    switch (role) {
    case KindRole:
        return r->kind;
    case TitleRole:
        return r->title;
    case SubtitleRole:
        return r->subtitle;
    case BoldRole:
        return r->bold;
    case TrailingRole:
        return r->trailing;
    case ExpandedRole:
        return r->expanded;
    case StartOverRole:
        return r->startOver;
    case ChipsRole:
        return r->chips;
    case SpacedRole:
        return r->spaced;
    case RecordRole:
        return r->record;
    default:
        return {};
    }
}

// QML delegates bind to these names; a renamed entry here must be renamed there too.
QHash<int, QByteArray> LiveTvGuideRows::roleNames() const {
    return {{KindRole, "kind"},           {TitleRole, "title"},       {SubtitleRole, "subtitle"},
            {BoldRole, "bold"},           {TrailingRole, "trailing"}, {ExpandedRole, "expanded"},
            {StartOverRole, "startOver"}, {ChipsRole, "chips"},       {SpacedRole, "spaced"},
            {RecordRole, "record"}};
}

// ---- The tab.

LiveTvGuideTab::LiveTvGuideTab(QObject *parent) : QObject(parent), m_rows(new LiveTvGuideRows(this)) {}

LiveTvGuideTab::~LiveTvGuideTab() = default;

QObject *LiveTvGuideTab::screen() const { return m_screen; }

// An object of another type casts to null and so acts like clearing the screen.
void LiveTvGuideTab::setScreen(QObject *screen) {
    auto *next = qobject_cast<LiveTvViewModel *>(screen);
    if (next == m_screen)
        return;
    if (m_screen)
        disconnect(m_screen, nullptr, this, nullptr);
    // The library is a sender of its own, so disconnecting the screen above does not cover this
    // connection.
    QObject::disconnect(m_libraryConnection);
    m_screen = next;
    // Without a stored hash, the next change signal of the library cannot be mistaken for one
    // already seen.
    m_libraryHash.reset();
    if (m_screen) {
        connect(m_screen, &LiveTvViewModel::listChanged, this, &LiveTvGuideTab::invalidate);
        connect(m_screen, &LiveTvViewModel::stateChanged, this, &LiveTvGuideTab::onScreenChanged);
        // The screen may have been given another library, so the old one is let go and the new one
        // followed.
        connect(m_screen, &LiveTvViewModel::wiringChanged, this, [this] {
            QObject::disconnect(m_libraryConnection);
            m_libraryHash.reset();
            if (LibraryProvider *lib = library())
                m_libraryConnection = connect(lib, &LibraryProvider::changed, this, &LiveTvGuideTab::onLibraryChanged);
            invalidate();
        });
        // The screen may have had its library before it was set here, so the tab does not wait for
        // wiringChanged to follow it.
        if (LibraryProvider *lib = library())
            m_libraryConnection = connect(lib, &LibraryProvider::changed, this, &LiveTvGuideTab::onLibraryChanged);
    }
    emit wiringChanged();
    invalidate();
}

// Asked from the screen at each call rather than kept, so it follows a rewired screen; it can be
// null at any time.
LibraryProvider *LiveTvGuideTab::library() const {
    return m_screen ? qobject_cast<LibraryProvider *>(m_screen->library()) : nullptr;
}

// Prefers the context of the screen's item actions. The fallback carries just the owner, the
// library and the texts, which is why the coroutines below test the modals, the messenger and the
// navigator before using them.
UiContext LiveTvGuideTab::context() const {
    auto *actions = m_screen ? qobject_cast<ItemActions *>(m_screen->actions()) : nullptr;
    if (actions)
        return actions->contextFor(const_cast<LiveTvGuideTab *>(this));
    UiContext c;
    c.owner = const_cast<LiveTvGuideTab *>(this);
    c.library = library();
    if (m_screen)
        c.texts = m_screen->table();
    return c;
}

// Index 2 is this tab's place in the screen's tab bar; if the tabs are reordered, the number has
// to follow.
bool LiveTvGuideTab::shown() const { return m_screen && m_screen->active() && m_screen->tabIndex() == 2; }

bool LiveTvGuideTab::hasChannels() const { return m_screen && !m_screen->channels().empty(); }

QString LiveTvGuideTab::emptyText() const { return context().texts.epgCatchupAfterLiveSync(); }
QString LiveTvGuideTab::guideLabel() const { return context().texts.guide(); }
QString LiveTvGuideTab::listLabel() const { return context().texts.list(); }
QString LiveTvGuideTab::searchHint() const { return context().texts.searchEpgHint(); }
QString LiveTvGuideTab::liveLabel() const { return context().texts.navTv(); }
QString LiveTvGuideTab::startOverLabel() const { return context().texts.startOver(); }

QString LiveTvGuideTab::recordLabel() const {
    return context().texts.recordFromArchive();
}
QObject *LiveTvGuideTab::rowsObject() const { return m_rows; }

void LiveTvGuideTab::setGridMode(bool grid) {
    if (grid == m_gridMode)
        return;
    m_gridMode = grid;
    emit stateChanged();
    // Switching to the grid only marks the rows stale; switching back to the list builds them if
    // the tab is shown.
    invalidate();
}

void LiveTvGuideTab::setSearchText(const QString &text) {
    if (text == m_searchText)
        return;
    m_searchText = text;
    emit stateChanged();
    invalidate();
}

void LiveTvGuideTab::setCatchupOnly(bool on) {
    if (on == m_catchupOnly)
        return;
    m_catchupOnly = on;
    emit stateChanged();
    invalidate();
}

// The empty id stands for no filter, the same convention as the category picker's entry for all
// categories.
void LiveTvGuideTab::setCategoryFilterId(const QString &id) {
    if (id == m_categoryFilterId)
        return;
    m_categoryFilterId = id;
    emit stateChanged();
    invalidate();
}

// An id that is no longer among the live categories reads as all categories. This agrees with
// build(), which then finds no name to filter by and lets every group pass.
QString LiveTvGuideTab::categoryLabel() const {
    const AppLocalizations t = context().texts;
    LibraryProvider *lib = library();
    if (!lib || m_categoryFilterId.isEmpty())
        return t.allCategories();
    for (const IptvCategory &c : lib->live().liveCategories())
        if (c.id == m_categoryFilterId)
            return cleanIptvDisplayName(c.name);
    return t.allCategories();
}

// Makes up for work put off while the tab was hidden: rows marked stale then are built once the
// screen is active on this tab.
void LiveTvGuideTab::onScreenChanged() {
    if (m_dirty && shown())
        invalidate();
}

// A digest of the library state the rows depend on. The changed signal does not say what changed,
// so onLibraryChanged() compares digests to skip rebuilds.
std::uint64_t LiveTvGuideTab::libraryHash() const {
    LibraryProvider *lib = library();
    if (!lib)
        return 0;
    Fnv1a64 h;
    h.addUInt64(std::uint64_t(lib->epgRevision));
    h.addUInt64(std::uint64_t(lib->liveDbRevision));
    h.addUInt64(std::uint64_t(lib->categories ? lib->categories->size() : 0));
    // The reminder marks and the expanded group's progress bar follow the guide part.
    h.addUInt64(std::uint64_t(lib->guide().state().epgReminders.size()));
    for (const EpgReminder &r : lib->guide().state().epgReminders)
        h.add(r.id);
    // Only the open group shows a progress row, so only its loading flag counts, and the hash
    // changes both when loading starts and when it ends. The flag is found through m_groups, so
    // build() must fill that list before it takes the hash.
    if (m_expanded)
        for (const Group &g : m_groups)
            if (g.tvgId == *m_expanded)
                h.addUInt64(lib->guide().isGuideLoading(g.representative) ? 1 : 0);
    return h.value;
}

void LiveTvGuideTab::onLibraryChanged() {
    const std::uint64_t hash = libraryHash();
    if (m_libraryHash && *m_libraryHash == hash)
        return;
    // Stored here as well as in build(), because a hidden tab does not build; further signals with
    // the same state then stop at the test above.
    m_libraryHash = hash;
    invalidate();
}

// While the tab is hidden or shows the grid, the rows only become stale and just stateChanged is
// sent. Otherwise build() runs and sends that signal itself at its end.
void LiveTvGuideTab::invalidate() {
    m_dirty = true;
    if (shown() && !m_gridMode)
        build();
    else
        emit stateChanged();
}

// Builds stale rows even when the tab is not shown; does nothing when they are up to date.
void LiveTvGuideTab::buildNow() {
    if (m_dirty)
        build();
}

// Collects the groups, filters them, then writes the rows. It clears m_groups and replaces the
// rows, so pointers from groupOf() or at() must not be used across a call.
void LiveTvGuideTab::build() {
    m_dirty = false;
    LibraryProvider *lib = library();
    std::vector<LiveTvGuideRows::Row> out;
    m_groups.clear();
    m_shownGroups = 0;
    // With no channels the list is left without rows, not even the one for no match. The hash is
    // taken here too, so library signals that change nothing do not build again.
    if (!lib || !m_screen || m_screen->channels().empty()) {
        m_rows->replace({});
        m_libraryHash = libraryHash();
        emit stateChanged();
        return;
    }
    LibraryLive &live = lib->live();
    const AppLocalizations t = context().texts;

    std::optional<QString> filterName;
    if (!m_categoryFilterId.isEmpty())
        for (const IptvCategory &c : live.liveCategories())
            if (c.id == m_categoryFilterId) {
                // Channels carry their category's name, not its id, so the filter compares names.
                // The raw name is used, since the cleaned one shown in the label may differ from
                // the channel's group.
                filterName = c.name;
                break;
            }
    const auto passesCategory = [&](const MediaItem &m) { return !filterName || m.group.value_or(QString()) == *filterName; };

    // Groups by tvg-id, in the order of their first channel.
    std::vector<Group> groups;
    // Maps a tvg-id to a position in `groups`, not to a pointer, because push_back may move the
    // groups in memory.
    QHash<QString, std::size_t> index;
    // Answers of liveSupportsCatchup() by channel id, kept for this build so that an id is asked
    // about at most once.
    QHash<QString, bool> catchup;
    const auto supports = [&](const MediaItem &m) {
        auto it = catchup.find(m.id);
        if (it == catchup.end())
            it = catchup.insert(m.id, live.liveSupportsCatchup(m));
        return it.value();
    };
    // The list holds one entry per quality family: a group lists the
    // family's streams, so that each quality gets its chip. With the live
    // database the families are read once per entry and revision.
    if (m_variantsRevision != lib->liveDbRevision) {
        // A new database revision makes the families read so far stale, so they are dropped and
        // each entry is asked about again.
        m_variantsRevision = lib->liveDbRevision;
        m_variantsAsked.clear();
        m_variants.clear();
    }
    std::vector<MediaItem> unknown;
    QSet<QString> placed;
    for (const MediaItem &entry : m_screen->channels()) {
        // Entries without a tvg-id cannot be grouped; those with catch-up get their own section
        // further down.
        if (tvgIdOf(entry).isEmpty())
            continue;
        if (lib->liveDbActive && !m_variantsAsked.contains(entry.id)) {
            // Noted when the read is requested, not when it is answered, so a rebuild in between
            // does not request the same entry twice.
            m_variantsAsked.insert(entry.id);
            unknown.push_back(entry);
        }
        const auto known = m_variants.constFind(entry.id);
        // A family read from the database wins. Until it arrives, the library's direct answer is
        // used, and an entry without a family stands for itself.
        std::vector<MediaItem> members = known != m_variants.constEnd() ? *known : live.qualityVariantsFor(entry);
        if (members.empty())
            members.push_back(entry);
        for (const MediaItem &m : members) {
            const QString tvg = tvgIdOf(m);
            // A member is grouped by its own tvg-id, which may differ from its entry's. Each
            // channel is placed once: if the entries A and B both list A and B, four members are
            // visited and two are placed.
            if (tvg.isEmpty() || !passesCategory(m) || placed.contains(m.id))
                continue;
            placed.insert(m.id);
            auto it = index.find(tvg);
            if (it == index.end()) {
                // The size before the push is the position the new group will have.
                it = index.insert(tvg, groups.size());
                groups.push_back(Group{tvg, {}, m, false});
            }
            groups[it.value()].channels.push_back(m);
        }
    }
    if (!unknown.empty())
        detach(fetchVariants(std::move(unknown)), kGuideTabTag);

    // The representative: the first channel with catch-up, else the first.
    for (Group &g : groups) {
        // A group receives its first channel as soon as it is made, so front() is there.
        g.representative = g.channels.front();
        for (const MediaItem &m : g.channels)
            if (supports(m)) {
                g.representative = m;
                g.anyCatchup = true;
                break;
            }
    }

    // A blank search counts as none; otherwise the text is passed on as typed.
    const QString query = m_searchText.trimmed().isEmpty() ? QString() : m_searchText;
    for (Group &g : groups) {
        if (m_catchupOnly && !g.anyCatchup)
            continue;
        if (!query.isEmpty()) {
            // Channel fields are tried first, and the guide is read only when none of them
            // matches. Only the representative's programmes are searched, which are also the ones
            // the group shows.
            bool match = std::any_of(g.channels.begin(), g.channels.end(),
                                     [&](const MediaItem &m) { return channelMatches(m, query); });
            if (!match) {
                const QList<EpgProgram> programmes = lib->guide().guideFor(g.representative);
                match = std::any_of(programmes.begin(), programmes.end(),
                                    [&](const EpgProgram &p) { return programmeMatches(p, query); });
            }
            if (!match)
                continue;
        }
        // The moved-from groups are not read again; from here on m_groups holds the ones that
        // passed.
        m_groups.push_back(std::move(g));
    }
    m_shownGroups = int(m_groups.size());
    // The position in m_groups goes into each row, and groupOf() uses it to find the group again.
    // That is why the rows are written only after filtering is complete.
    for (std::size_t i = 0; i < m_groups.size(); ++i)
        appendGroupRows(out, m_groups[i], int(i), query);

    if (!m_catchupOnly) {
        std::vector<MediaItem> noTvg;
        for (const MediaItem &m : m_screen->channels())
            if (tvgIdOf(m).isEmpty() && supports(m) && passesCategory(m) && channelMatches(m, m_searchText))
                noTvg.push_back(m);
        if (!noTvg.empty()) {
            LiveTvGuideRows::Row heading;
            heading.kind = QStringLiteral("noTvgHeading");
            heading.key = heading.kind;
            heading.title = QStringLiteral("Catchup without tvg-id (%1)").arg(noTvg.size());
            out.push_back(std::move(heading));
            for (const MediaItem &m : noTvg) {
                LiveTvGuideRows::Row row;
                row.kind = QStringLiteral("noTvg");
                row.key = QStringLiteral("n:") + m.id;
                row.title = live.officialLiveTitle(m);
                const QString group = m.group.value_or(QString());
                // The group name or a fallback word, then the family's catch-up days: "Sports ·
                // 7d" or "Catchup · 7d". The name is isolated so that a right-to-left one does not
                // reorder the rest of the line.
                row.subtitle = (group.isEmpty() ? QStringLiteral("Catchup") : bidiIsolated(group)) +
                               QStringLiteral(" · ") + QString::number(live.liveFamilyCatchupDays(m)) +
                               QLatin1Char('d');
                row.channel = m;
                row.record = true;
                out.push_back(std::move(row));
            }
        }
    }
    // Only groups count here, so this row can also follow the section of channels without a
    // tvg-id.
    if (m_groups.empty()) {
        LiveTvGuideRows::Row none;
        none.kind = QStringLiteral("noMatch");
        none.key = none.kind;
        none.title = t.noEpgGroupsMatch();
        out.push_back(std::move(none));
    }
    m_rows->replace(std::move(out));
    // Taken after m_groups is filled, as libraryHash() looks up the open group there.
    m_libraryHash = libraryHash();
    emit stateChanged();
}

// Appends the header and, for the open group, the chips and then either a progress row, an empty
// note or the programmes; a divider ends the group. It relies on build() having checked the
// library, and `index` must be the group's position in m_groups.
void LiveTvGuideTab::appendGroupRows(std::vector<LiveTvGuideRows::Row> &out, const Group &group, int index,
                                     const QString &query) {
    LibraryProvider *lib = library();
    LibraryLive &live = lib->live();
    LibraryGuide &guide = lib->guide();
    const AppLocalizations t = context().texts;
    const MediaItem &rep = group.representative;
    // Read once, so all rows of the group judge the programmes by the same moment.
    const DateTime now = DateTime::nowUtc(lib->clock());

    QList<EpgProgram> programs = guide.guideFor(rep);
    // When a channel of the group matches the search, all its programmes stay; when the group
    // passed only through its programmes, just the matching ones do. Searching "news" keeps the
    // full guide of a channel called "News 24", but only the news programmes of others. The
    // programme on now is then also picked from what is left.
    if (!query.isEmpty() && std::none_of(group.channels.begin(), group.channels.end(),
                                         [&](const MediaItem &m) { return channelMatches(m, query); })) {
        QList<EpgProgram> kept;
        for (const EpgProgram &p : programs)
            if (programmeMatches(p, query))
                kept.append(p);
        programs = kept;
    }
    // The family's days come first, with the channel's own number as the fallback.
    int days = live.liveFamilyCatchupDays(rep);
    if (days < 1)
        days = int(rep.catchupDays);
    std::optional<EpgProgram> onNow;
    for (const EpgProgram &p : programs)
        if (p.isAiringAt(now)) {
            onNow = p;
            break;
        }
    const bool repSupports = live.liveSupportsCatchup(rep);
    // Compared by tvg-id rather than by row or position, so the group stays open when a rebuild
    // moves it.
    const bool expanded = m_expanded && *m_expanded == group.tvgId;

    LiveTvGuideRows::Row header;
    header.kind = QStringLiteral("group");
    // The letter before the colon keeps keys of different row kinds apart, and the id keeps them
    // stable between builds; replace() relies on both to match old rows with new ones.
    header.key = QStringLiteral("g:") + group.tvgId;
    header.title = live.officialLiveTitle(rep);
    // Parts that do not apply are left out; a full line reads "news1 · 3 streams · 7d catchup ·
    // News".
    QStringList parts{group.tvgId};
    if (group.channels.size() > 1)
        parts << QString::number(group.channels.size()) + QStringLiteral(" streams");
    if (group.anyCatchup)
        parts << QString::number(days) + QStringLiteral("d catchup");
    if (const QString g = rep.group.value_or(QString()); !g.isEmpty())
        parts << bidiIsolated(g);
    header.subtitle = parts.join(QStringLiteral(" · "));
    header.expanded = expanded;
    // Starting over needs a programme on now, plus an archive known either for the channel or for
    // that programme.
    header.startOver = onNow && (repSupports || onNow->hasArchive);
    header.record = group.anyCatchup;
    header.group = index;
    header.channel = rep;
    header.programme = onNow;
    out.push_back(std::move(header));

    if (expanded) {
        if (group.channels.size() > 1) {
            LiveTvGuideRows::Row chips;
            chips.kind = QStringLiteral("chips");
            chips.key = QStringLiteral("c:") + group.tvgId;
            chips.group = index;
            // One chip per channel in the group's order: playChip() uses the chip's number as an
            // index into the same list, so no channel may be skipped here.
            for (const MediaItem &m : group.channels) {
                QString label = ChannelQuality::labelFor(m).value_or(ChannelQuality::baseTitle(m.title));
                if (hasCatchup(live, m))
                    label += QStringLiteral(" ★");
                chips.chips << label;
            }
            out.push_back(std::move(chips));
        }
        // While the guide loads, the progress row takes the place of any programmes already known.
        // The loading flag in libraryHash() brings the rebuild that removes it.
        if (guide.isGuideLoading(rep)) {
            LiveTvGuideRows::Row loading;
            loading.kind = QStringLiteral("loading");
            loading.key = QStringLiteral("l:") + group.tvgId;
            loading.group = index;
            out.push_back(std::move(loading));
        } else if (programs.isEmpty()) {
            LiveTvGuideRows::Row empty;
            empty.kind = QStringLiteral("noEntries");
            empty.key = QStringLiteral("e:") + group.tvgId;
            empty.title = t.noEpgEntriesForTvgId();
            empty.group = index;
            empty.record = group.anyCatchup;
            empty.channel = rep;
            out.push_back(std::move(empty));
        } else {
            // Asked once for the whole group, since the answer does not depend on the programme.
            const bool archiveChannel = hasCatchup(live, rep);
            const auto &reminders = guide.state().epgReminders;
            std::optional<std::int64_t> lastDay;
            for (const EpgProgram &p : programs) {
                const DateTime::Fields f = p.start.toLocal().fields();
                // Days are those of local time: a programme starting at 23:30 UTC falls under the
                // next day's heading at UTC+2. The day number makes dates easy to compare and also
                // goes into the heading's key.
                const std::int64_t day = daysFromCivil(f.year, f.month, f.day);
                // Only the previous programme's day is compared, so a guide in order of start gets
                // one heading per day. The first heading has no space above it.
                if (!lastDay || *lastDay != day) {
                    LiveTvGuideRows::Row heading;
                    heading.kind = QStringLiteral("day");
                    heading.key = QStringLiteral("d:%1:%2").arg(group.tvgId).arg(day);
                    heading.title = epgCalendarDate(p.start, now, t);
                    heading.spaced = lastDay.has_value();
                    heading.group = index;
                    out.push_back(std::move(heading));
                    lastDay = day;
                }
                // The start belongs to the programme and the end does not, so at 21:00 a programme
                // from 20:00 to 21:00 is no longer bold and the one that follows is.
                const bool airing = p.start <= now && now < p.end;
                const bool ended = p.end < now;
                const bool archive = archiveChannel || p.hasArchive;
                const bool canCatchup = ended && archive;
                const bool canStartOver = airing && archive;
                // Built from the representative's id, the same channel this row hands to the
                // programme sheet.
                const QString key = EpgProgram::reminderKey(rep.id, p);
                const bool reminded = std::any_of(reminders.begin(), reminders.end(),
                                                  [&](const EpgReminder &r) { return r.id == key; });
                LiveTvGuideRows::Row row;
                row.kind = QStringLiteral("programme");
                // Start and title identify the programme, while its state stays out of the key.
                // One that goes from upcoming to on now thus keeps its row and is merely updated.
                row.key = QStringLiteral("p:%1:%2:%3").arg(group.tvgId).arg(p.start.msSinceEpoch()).arg(p.title);
                row.title = p.title;
                row.bold = airing;
                QString word = airing ? t.now() : canCatchup ? t.catchup() : ended ? t.ended() : t.upcoming();
                row.subtitle = epgListWindowLabel(p.start, p.end) + QStringLiteral(" · ") + word;
                if (reminded)
                    row.subtitle += QStringLiteral(" · Reminder");
                // One mark only, the reminder first. An ended programme with an archive and a
                // reminder shows the bell, while its subtitle still says that catch-up is
                // available.
                row.trailing = reminded       ? QStringLiteral("bell")
                               : canCatchup   ? QStringLiteral("catchup")
                               : canStartOver ? QStringLiteral("restart")
                               : airing       ? QStringLiteral("live")
                                              : QString();
                row.group = index;
                row.channel = rep;
                row.programme = p;
                out.push_back(std::move(row));
            }
        }
    }
    LiveTvGuideRows::Row divider;
    divider.kind = QStringLiteral("divider");
    divider.key = QStringLiteral("v:") + group.tvgId;
    divider.group = index;
    out.push_back(std::move(divider));
}

// Null for a missing row or one whose index lies outside m_groups. The pointer is valid only until
// the next build().
const LiveTvGuideTab::Group *LiveTvGuideTab::groupOf(const LiveTvGuideRows::Row *row) const {
    if (!row || row->group < 0 || row->group >= int(m_groups.size()))
        return nullptr;
    return &m_groups[std::size_t(row->group)];
}

// ---- Actions.

void LiveTvGuideTab::toggleGroup(int row) {
    const Group *group = groupOf(m_rows->at(row));
    LibraryProvider *lib = library();
    if (!group || !lib)
        return;
    // Toggling the open group closes it; opening another closes the previous one, as only a single
    // tvg-id is remembered.
    if (m_expanded && *m_expanded == group->tvgId) {
        m_expanded.reset();
        invalidate();
        return;
    }
    m_expanded = group->tvgId;
    // Copied before invalidate(), which may rebuild m_groups and leave `group` dangling.
    const MediaItem rep = group->representative;
    invalidate();
    // The fetched guide shows through the library's guide revision.
    detach(lib->guide().fetchChannelGuide(rep), kGuideTabTag);
}

void LiveTvGuideTab::startOverGroup(int row) {
    const LiveTvGuideRows::Row *r = m_rows->at(row);
    if (r && r->kind == u"group" && r->startOver && r->channel && r->programme)
        detach(playGuideProgram(*r->channel, *r->programme), kGuideTabTag);
}

void LiveTvGuideTab::recordRow(int row) {
    const LiveTvGuideRows::Row *r = m_rows->at(row);
    // The flag decides, not the row kind: headers and empty notes carry it when the group has
    // catch-up, and rows without a tvg-id always do.
    if (r && r->record && r->channel)
        detach(showCatchupRecordDialog(context(), *r->channel), kGuideTabTag);
}

void LiveTvGuideTab::playGroupLive(int row) {
    // Works from any row that belongs to a group, not just its header.
    if (const Group *group = groupOf(m_rows->at(row)))
        detach(playLive(group->representative), kGuideTabTag);
}

void LiveTvGuideTab::playChip(int row, int chip) {
    const Group *group = groupOf(m_rows->at(row));
    if (group && chip >= 0 && chip < int(group->channels.size()))
        detach(playLive(group->channels[std::size_t(chip)]), kGuideTabTag);
}

void LiveTvGuideTab::playProgrammeRow(int row) {
    const LiveTvGuideRows::Row *r = m_rows->at(row);
    if (r && r->kind == u"programme" && r->channel && r->programme)
        detach(playGuideProgram(*r->channel, *r->programme), kGuideTabTag);
}

void LiveTvGuideTab::openProgrammeRow(int row) {
    const LiveTvGuideRows::Row *r = m_rows->at(row);
    if (r && r->kind == u"programme" && r->channel && r->programme)
        detach(openProgrammeSheet(*r->channel, *r->programme), kGuideTabTag);
}

void LiveTvGuideTab::playNoTvgRow(int row) {
    const LiveTvGuideRows::Row *r = m_rows->at(row);
    // Plays the channel as listed, without the variant lookup that playLive() does.
    if (r && r->kind == u"noTvg" && r->channel)
        detach(openLivePlayback(context(), *r->channel), kGuideTabTag);
}

void LiveTvGuideTab::showNoTvgActions(int row, QPointF anchor, QSizeF screen) {
    const LiveTvGuideRows::Row *r = m_rows->at(row);
    if (!r || r->kind != u"noTvg" || !r->channel || !library())
        return;
    MediaActionOptions options;
    // A null point means that no position was given; the options then keep their own defaults for
    // both fields.
    if (!anchor.isNull()) {
        options.anchor = anchor;
        options.screen = screen;
    }
    // The callback may run after the tab is gone or the rows were replaced, so it holds a guarded
    // pointer and its own copy of the channel.
    QPointer<LiveTvGuideTab> self(this);
    const MediaItem item = *r->channel;
    options.onPlay = [self, item] {
        if (self)
            detach(openLivePlayback(self->context(), item), kGuideTabTag);
    };
    options.showDetails = false;
    options.showWatchlist = false;
    options.showDownload = false;
    options.showPlaylists = false;
    detach(showMediaItemActions(context(), item, std::move(options)), kGuideTabTag);
}

void LiveTvGuideTab::showFilters() { detach(showFiltersTask(), kGuideTabTag); }

void LiveTvGuideTab::playChannel(const QVariant &channel) {
    // Values arrive from QML untyped; one that holds something else is ignored instead of being
    // played as an empty item.
    if (channel.canConvert<MediaItem>())
        detach(playLive(channel.value<MediaItem>()), kGuideTabTag);
}

void LiveTvGuideTab::playProgramme(const QVariant &channel, const QVariant &programme) {
    if (channel.canConvert<MediaItem>() && programme.canConvert<EpgProgram>())
        detach(playGuideProgram(channel.value<MediaItem>(), programme.value<EpgProgram>()), kGuideTabTag);
}

void LiveTvGuideTab::openProgramme(const QVariant &channel, const QVariant &programme) {
    if (channel.canConvert<MediaItem>() && programme.canConvert<EpgProgram>())
        detach(openProgrammeSheet(channel.value<MediaItem>(), programme.value<EpgProgram>()), kGuideTabTag);
}

// Takes the channel by value, as the coroutines below do with their arguments: callers pass
// references into rows or groups that a rebuild can destroy during the wait. The library picks the
// variant that is played.
QCoro::Task<> LiveTvGuideTab::playLive(MediaItem channel) {
    LibraryProvider *lib = library();
    if (!lib)
        co_return;
    const MediaItem variant = lib->live().resolveLiveChannel(channel);
    auto open = openLivePlayback(context(), variant);
    co_await open;
}

QCoro::Task<> LiveTvGuideTab::playGuideProgram(MediaItem channel, EpgProgram programme) {
    LibraryProvider *lib = library();
    if (!lib)
        co_return;
    QPointer<LiveTvGuideTab> self(this);
    UiContext ctx = context();
    auto lookup = lib->guide().catchupItemAsync(channel, programme);
    const std::optional<MediaItem> item = co_await lookup;
    // During the lookup the tab may have been destroyed, or the user may have moved to another tab
    // or screen; the result is then dropped, so that no player opens over something else.
    if (!self || !ctx.mounted() || !self->shown())
        co_return;
    if (!item) {
        if (ctx.messenger)
            ctx.messenger->showText(ctx.texts.catchupRequiresArchive());
        co_return;
    }
    if (ctx.navigator.push)
        ctx.navigator.push(ItemRoutes::kPlayer, *item);
}

QCoro::Task<> LiveTvGuideTab::openProgrammeSheet(MediaItem channel, EpgProgram programme) {
    QPointer<LiveTvGuideTab> self(this);
    // The sheet may call this long after it opened, so the callback owns its copies and checks the
    // tab first.
    auto onPlay = [self, channel, programme] {
        if (self)
            detach(self->playGuideProgram(channel, programme), kGuideTabTag);
    };
    auto onWatch = [self, channel] {
        if (self)
            detach(self->playLive(channel), kGuideTabTag);
    };
    auto sheet = showEpgProgramSheet(context(), channel, programme, onPlay, onWatch);
    co_await sheet;
}

QCoro::Task<> LiveTvGuideTab::fetchVariants(std::vector<MediaItem> entries) {
    QPointer<LiveTvGuideTab> self(this);
    LibraryProvider *lib = library();
    if (!lib)
        co_return;
    // The reads belong to this revision. The loop compares it before each entry and stops when it
    // has changed, because build() then drops the families and requests them again.
    const int revision = lib->liveDbRevision;
    bool more = false;
    for (const MediaItem &entry : entries) {
        // Looked up anew each round, since the tab or its library may have gone during the
        // previous wait.
        lib = self ? self->library() : nullptr;
        if (!lib || lib->liveDbRevision != revision)
            co_return;
        auto reading = lib->live().qualityVariantsForAsync(entry);
        std::vector<MediaItem> variants = co_await reading;
        if (!self)
            co_return;
        // Rebuilds once after the last read, and only if some family has more than one stream.
        // Families with a single stream are stored too, but do not cause a rebuild by themselves.
        more = more || variants.size() > 1;
        self->m_variants.insert(entry.id, std::move(variants));
    }
    if (self && more)
        self->invalidate();
}

QCoro::Task<> LiveTvGuideTab::showFiltersTask() {
    UiContext ctx = context();
    if (!ctx.modals)
        co_return;
    // The model is a local of this coroutine, so awaiting the sheet below also keeps its model
    // alive.
    auto model = makeModalModel<EpgFiltersSheetModel>(this);
    AppModalOptions options;
    options.isScrollControlled = true;
    auto shown = showClosable(*ctx.modals, EpgFiltersSheetModel::contentUrl(), model.get(), options);
    co_await shown;
}

QCoro::Task<> LiveTvGuideTab::pickCategoryTask() {
    UiContext ctx = context();
    LibraryProvider *lib = library();
    if (!ctx.modals || !lib)
        co_return;
    QPointer<LiveTvGuideTab> self(this);
    const QList<IptvCategory> categories = lib->live().liveCategories();
    std::optional<QString> selected;
    // Left unset when there is no filter, rather than passing the empty id.
    if (!m_categoryFilterId.isEmpty())
        selected = m_categoryFilterId;
    auto picker = showIptvCategoryPicker(*ctx.modals, ctx.texts,
                                         std::vector<IptvCategory>(categories.begin(), categories.end()), selected,
                                         ctx.texts.filterEpgByCategory());
    const std::optional<IptvCategory> picked = co_await picker;
    // Closing the picker without a choice keeps the current filter, unlike choosing all
    // categories, which clears it.
    if (!self || !picked)
        co_return;
    // The picker's "All categories" entry has the empty id.
    setCategoryFilterId(picked->id);
}

// ---- Filters sheet.

EpgFiltersSheetModel::EpgFiltersSheetModel(LiveTvGuideTab *tab, QObject *parent) : QObject(parent), m_tab(tab) {
    // Passes on the tab's changes, so the sheet's labels and switches follow a filter wherever it
    // was set.
    if (m_tab)
        connect(m_tab, &LiveTvGuideTab::stateChanged, this, &EpgFiltersSheetModel::changed);
}

QUrl EpgFiltersSheetModel::contentUrl() { return QUrl(QStringLiteral("qrc:/qt/qml/Kivo/tv/EpgFiltersSheet.qml")); }

namespace {
AppLocalizations textsOf(const LiveTvGuideTab *tab) {
    // Falls back to the English texts when there is no tab or it has no screen.
    auto *screen = tab ? qobject_cast<LiveTvViewModel *>(tab->screen()) : nullptr;
    return screen ? screen->table() : appLocalizationsForLanguageCode(u"en");
}
} // namespace

QString EpgFiltersSheetModel::title() const { return textsOf(m_tab).epgFilters(); }
QString EpgFiltersSheetModel::catchupOnlyLabel() const { return textsOf(m_tab).catchupOnly(); }
QString EpgFiltersSheetModel::clearLabel() const { return textsOf(m_tab).clear(); }

// The tab stores the value and rebuilds its list; the sheet hears of it through stateChanged.
void EpgFiltersSheetModel::setCatchupOnly(bool on) {
    if (m_tab)
        m_tab->setCatchupOnly(on);
}

void EpgFiltersSheetModel::pickCategory() {
    // The task belongs to the tab, not to this model, so it can finish after the filters sheet has
    // closed.
    if (m_tab)
        detach(m_tab->pickCategoryTask(), kGuideTabTag);
}

void EpgFiltersSheetModel::clearCategory() {
    // The empty id removes the filter.
    if (m_tab)
        m_tab->setCategoryFilterId(QString());
}

} // namespace kivo
