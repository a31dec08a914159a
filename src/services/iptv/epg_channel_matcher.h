#pragma once

#include "models/epg_program.h"

#include <QHash>
#include <QMap>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

using EpgProgramList = std::vector<EpgProgram>;
using EpgProgramListPtr = std::shared_ptr<const EpgProgramList>;

class EpgLookupIndex;

// Keys that match a playlist channel to a guide channel, and the merge of guide programme lists.
struct EpgChannelMatcher {
    // Lower case, blanks and underscores to dots, one "tvg."/"channel."/"epg." style prefix and
    // one trailing quality tag dropped: "tvg-BBC_One HD" gives "bbc.one".
    static QString normalizeId(const QString &id);
    // The normalised id without a final dot and 2 or 3 letters: "bbcone.uk" gives "bbcone".
    static QString looseId(const QString &id);
    // The name key of a display or channel name.
    static QString normalizeName(const QString &name);

    // Drops blank channel ids and repeats of (channel, start, end, title); sorted by start, then
    // channel id. Yields to the UI loop while it works.
    static QCoro::Task<EpgProgramList> mergeProgrammesYielding(EpgProgramList programmes);
    static EpgLookupIndex buildIndex(const QMap<QString, QString> &channelNames, const EpgProgramList &programmes);
};

// Resolves a playlist channel to the exact guide channel id from the guide's channel names.
class EpgChannelAliasIndex {
public:
    static EpgChannelAliasIndex fromChannelNames(const QMap<QString, QString> &channelNames);

    std::optional<QString> resolve(const std::optional<QString> &channelName, const std::optional<QString> &title,
                                   const std::optional<QString> &epgChannelId) const;
    std::optional<QString> displayNameFor(const std::optional<QString> &channelName,
                                          const std::optional<QString> &title,
                                          const std::optional<QString> &epgChannelId) const;

    const QMap<QString, QString> &channelNames() const { return m_channelNames; }
    // Only keys that exactly one guide id produces.
    const QHash<QString, QString> &exactByNormalizedId() const { return m_byNormalizedId; }
    const QHash<QString, QString> &exactByLooseId() const { return m_byLooseId; }
    const QHash<QString, QString> &exactByName() const { return m_byName; }

private:
    QMap<QString, QString> m_channelNames;
    QHash<QString, QString> m_byNormalizedId;
    QHash<QString, QString> m_byLooseId;
    QHash<QString, QString> m_byName;
};

// A playlist channel's programmes by the same ladder of keys; lists are shared between keys.
class EpgLookupIndex {
public:
    static QCoro::Task<EpgLookupIndex> buildYielding(QMap<QString, QString> channelNames,
                                                     EpgProgramList programmes);
    static EpgLookupIndex build(const QMap<QString, QString> &channelNames, const EpgProgramList &programmes);

    // The first non-empty list of the ladder, else an empty list.
    const EpgProgramList &programmesFor(const std::optional<QString> &channelName,
                                        const std::optional<QString> &title,
                                        const std::optional<QString> &epgChannelId) const;

    const QHash<QString, EpgProgramListPtr> &byExactId() const { return m_byExactId; }
    const QHash<QString, EpgProgramListPtr> &byNormalizedId() const { return m_byNormalizedId; }
    const QHash<QString, EpgProgramListPtr> &byLooseId() const { return m_byLooseId; }
    const QHash<QString, EpgProgramListPtr> &byName() const { return m_byName; }

private:
    struct ExactLists;
    static EpgLookupIndex finish(const QMap<QString, QString> &channelNames, ExactLists exact);

    QHash<QString, EpgProgramListPtr> m_byExactId;
    QHash<QString, EpgProgramListPtr> m_byNormalizedId;
    QHash<QString, EpgProgramListPtr> m_byLooseId;
    QHash<QString, EpgProgramListPtr> m_byName;
};

} // namespace kivo
