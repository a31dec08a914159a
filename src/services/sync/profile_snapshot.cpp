/*
 * Reads, combines and writes the synced document of one profile: a header, an avatar and named
 * sections that carry their own times. Incoming text goes through decode and tryFromJson, two
 * snapshots are combined by one of three merge modes, and encodeWire slims the result before
 * turning it into text. Most sections are taken whole from one side, while the history is merged
 * record by record with deletion marks. Section values are shared, immutable JSON trees; large
 * ones released on the UI thread are handed to a reaper that frees them in small slices.
 */
#include "services/sync/profile_snapshot.h"

#include "core/json_answer.h"
#include "core/stable_hash.h"

#include <QCoreApplication>
#include <QHash>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <deque>
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace kivo {

namespace {

// A static value, so the reference that SnapshotSection::value() returns stays valid after the
// call.
const Json &nullJson() {
    static const Json value;
    return value;
}

// The value must be a JSON string; get_ref throws for another kind, so callers check is_string()
// first.
QString qText(const Json &value) { return QString::fromStdString(value.get_ref<const std::string &>()); }

// Gives null for an absent key and also when the value is no object, so callers need no check of
// their own. The pointer refers into `object` and must not outlive it.
const Json *member(const Json &object, const char *key) {
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A present, non-null value of another kind than text.
struct WrongKind {};

// Text or absent (null counts as absent); another kind throws WrongKind.
std::optional<QString> textField(const Json &object, const char *key) {
    const Json *v = member(object, key);
    if (!v || v->is_null())
        return std::nullopt;
    if (!v->is_string())
        throw WrongKind{};
    return qText(*v);
}

std::optional<DateTime> parseUtc(const QString &text) {
    const std::optional<DateTime> at = DateTime::parseIso(text);
    if (!at)
        return std::nullopt;
    return at->toUtc();
}

// Text that is no date gives none, but a value of another kind still throws WrongKind through
// textField.
std::optional<DateTime> dateField(const Json &object, const char *key) {
    const std::optional<QString> text = textField(object, key);
    return text ? parseUtc(*text) : std::nullopt;
}

// "text form" of a value: the text itself, else its compact JSON.
QString textForm(const Json &value) {
    if (value.is_string())
        return qText(value);
    return compactJson(value);
}

// Decides which values may be filled in from another record. Numbers and booleans are not blank,
// so a progress of 0 or a false flag counts as real data.
bool isBlank(const Json &value) {
    if (value.is_null())
        return true;
    if (value.is_string())
        return qText(value).trimmed().isEmpty();
    if (value.is_array() || value.is_object())
        return value.empty();
    return false;
}

// Unlike dateField this does not throw for another kind, so one odd record cannot stop a history
// merge.
std::optional<DateTime> watchedTime(const Json &item) {
    const Json *v = member(item, "lastWatchedAt");
    if (!v || !v->is_string())
        return std::nullopt;
    const QString text = qText(*v);
    if (text.isEmpty())
        return std::nullopt;
    return parseUtc(text);
}

double progressOf(const Json &item) {
    const Json *v = member(item, "progress");
    return v && v->is_number() ? v->get<double>() : 0.0;
}

QString idOf(const Json &item) {
    const Json *v = member(item, "id");
    return v && v->is_string() ? qText(*v) : QString();
}

// The later watch time wins. If both times are equal or both are missing, the higher progress
// wins; if just one record has a time, that one wins. A full tie gives false, which leaves the
// record already stored in front. Example: 10:00 with progress 0.2 beats 09:00 with 0.9.
bool isFresher(const Json &a, const Json &b) {
    const std::optional<DateTime> ta = watchedTime(a);
    const std::optional<DateTime> tb = watchedTime(b);
    if (ta && tb && *ta != *tb)
        return *ta > *tb;
    if (ta.has_value() == tb.has_value())
        return progressOf(a) > progressOf(b);
    return ta.has_value();
}

// Absent and null fields pass; only a present value of another kind, such as a number as id, marks
// the record as unusable.
bool badAddressField(const Json &item) {
    for (const char *key : {"id", "playUrl", "posterUrl", "thumbnailUrl"}) {
        const Json *v = member(item, key);
        if (v && !v->is_null() && !v->is_string())
            return true;
    }
    return false;
}

// Looks names up by a linear scan and returns the first match. It keeps a reference, so the
// section list must outlive it and must not change while a found pointer is in use.
struct SectionIndex {
    explicit SectionIndex(const SnapshotSections &sections) : m_sections(sections) {}
    const SnapshotSection *find(const QString &name) const {
        for (const auto &[n, s] : m_sections)
            if (n == name)
                return &s;
        return nullptr;
    }
    const SnapshotSections &m_sections;
};

// Names of `mine` in order, then those only `theirs` holds.
QStringList unionNames(const SnapshotSections &mine, const SnapshotSections &theirs) {
    QStringList names;
    names.reserve(qsizetype(mine.size() + theirs.size()));
    for (const auto &entry : mine)
        names.append(entry.first);
    const SectionIndex index(mine);
    for (const auto &entry : theirs)
        if (!index.find(entry.first))
            names.append(entry.first);
    return names;
}

// The union of both histories, at the later of the two times.
SnapshotSection historyUnion(const SnapshotSection &mine, const SnapshotSection &theirs) {
    const DateTime at = mine.updatedAt > theirs.updatedAt ? mine.updatedAt : theirs.updatedAt;
    return SnapshotSection::of(at, ProfileSnapshot::mergeHistoryData(mine.value(), theirs.value()).toWire());
}

// Sections of both sides in the order of `mine`, then those only `theirs`
// holds; a section on one side only is taken, `both` decides the others.
template <typename F>
SnapshotSections combineSections(const SnapshotSections &mine, const SnapshotSections &theirs, F both) {
    const SectionIndex my(mine), their(theirs);
    SnapshotSections out;
    for (const QString &name : unionNames(mine, theirs)) {
        const SnapshotSection *m = my.find(name);
        const SnapshotSection *t = their.find(name);
        // `both` is called only when the two pointers are set, so the callbacks can dereference
        // the sections and deal only with real conflicts.
        out.emplace_back(name, m && t ? both(name, *m, *t) : (m ? *m : *t));
    }
    return out;
}

// Parsing and writing again drops unusable records and gives the same wire shape a union would
// have, without bringing in the other side.
SnapshotSection reencodedHistory(const SnapshotSection &section) {
    return SnapshotSection::of(section.updatedAt, HistorySyncData::parse(section.value()).toWire());
}

ProfileSnapshot withHeader(const ProfileSnapshot &mine, const ProfileSnapshot &theirs, SnapshotSections sections) {
    ProfileSnapshot out;
    out.schema = 1;
    out.profileId = mine.profileId;
    // Name, device and time are taken together from the newer snapshot, so they stay consistent
    // with one another; on equal times `mine` is kept. The profile id is taken from `mine`
    // whatever the times say, and the avatar is decided by its own time.
    const bool theirsNewer = theirs.updatedAt > mine.updatedAt;
    const ProfileSnapshot &header = theirsNewer ? theirs : mine;
    out.profileName = header.profileName;
    out.deviceId = header.deviceId;
    out.updatedAt = header.updatedAt;
    out.sections = std::move(sections);
    const SnapshotAvatar avatar = ProfileSnapshot::mergeAvatar(mine.avatarUpdatedAt, mine.avatarPhoto,
                                                               theirs.avatarUpdatedAt, theirs.avatarPhoto);
    out.avatarUpdatedAt = avatar.updatedAt;
    out.avatarPhoto = avatar.photo;
    return out;
}

// Times are converted to UTC before writing, so the same instant gives the same text whatever its
// offset was.
Json isoJson(const DateTime &at) { return at.toUtc().toIso().toStdString(); }

} // namespace

// ---- sections and history --------------------------------------------------

namespace {

// A list of many records, bare or under "items" (the history's wire form).
bool isLargeTree(const Json &value) {
    constexpr std::size_t kLarge = 64;
    if (!value.is_structured())
        return false;
    // A history with marks is an object of just two keys, "items" and "deleted", so its own size
    // says little and the list under "items" is measured below.
    if (value.size() >= kLarge)
        return true;
    if (!value.is_object())
        return false;
    const auto items = value.find("items");
    return items != value.end() && items->is_structured() && items->size() >= kLarge;
}

bool onUiThread() {
    const QCoreApplication *app = QCoreApplication::instance();
    // Without an application object this is false, and trees are then deleted directly, since no
    // event loop could run the reaper.
    return app && QThread::currentThread() == app->thread();
}

// Frees released trees on the UI thread a few milliseconds per loop turn
// (freeing them on another thread would contend with the UI thread for the
// allocator).
class TreeReaper {
public:
    // Takes ownership of the tree. It is called from the UI thread only, which is also where
    // reap() runs, so the queue needs no lock. Removing const is allowed because the tree was
    // created as a non-const object.
    static void take(const Json *tree) {
        TreeReaper &self = instance();
        self.m_trees.emplace_back(const_cast<Json *>(tree));
        // At most one timer is pending at a time; trees that arrive meanwhile just join the queue.
        if (!self.m_scheduled) {
            self.m_scheduled = true;
            QTimer::singleShot(0, QCoreApplication::instance(), [] { instance().reap(); });
        }
    }

private:
    static TreeReaper &instance() {
        static TreeReaper reaper;
        return reaper;
    }

    // The list whose records are freed one by one.
    static Json::array_t *recordsOf(Json &tree) {
        if (tree.is_array())
            return &tree.get_ref<Json::array_t &>();
        if (tree.is_object()) {
            const auto items = tree.find("items");
            if (items != tree.end() && items->is_array())
                return &items->get_ref<Json::array_t &>();
        }
        return nullptr;
    }

    void reap() {
        constexpr qint64 kBudgetNs = 3'000'000;
        QElapsedTimer spent;
        spent.start();
        // The 3 ms budget is checked between batches of up to 64 records, so one batch may run
        // past it. A tree of 200 records takes four batches: 64, 64, 64 and 8.
        while (!m_trees.empty() && spent.nsecsElapsed() < kBudgetNs) {
            Json &tree = *m_trees.front();
            Json::array_t *records = recordsOf(tree);
            for (int k = 0; records && !records->empty() && k < 64; ++k)
                records->pop_back();
            // A tree without a record list, or with its list used up, is freed here as a whole. A
            // partly emptied tree stays in front and continues in the next batch.
            if (!records || records->empty())
                m_trees.pop_front();
        }
        // If work is left, the flag stays set and a new timer is started, which gives the event
        // loop a turn in between.
        m_scheduled = !m_trees.empty();
        if (m_scheduled)
            QTimer::singleShot(0, QCoreApplication::instance(), [] { instance().reap(); });
    }

    std::deque<std::unique_ptr<Json>> m_trees;
    bool m_scheduled = false;
};

} // namespace

// Small values use a plain shared pointer. For large ones the deleter checks the thread at the
// moment the last reference goes away, not where the value was made: the UI thread queues the
// tree, another thread deletes it on the spot.
std::shared_ptr<const Json> sharedSectionValue(Json value) {
    if (!isLargeTree(value))
        return std::make_shared<const Json>(std::move(value));
    return std::shared_ptr<const Json>(new Json(std::move(value)), [](const Json *tree) {
        if (onUiThread())
            TreeReaper::take(tree);
        else
            delete tree;
    });
}

SnapshotSection SnapshotSection::of(DateTime updatedAt, Json data) {
    return SnapshotSection{updatedAt, sharedSectionValue(std::move(data))};
}

// A section without data reads as JSON null, so callers never see a null pointer.
const Json &SnapshotSection::value() const { return data ? *data : nullJson(); }

Json SnapshotSection::toJson() const {
    Json j = Json::object();
    j["updatedAt"] = isoJson(updatedAt);
    j["data"] = value();
    return j;
}

// Accepts both wire forms: a bare array of records, or an object with "items" and "deleted". Any
// other value gives an empty history without an error.
HistorySyncData HistorySyncData::parse(const Json &value) {
    HistorySyncData out;
    const Json *items = nullptr;
    if (value.is_array()) {
        items = &value;
    } else if (value.is_object()) {
        items = member(value, "items");
        if (const Json *deleted = member(value, "deleted"); deleted && deleted->is_object()) {
            for (auto it = deleted->begin(); it != deleted->end(); ++it) {
                const QString key = QString::fromStdString(it.key()).trimmed();
                if (key.isEmpty())
                    continue;
                // A mark whose time cannot be read is skipped, since without a time it could not
                // be compared with a record's watch time.
                if (const std::optional<DateTime> at = parseUtc(textForm(it.value())))
                    out.deleted.insert(key, *at);
            }
        }
    }
    if (items && items->is_array()) {
        out.items.reserve(items->size());
        for (const Json &element : *items)
            if (element.is_object() && !badAddressField(element))
                out.items.push_back(element);
    }
    return out;
}

Json HistorySyncData::toWire() const {
    Json array = Json::array();
    for (const Json &item : items)
        array.push_back(item);
    // Without deletion marks the bare array form is written; the object form appears only when
    // there are marks to carry. parse() reads both back.
    if (deleted.isEmpty())
        return array;
    Json marks = Json::object();
    for (auto it = deleted.constBegin(); it != deleted.constEnd(); ++it)
        marks[it.key().toStdString()] = isoJson(it.value());
    Json out = Json::object();
    out["items"] = std::move(array);
    out["deleted"] = std::move(marks);
    return out;
}

bool HistorySyncData::isItemsEmpty(const Json &value) { return parse(value).items.empty(); }

std::optional<QString> HistorySyncData::urlTombstoneKey(const std::optional<QString> &playUrl) {
    if (!playUrl)
        return std::nullopt;
    const QString url = playUrl->trimmed();
    if (url.isEmpty())
        return std::nullopt;
    // The prefix keeps address marks apart from record ids, as both share the `deleted` map.
    // Example: " a " becomes "url:a", while a record with id "a" uses the key "a".
    return QStringLiteral("url:") + url;
}

// Deletion marks are kept in full; only the records are reduced.
HistorySyncData HistorySyncData::slimmed() const {
    HistorySyncData out;
    out.deleted = deleted;
    out.items.reserve(items.size());
    for (const Json &item : items)
        out.items.push_back(ProfileSnapshot::slimHistoryItem(item));
    return out;
}

QString mergeModeName(MergeMode mode) {
    switch (mode) {
    case MergeMode::adopt:
        return QStringLiteral("adopt");
    case MergeMode::seed:
        return QStringLiteral("seed");
    case MergeMode::merge:
        // The merge case leaves the switch and shares the final return, which also covers a value
        // outside the enum.
        break;
    }
    return QStringLiteral("merge");
}

QString compactJson(const Json &value) {
    // The replace handler puts a substitution character in place of invalid UTF-8, where the
    // default handler would throw.
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QString fnv1a64CodeUnitsHex(QStringView text) {
    std::uint64_t h = Fnv1a64::kOffset;
    for (QChar c : text) {
        // Mixes in whole 16-bit code units, not UTF-8 bytes. For plain ASCII both give the same
        // hash, for other text they differ, so the two must not be mixed. The product wraps at 64
        // bits, as the algorithm expects.
        h ^= c.unicode();
        h *= Fnv1a64::kPrime;
    }
    // The hex text has no leading zeros and may be shorter than 16 digits, so compare it as
    // produced and do not assume a fixed length.
    return QString::number(h, 16);
}

// Works on the compact text, so two values hash alike when that text is the same, whatever spacing
// the source had.
QString sectionHash(const Json &data) { return fnv1a64CodeUnitsHex(compactJson(data)); }

// Stricter than isBlank: text of spaces only is not empty here. Numbers and booleans are never
// empty, so a setting of 0 or false counts as content when seeding.
bool isEmptySectionData(const Json &data) {
    if (data.is_null())
        return true;
    if (data.is_array() || data.is_object())
        return data.empty();
    if (data.is_string())
        return data.get_ref<const std::string &>().empty();
    return false;
}

// ---- the document -------------------------------------------------------------

const QStringList &ProfileSnapshot::sectionNames() {
    static const QStringList names = {
        QStringLiteral("sources"),          QStringLiteral("categories"),
        QStringLiteral("history"),          QStringLiteral("watchlist"),
        QStringLiteral("favoriteChannels"), QStringLiteral("favoriteCategories"),
        QStringLiteral("recentChannels"),   QStringLiteral("preferredLiveQualities"),
        QStringLiteral("preferredVodVariants"), QStringLiteral("collections"),
        QStringLiteral("playlists"),        QStringLiteral("captionStyle"),
        QStringLiteral("skipSettings"),     QStringLiteral("trackLanguages"),
        QStringLiteral("downloadSettings"), QStringLiteral("metadataSettings"),
        QStringLiteral("displaySettings"),  QStringLiteral("proxySettings"),
        QStringLiteral("liveScrubMode"),    QStringLiteral("liveQualityMode"),
        QStringLiteral("mediaServerQuality"), QStringLiteral("cyclePlaybackSpeeds"),
        QStringLiteral("sportsFollows"),    QStringLiteral("epgReminders"),
        QStringLiteral("trackerStatuses")};
    return names;
}

bool ProfileSnapshot::isLibrarySection(const QString &name) {
    static const QStringList library = {
        QStringLiteral("sources"),          QStringLiteral("categories"),   QStringLiteral("history"),
        QStringLiteral("watchlist"),        QStringLiteral("favoriteChannels"),
        QStringLiteral("favoriteCategories"), QStringLiteral("recentChannels"),
        QStringLiteral("preferredLiveQualities"), QStringLiteral("preferredVodVariants"),
        QStringLiteral("collections"),      QStringLiteral("playlists"),    QStringLiteral("epgReminders"),
        QStringLiteral("trackerStatuses")};
    return library.contains(name);
}

// A narrower set than isLibrarySection: it leaves out "categories", "recentChannels" and the two
// preferred quality and variant sections. The names in it are also library sections.
bool ProfileSnapshot::isUseSection(const QString &name) {
    static const QStringList use = {QStringLiteral("sources"),          QStringLiteral("history"),
                                    QStringLiteral("watchlist"),        QStringLiteral("favoriteChannels"),
                                    QStringLiteral("favoriteCategories"), QStringLiteral("collections"),
                                    QStringLiteral("playlists"),        QStringLiteral("epgReminders"),
                                    QStringLiteral("trackerStatuses")};
    return use.contains(name);
}

QString ProfileSnapshot::snapshotPath(const QString &profileId) {
    // For the profile id "abc" this gives the profiles folder followed by "/abc.json".
    return kProfilesFolder + QLatin1Char('/') + profileId + QStringLiteral(".json");
}

const SnapshotSection *ProfileSnapshot::section(const QString &name) const { return SectionIndex(sections).find(name); }

Json ProfileSnapshot::toJson() const {
    Json j = Json::object();
    j["schema"] = schema;
    j["profileId"] = profileId.toStdString();
    j["profileName"] = profileName.toStdString();
    j["deviceId"] = deviceId.toStdString();
    j["updatedAt"] = isoJson(updatedAt);
    Json map = Json::object();
    for (const auto &[name, s] : sections)
        map[name.toStdString()] = s.toJson();
    j["sections"] = std::move(map);
    // Photo and time are written together or not at all. A time without a photo is written with
    // empty text, so the reader can still see when the avatar last changed.
    if (avatarUpdatedAt) {
        j["avatarUpdatedAt"] = isoJson(*avatarUpdatedAt);
        j["avatarPhoto"] = avatarPhoto.value_or(QString()).toStdString();
    }
    return j;
}

// Header errors reject the whole document, while an unusable section is mostly just skipped.
// textField signals a value of the wrong kind by throwing WrongKind, which the handler at the end
// turns into none.
std::optional<ProfileSnapshot> ProfileSnapshot::tryFromJson(const Json &object) {
    if (!object.is_object())
        return std::nullopt;
    try {
        ProfileSnapshot s;
        const std::optional<QString> id = textField(object, "profileId");
        if (!id || id->trimmed().isEmpty())
            return std::nullopt;
        s.profileId = id->trimmed();
        if (const Json *schema = member(object, "schema"); schema && !schema->is_null()) {
            if (!schema->is_number())
                return std::nullopt;
            // The fraction is cut off before the check: 1.9 counts as 1 and is accepted, 2 is
            // refused as a newer schema.
            const double value = std::trunc(schema->get<double>());
            if (value > 1)
                return std::nullopt;
            // Very low numbers are clamped to -1000000000, because converting a double outside the
            // range of int is undefined.
            s.schema = value < -1e9 ? -1000000000 : int(value);
        }
        if (const Json *map = member(object, "sections"); map && map->is_object()) {
            for (auto it = map->begin(); it != map->end(); ++it) {
                if (!it.value().is_object())
                    continue;
                const std::optional<DateTime> at = dateField(it.value(), "updatedAt");
                // A section without a readable time is skipped, as merging could not rank it. If
                // the time is present but is no text, dateField throws and the whole document is
                // refused.
                if (!at)
                    continue;
                const Json *data = member(it.value(), "data");
                // A section with a time but no "data" is kept with JSON null as its value.
                s.sections.emplace_back(QString::fromStdString(it.key()),
                                        SnapshotSection::of(*at, data ? *data : Json()));
            }
        }
        s.avatarUpdatedAt = dateField(object, "avatarUpdatedAt");
        // The photo is read only together with a valid time. Once there is a time the photo is set
        // too, as empty text if it is absent or of another kind.
        if (s.avatarUpdatedAt) {
            const Json *photo = member(object, "avatarPhoto");
            s.avatarPhoto = photo && photo->is_string() ? qText(*photo) : QString();
        }
        // The default name applies only when the field is absent or null; a name of spaces only is
        // trimmed to empty text and not replaced.
        s.profileName = textField(object, "profileName").value_or(QStringLiteral("Profile")).trimmed();
        s.deviceId = textField(object, "deviceId").value_or(QString()).trimmed();
        s.updatedAt = dateField(object, "updatedAt").value_or(DateTime());
        return s;
    } catch (const WrongKind &) {
        return std::nullopt;
    }
}

std::optional<ProfileSnapshot> ProfileSnapshot::decode(const QString &text) {
    // Text that does not parse and a root that is no object both give none, the same answer as a
    // refused document.
    const std::optional<Json> root = json::tryParseAnswer(text);
    if (!root || !root->is_object())
        return std::nullopt;
    return tryFromJson(*root);
}

// Encodes the slimmed copy; this snapshot keeps its full data.
QString ProfileSnapshot::encodeWire() const { return compactJson(forWire().toJson()); }

// ---- combining ----------------------------------------------------------------

ProfileSnapshot ProfileSnapshot::mergedWith(const ProfileSnapshot &theirs) const {
    SnapshotSections out = combineSections(sections, theirs.sections, [](const QString &name, const SnapshotSection &m,
                                                                         const SnapshotSection &t) {
        // Other sections are taken whole from the side with the later time; on equal times this
        // side wins.
        if (name != QLatin1String("history"))
            return m.updatedAt >= t.updatedAt ? m : t;
        const bool mineEmpty = HistorySyncData::isItemsEmpty(m.value());
        const bool theirsEmpty = HistorySyncData::isItemsEmpty(t.value());
        // A history emptied on one side, if newer, replaces the other side's.
        if (mineEmpty && !theirsEmpty && m.updatedAt > t.updatedAt)
            return reencodedHistory(m);
        if (theirsEmpty && !mineEmpty && t.updatedAt > m.updatedAt)
            return reencodedHistory(t);
        return historyUnion(m, t);
    });
    return withHeader(*this, theirs, std::move(out));
}

// Content goes before time here: an empty section stamped 12:00 loses to a filled one from 09:00.
// The times decide only if both sides are filled or both are empty. The history is united in any
// case, so an empty one cannot wipe the other's records.
ProfileSnapshot ProfileSnapshot::seededWith(const ProfileSnapshot &theirs) const {
    SnapshotSections out = combineSections(sections, theirs.sections, [](const QString &name, const SnapshotSection &m,
                                                                         const SnapshotSection &t) {
        if (name == QLatin1String("history"))
            return historyUnion(m, t);
        const bool mineEmpty = isEmptySectionData(m.value());
        const bool theirsEmpty = isEmptySectionData(t.value());
        if (mineEmpty != theirsEmpty)
            return mineEmpty ? t : m;
        return m.updatedAt >= t.updatedAt ? m : t;
    });
    return withHeader(*this, theirs, std::move(out));
}

// The other side's sections win whatever their times, but sections only this side has are kept and
// the histories are united.
ProfileSnapshot ProfileSnapshot::adopt(const ProfileSnapshot &theirs) const {
    SnapshotSections out = combineSections(sections, theirs.sections, [](const QString &name, const SnapshotSection &m,
                                                                         const SnapshotSection &t) {
        return name == QLatin1String("history") ? historyUnion(m, t) : t;
    });
    ProfileSnapshot result = withHeader(*this, theirs, std::move(out));
    // withHeader picks name and device by time, so both are overwritten here. The profile id of
    // this side and the later of the two times stay as they are.
    result.profileName = theirs.profileName;
    result.deviceId = theirs.deviceId;
    return result;
}

ProfileSnapshot ProfileSnapshot::merge(MergeMode mode, const ProfileSnapshot &mine, const ProfileSnapshot &theirs) {
    switch (mode) {
    case MergeMode::adopt:
        return mine.adopt(theirs);
    case MergeMode::seed:
        return mine.seededWith(theirs);
    case MergeMode::merge:
        break;
    }
    return mine.mergedWith(theirs);
}

SnapshotAvatar ProfileSnapshot::mergeAvatar(const std::optional<DateTime> &myTime,
                                            const std::optional<QString> &myPhoto,
                                            const std::optional<DateTime> &theirTime,
                                            const std::optional<QString> &theirPhoto) {
    if (!myTime && !theirTime)
        return {};
    // The other photo wins only if its time is strictly later; on equal times this side's stays. A
    // winning time without a photo gives empty text, so a later removal also replaces an older
    // photo.
    if (theirTime && (!myTime || *theirTime > *myTime))
        return {theirTime, theirPhoto.value_or(QString())};
    return {myTime, myPhoto.value_or(QString())};
}

// First joins the deletion marks, then the records, and then checks the joined records against the
// joined marks, so a deletion on one device also removes the record that came from the other.
HistorySyncData ProfileSnapshot::mergeHistoryData(const Json &myData, const Json &theirData) {
    HistorySyncData mine = HistorySyncData::parse(myData);
    const HistorySyncData theirs = HistorySyncData::parse(theirData);
    QMap<QString, DateTime> marks = mine.deleted;
    for (auto it = theirs.deleted.constBegin(); it != theirs.deleted.constEnd(); ++it) {
        const auto present = marks.constFind(it.key());
        // If both sides marked the same key, the later deletion time is kept.
        if (present == marks.constEnd() || it.value() > *present)
            marks.insert(it.key(), it.value());
    }
    HistorySyncData out;
    for (Json &item : mergeHistory(mine.items, theirs.items)) {
        const QString id = idOf(item);
        if (id.isEmpty())
            continue;
        const std::optional<DateTime> watched = watchedTime(item);
        bool drop = false;
        auto test = [&](const QString &key) {
            const auto mark = marks.constFind(key);
            if (mark == marks.constEnd())
                return;
            // A record survives only if it was watched after the deletion; an undated one is
            // dropped. With a mark at 10:00, a record from 10:00 goes and one from 10:05 stays.
            // The surviving record also cancels the mark, so it is not written again.
            if (!watched || *watched <= *mark)
                drop = true;
            else
                marks.remove(key);
        };
        // The id is tested before the address. A record dropped by its id leaves the address mark
        // untouched, because the second test is then not reached.
        test(id);
        if (drop)
            continue;
        const Json *url = member(item, "playUrl");
        if (url && url->is_string()) {
            if (const std::optional<QString> key = HistorySyncData::urlTombstoneKey(qText(*url)))
                test(*key);
        }
        if (drop)
            continue;
        out.items.push_back(std::move(item));
    }
    out.deleted = std::move(marks);
    return out;
}

std::vector<Json> ProfileSnapshot::mergeHistory(const std::vector<Json> &myItems,
                                                const std::vector<Json> &theirItems) {
    std::vector<Json> merged;
    // Maps a record id to its position in `merged`. Positions stay valid when the vector grows,
    // which pointers to the records would not.
    QHash<QString, std::size_t> at;
    merged.reserve(myItems.size() + theirItems.size());
    at.reserve(qsizetype(myItems.size() + theirItems.size()));
    auto absorb = [&](const std::vector<Json> &items) {
        for (const Json &item : items) {
            if (!item.is_object())
                continue;
            const QString id = idOf(item);
            // Records without an id cannot be matched with the other side and are left out.
            if (id.isEmpty())
                continue;
            const auto found = at.constFind(id);
            if (found == at.constEnd()) {
                at.insert(id, merged.size());
                merged.push_back(item);
                continue;
            }
            Json &stored = merged[*found];
            // The fresher record is the primary one and the other only fills its gaps. The
            // combined record is complete before it is assigned, so `stored` can be both an
            // argument and the target.
            stored = isFresher(item, stored) ? coalesceHistoryItem(item, stored) : coalesceHistoryItem(stored, item);
        }
    };
    // Own records go first: on a full tie the stored one stays primary, so this side's values win.
    // Duplicates within one list are combined the same way.
    absorb(myItems);
    absorb(theirItems);
    struct Keyed {
        std::optional<DateTime> watched;
        QString id;
        std::size_t index;
    };
    std::vector<Keyed> keys;
    keys.reserve(merged.size());
    // Times and ids are read once per record here, so the sort need not parse dates in each
    // comparison.
    for (std::size_t k = 0; k < merged.size(); ++k)
        keys.push_back({watchedTime(merged[k]), idOf(merged[k]), k});
    // Newest first, undated last; equal times by id so every device writes one order.
    std::stable_sort(keys.begin(), keys.end(), [](const Keyed &a, const Keyed &b) {
        if (a.watched.has_value() != b.watched.has_value())
            return a.watched.has_value();
        if (a.watched && *a.watched != *b.watched)
            return *a.watched > *b.watched;
        return a.id < b.id;
    });
    std::vector<Json> out;
    out.reserve(merged.size());
    // Each index occurs once in `keys`, so each record can be moved out without being read again
    // afterwards.
    for (const Keyed &k : keys)
        out.push_back(std::move(merged[k.index]));
    return out;
}

// Fills gaps in `primary` from `secondary` and leaves its other values alone. Example: a blank
// title takes the other record's "A", but a progress of 0 stays 0, even if the other holds 0.8,
// since numbers are not blank.
Json ProfileSnapshot::coalesceHistoryItem(const Json &primary, const Json &secondary) {
    Json out = primary;
    if (secondary.is_object()) {
        for (auto it = secondary.begin(); it != secondary.end(); ++it) {
            const auto present = out.find(it.key());
            if (present != out.end() && !isBlank(*present))
                continue;
            if (isBlank(it.value()))
                continue;
            out[it.key()] = it.value();
        }
    }
    // After the loop the poster is blank only if neither record had one; the thumbnail then stands
    // in for it.
    const Json *poster = member(out, "posterUrl");
    if (!poster || isBlank(*poster)) {
        const Json *thumb = member(out, "thumbnailUrl");
        if (!thumb)
            thumb = member(secondary, "thumbnailUrl");
        if (thumb && !isBlank(*thumb)) {
            // `thumb` may point into `out`, so the value is copied before a key is added to `out`.
            const Json copy = *thumb;
            out["posterUrl"] = copy;
        }
    }
    return out;
}

// ---- wire form ----------------------------------------------------------------

ProfileSnapshot ProfileSnapshot::copyWith(SnapshotSections newSections) const {
    ProfileSnapshot out = *this;
    out.sections = std::move(newSections);
    return out;
}

// Section times stay unchanged, so slimming does not make a section look newer in a later merge.
// "categories" is sent as an empty list at its own time, the history and tracker statuses are
// reduced, and other sections share their data with this snapshot.
ProfileSnapshot ProfileSnapshot::forWire() const {
    SnapshotSections out;
    out.reserve(sections.size());
    for (const auto &[name, s] : sections) {
        if (name == QLatin1String("categories"))
            out.emplace_back(name, SnapshotSection::of(s.updatedAt, Json::array()));
        else if (name == QLatin1String("history"))
            out.emplace_back(name,
                             SnapshotSection::of(s.updatedAt, HistorySyncData::parse(s.value()).slimmed().toWire()));
        else if (name == QLatin1String("trackerStatuses"))
            out.emplace_back(name, SnapshotSection::of(s.updatedAt, slimTrackerStatusesData(s.value())));
        else
            out.emplace_back(name, s);
    }
    return copyWith(std::move(out));
}

Json ProfileSnapshot::slimTrackerStatusesData(const Json &data) {
    // Data that is no list becomes an empty list, so the wire form is an array in either case.
    Json out = Json::array();
    if (!data.is_array())
        return out;
    for (const Json &element : data) {
        if (!element.is_object())
            continue;
        const Json *status = member(element, "status");
        const QString text = status ? textForm(*status) : QString();
        // Only records with one of these three statuses are sent, and those are copied whole.
        if (text == QLatin1String("dropped") || text == QLatin1String("hold") || text == QLatin1String("watching"))
            out.push_back(element);
    }
    return out;
}

// Builds the record from a fixed set of fields, so a field not named here is not sent. A new
// history field has to be added below to reach other devices.
Json ProfileSnapshot::slimHistoryItem(const Json &item) {
    Json out = Json::object();
    auto orDefault = [&](const char *key, Json fallback) {
        const Json *v = member(item, key);
        // The default replaces only an absent field; a present null or empty value is copied as it
        // is.
        out[key] = v ? *v : std::move(fallback);
    };
    auto ifNotBlank = [&](const char *key) {
        const Json *v = member(item, key);
        if (v && !isBlank(*v))
            out[key] = *v;
    };
    // An absent id becomes null but the record is kept; mergeHistory later skips records without a
    // text id.
    orDefault("id", Json());
    orDefault("title", "");
    orDefault("playUrl", "");
    orDefault("kind", "vod");
    orDefault("origin", "url");
    orDefault("progress", 0);
    ifNotBlank("subtitle");
    auto trimmedText = [&](const char *key) -> QString {
        const Json *v = member(item, key);
        return v && v->is_string() ? qText(*v).trimmed() : QString();
    };
    QString poster = trimmedText("posterUrl");
    // The thumbnail takes the place of a missing poster and is not sent as a field of its own.
    // coalesceHistoryItem uses the same fallback.
    if (poster.isEmpty())
        poster = trimmedText("thumbnailUrl");
    if (!poster.isEmpty())
        out["posterUrl"] = poster.toStdString();
    for (const char *key : {"durationMs", "channelId", "channelName", "streamId"})
        ifNotBlank(key);
    // A count of days that does not fit a whole number is not kept.
    if (const Json *days = member(item, "catchupDays");
        days && days->is_number() && days->get<double>() > 0 && days->get<double>() < 9223372036854775808.0)
        out["catchupDays"] = static_cast<std::int64_t>(std::trunc(days->get<double>()));
    for (const char *key : {"lastWatchedAt", "sourceId", "simklId", "detailsId", "tmdbId", "anilistId", "imdbId",
                            "tvdbId", "year", "seasonNumber", "episodeNumber", "seriesId", "serverItemId",
                            "torrentFile"})
        ifNotBlank(key);
    // Written only when true; false, absent and non-boolean values all leave the field out.
    if (const Json *adult = member(item, "isAdult"); adult && adult->is_boolean() && adult->get<bool>())
        out["isAdult"] = true;
    return out;
}

} // namespace kivo
