#pragma once

#include "core/date_time.h"
#include "core/json.h"

#include <QMap>
#include <QString>
#include <QStringView>
#include <QStringList>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kivo {

// One named part of a profile snapshot: when its content last changed and the
// content, an immutable JSON tree shared between snapshots.
struct SnapshotSection {
    DateTime updatedAt;
    std::shared_ptr<const Json> data;

    static SnapshotSection of(DateTime updatedAt, Json data);
    // Null when no data is held.
    const Json &value() const;
    // {"updatedAt": ISO-8601 UTC, "data": ...}.
    Json toJson() const;
};

// A shared section value. Freeing a tree of many records at once takes longer
// than a frame, so when the last holder lets go of one on the UI thread, its
// records are freed over the next loop turns.
std::shared_ptr<const Json> sharedSectionValue(Json value);

// Sections in document order.
using SnapshotSections = std::vector<std::pair<QString, SnapshotSection>>;

// The content of the `history` section: items in their compact sync form and
// tombstones (an item id, or "url:" and the trimmed play address) with the
// time of the deletion.
struct HistorySyncData {
    std::vector<Json> items;
    QMap<QString, DateTime> deleted;

    // Lenient: null and other kinds give nothing, an array gives its objects,
    // an object its "items" objects and its readable "deleted" marks. An item
    // whose "id", "playUrl", "posterUrl" or "thumbnailUrl" is neither text nor
    // null is dropped.
    static HistorySyncData parse(const Json &value);
    // The bare item array without tombstones, else {"items", "deleted"}.
    Json toWire() const;
    static bool isItemsEmpty(const Json &value);
    static std::optional<QString> urlTombstoneKey(const std::optional<QString> &playUrl);
    // Every item in its wire form; tombstones unchanged.
    HistorySyncData slimmed() const;
};

// How a run combines the local snapshot with the target's.
enum class MergeMode { adopt, seed, merge };
QString mergeModeName(MergeMode mode);

// The picture a merge keeps.
struct SnapshotAvatar {
    std::optional<DateTime> updatedAt;
    std::optional<QString> photo;
};

// A profile's syncable state: 25 named sections with their change times, the
// header, and the picture (standard Base64 JPEG; "" for a removed picture).
// Merges and slimming are pure and give new snapshots.
struct ProfileSnapshot {
    int schema = 1;
    QString profileId;
    QString profileName;
    QString deviceId;
    DateTime updatedAt;
    SnapshotSections sections;
    std::optional<QString> avatarPhoto;
    std::optional<DateTime> avatarUpdatedAt;

    // The catalogue, in order.
    static const QStringList &sectionNames();
    // Sections of the library group (the others are preferences).
    static bool isLibrarySection(const QString &name);
    // Sections that count when deciding whether a profile holds user data.
    static bool isUseSection(const QString &name);
    // "kivo/profiles/<id>.json".
    static QString snapshotPath(const QString &profileId);
    static inline const QString kProfilesFolder = QStringLiteral("kivo/profiles");

    const SnapshotSection *section(const QString &name) const;
    Json toJson() const;
    // Nothing for an unusable document (no profile id, schema above 1, a
    // wrongly typed text field).
    static std::optional<ProfileSnapshot> tryFromJson(const Json &object);
    // Nothing for text that is not JSON, not an object or not a snapshot.
    static std::optional<ProfileSnapshot> decode(const QString &text);
    // The compact JSON text of the wire form.
    QString encodeWire() const;

    ProfileSnapshot mergedWith(const ProfileSnapshot &theirs) const;
    ProfileSnapshot seededWith(const ProfileSnapshot &theirs) const;
    ProfileSnapshot adopt(const ProfileSnapshot &theirs) const;
    static ProfileSnapshot merge(MergeMode mode, const ProfileSnapshot &mine, const ProfileSnapshot &theirs);

    static SnapshotAvatar mergeAvatar(const std::optional<DateTime> &myTime, const std::optional<QString> &myPhoto,
                                      const std::optional<DateTime> &theirTime,
                                      const std::optional<QString> &theirPhoto);
    static HistorySyncData mergeHistoryData(const Json &myData, const Json &theirData);
    static std::vector<Json> mergeHistory(const std::vector<Json> &myItems, const std::vector<Json> &theirItems);
    static Json coalesceHistoryItem(const Json &primary, const Json &secondary);

    ProfileSnapshot forWire() const;
    ProfileSnapshot copyWith(SnapshotSections sections) const;
    static Json slimTrackerStatusesData(const Json &data);
    static Json slimHistoryItem(const Json &item);
};

// FNV-1a 64 (core/stable_hash.h's basis and prime) folding each whole UTF-16
// code unit into the hash, not its bytes; lower-case hex without leading zeros.
QString fnv1a64CodeUnitsHex(QStringView text);
// Compact JSON text, keys in insertion order.
QString compactJson(const Json &value);
// FNV-1a 64 of the compact JSON text's UTF-16 code units, lower-case hex.
QString sectionHash(const Json &data);
// Null, an empty array, object or text.
bool isEmptySectionData(const Json &data);

} // namespace kivo
