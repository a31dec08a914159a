#pragma once

#include "core/date_time.h"
#include "core/json.h"
#include "core/json_read.h"
#include "models/external_tracks.h"
#include "models/media_details.h"
#include "models/media_item.h"
#include "models/media_segment.h"
#include "services/catalog/catalog_client_gate.h"
#include "services/catalog/catalog_client_identity.h"

#include <QHash>
#include <QList>
#include <QString>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

namespace kivo {

// Where a catalogue document was read from; it decides which addresses its
// entries may hold.
struct CatalogDocumentLocation {
    enum class Kind {
        // Shipped with the program: addresses are kept as written.
        bundled,
        // Served over the network: play addresses only with network schemes,
        // guide and track addresses only http(s); relative ones resolve
        // against `address`.
        remote,
        // A file on this computer: relative addresses resolve against its folder.
        localFile,
    };
    Kind kind = Kind::bundled;
    // The document's URL, or the file's path.
    QString address;

    static CatalogDocumentLocation remote(QString url) { return {Kind::remote, std::move(url)}; }
    static CatalogDocumentLocation localFile(QString path) { return {Kind::localFile, std::move(path)}; }

    // A play address as the document may hold it; empty when it may not.
    QString playAddress(const QString &url) const;
    // A guide, subtitle or audio address as the document may hold it; none when it may not.
    std::optional<QString> linkAddress(const QString &url) const;
};

// The rows and details of one catalogue item.
struct CatalogParsedEntry {
    std::vector<MediaItem> items;
    QHash<QString, MediaDetails> details;
};

// Reads item, season, episode and cast objects of the catalogue protocol into
// rows and details, under the gates, profile and inherited playback headers of
// the document being read (set by begin()). A text key holding another JSON
// type, or a number key holding a non-number, throws DecodeError and fails the
// whole document; entries that are not allowed or give nothing are skipped.
class CatalogItemReader {
public:
    void begin(QHash<QString, CatalogClientGate> gates, std::optional<CatalogClientProfile> profile,
               StringMap inheritPlayHeaders, CatalogDocumentLocation location = {});

    const std::optional<CatalogClientProfile> &profile() const { return m_profile; }
    const QHash<QString, CatalogClientGate> &gates() const { return m_gates; }
    const StringMap &inheritedHeaders() const { return m_inherited; }
    const CatalogDocumentLocation &location() const { return m_location; }

    // One item object; none when it is skipped. `sourceId` goes to every row.
    std::optional<CatalogParsedEntry> parseItem(const Json &item, const std::optional<QString> &sourceId);
    // The rows of every object element of an entry list, appended in order;
    // a later row id's details replace an earlier one's.
    void appendEntries(const Json &entries, const std::optional<QString> &sourceId, std::vector<MediaItem> &rows,
                       QHash<QString, MediaDetails> &details);
    // Whether an item, episode or variant is shown to this device: its named
    // source's gate (its own key, else `inheritSourceKey`), its own gate, and
    // a torrent play address only with the torrents capability.
    bool entryAllowed(const Json &entry, const std::optional<QString> &inheritSourceKey,
                      const QString &playUrl = {}) const;

    QList<SeriesSeasonDetails> parseSeasons(const Json &value, const QString &seriesId,
                                            const StringMap &inheritPlayHeaders) const;
    QList<SeriesEpisodeDetails> parseEpisodeList(const Json &episodes, std::int64_t defaultSeason,
                                                 const QString &seriesId, const StringMap &inheritPlayHeaders) const;
    static QList<CastMember> parseCast(const Json &value);
    // The first non-blank of the episode's art keys, trimmed.
    static std::optional<QString> episodeThumbnailUrl(const Json &episode);

    QList<ExternalSubtitle> subtitlesFromJson(const Json &value) const;
    QList<ExternalAudio> audioTracksFromJson(const Json &value) const;

    // Series details built from the episode rows of one document that point
    // to a series, for series without seasons of their own.
    static void attachSiblingEpisodes(const std::vector<MediaItem> &items, QHash<QString, MediaDetails> &details,
                                      const DateTime &now);

private:
    QString stableRowId(const std::optional<QString> &sourceId, MediaKind kind, const QString &title,
                        const QString &playUrl);

    QHash<QString, CatalogClientGate> m_gates;
    std::optional<CatalogClientProfile> m_profile;
    StringMap m_inherited;
    CatalogDocumentLocation m_location;
    // Rows without an id read so far, by their identity digest.
    QHash<quint64, quint64> m_idOccurrences;
};

// The first non-null of `keys` as an integer (a number truncated toward
// zero); any other JSON type throws DecodeError.
std::optional<std::int64_t> catalogIntFromJson(const Json &object, std::initializer_list<const char *> keys);
// Skip segments of an item ("segments"); other types and non-objects are passed over.
QList<MediaSegment> catalogSegmentsFromJson(const Json &value);
// The popularity keys, else 1 / the rank keys; none when neither gives a number.
std::optional<double> parseCatalogItemPopularity(const Json &item);
// Adds a row, or merges it into the first row of the same stream identity.
void addOrMergeCatalogRow(std::vector<MediaItem> &rows, const MediaItem &item);

} // namespace kivo
