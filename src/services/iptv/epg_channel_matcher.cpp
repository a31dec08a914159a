/*
 * Matches playlist channels to guide channels through keys of falling strictness: exact id,
 * normalised id, loose id without its short ending, then name. The same key functions run when an
 * index is built and when it is queried, so a change to their rules moves both sides together.
 * EpgChannelAliasIndex answers with a guide id, EpgLookupIndex with the programmes found under the
 * key. Loose ids and names that fit several guide channels are left out of the indexes, so a
 * lookup goes on to the next key instead of picking one of them.
 */
#include "services/iptv/epg_channel_matcher.h"

#include "compat/ui_yield.h"
#include "services/iptv/channel_quality.h"
#include "core/text_patterns.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace kivo {

namespace {

// Static, so the pattern is compiled once, on first use; the two patterns below work the same way.
const QRegularExpression &blanksOrUnderscores() {
    static const QRegularExpression re(QStringLiteral("[" KIVO_WS "_]+"));
    return re;
}

// Anchored at the end with an optional separator, so "bbc.hd", "bbc-hd" and "bbchd" all give
// "bbc". The leftmost match wins, which takes ".full.hd" as a whole and not just ".hd". An id that
// is nothing but a tag, such as "hd", becomes empty.
const QRegularExpression &qualityTag() {
    static const QRegularExpression re(QStringLiteral("[.\\-]?(?:uhd|4k|fhd|full\\.?hd|hd|sd|hevc|h\\.?265)$"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

// Expects a normalised id, hence the lower-case letters. An ending of two or three letters counts
// whether or not it is a country: "cnn.us" gives "cnn", and "bbc.one" gives "bbc".
const QRegularExpression &countrySuffix() {
    static const QRegularExpression re(QStringLiteral("^(.+)\\.([a-z]{2,3})$"));
    return re;
}

// Runs of dots to one dot, none at either end.
QString collapseDots(const QString &s) {
    QString out;
    out.reserve(s.size());
    for (QChar c : s) {
        // The empty test drops leading dots, the other one repeats. "..a..b." leaves the loop as
        // "a.b.", so at most one final dot remains to be chopped.
        if (c == u'.' && (out.isEmpty() || out.back() == u'.'))
            continue;
        out.append(c);
    }
    if (out.endsWith(u'.'))
        out.chop(1);
    return out;
}

// Blank text counts as absent, so a blank id or name skips its step in the lookups.
std::optional<QString> trimmedNonEmpty(const std::optional<QString> &s) {
    if (!s)
        return std::nullopt;
    QString t = s->trimmed();
    if (t.isEmpty())
        return std::nullopt;
    return t;
}

// Name key to the single guide id that carries it; keys shared by several ids are left out.
QHash<QString, QString> uniqueNameKeys(const QMap<QString, QString> &channelNames) {
    QHash<QString, QString> single;
    QSet<QString> shared;
    for (auto it = channelNames.cbegin(); it != channelNames.cend(); ++it) {
        const QString id = it.key().trimmed();
        if (id.isEmpty())
            continue;
        const QString key = EpgChannelMatcher::normalizeName(it.value());
        if (key.isEmpty() || shared.contains(key))
            continue;
        // Two map keys that differ in outer blanks trim to the same id and are no clash.
        const auto found = single.constFind(key);
        if (found == single.cend()) {
            single.insert(key, id);
        } else if (*found != id) {
            single.remove(key);
            // Remembers the clash after the entry is gone. With ids a, b and c under one name, a
            // enters and b removes it; without this mark c would then enter as if it were unique.
            shared.insert(key);
        }
    }
    return single;
}

// Loose id to the single normalised id that produces it.
QHash<QString, QString> uniqueLooseKeys(const QList<QString> &normalizedIds) {
    QHash<QString, QString> single;
    QSet<QString> shared;
    for (const QString &norm : normalizedIds) {
        const QString loose = EpgChannelMatcher::looseId(norm);
        // An id that loosening leaves unchanged is skipped, since the normalised index already
        // holds it under that key.
        if (loose.isEmpty() || loose == norm || shared.contains(loose))
            continue;
        const auto found = single.constFind(loose);
        if (found == single.cend()) {
            single.insert(loose, norm);
        } else if (*found != norm) {
            // "bbc.one" and "bbc.two" both loosen to "bbc", so neither may claim it.
            single.remove(loose);
            shared.insert(loose);
        }
    }
    return single;
}

// Lookups return a reference, so the answer for no match needs an object that outlives the call.
const EpgProgramList &emptyList() {
    static const EpgProgramList empty;
    return empty;
}

} // namespace

// The order of steps matters: blanks become dots before the prefix test, so "TVG BBC" reaches it
// as "tvg.bbc" and gives "bbc".
QString EpgChannelMatcher::normalizeId(const QString &id) {
    QString s = id.trimmed().toLower();
    if (s.isEmpty())
        return s;
    s.replace(blanksOrUnderscores(), QStringLiteral("."));
    s = collapseDots(s);
    for (const char16_t *prefix : {u"tvg.", u"tvg-", u"channel.", u"channel-", u"epg.", u"epg-"}) {
        if (s.startsWith(QStringView(prefix))) {
            s.remove(0, QStringView(prefix).size());
            // One prefix goes at most: "tvg.epg.news" gives "epg.news".
            break;
        }
    }
    const QRegularExpressionMatch tag = qualityTag().match(s);
    if (tag.hasMatch())
        s.truncate(tag.capturedStart());
    // The cuts can bare a dot at either end: "bbc -hd" became "bbc.-hd", and without its tag it is
    // "bbc." until this call.
    return collapseDots(s);
}

// Normalises its input again, so a raw or a normalised id may be passed. The second pass can cut
// more: "news.hd.hevc" normalises to "news.hd", and from that this gives "news".
QString EpgChannelMatcher::looseId(const QString &id) {
    const QString norm = normalizeId(id);
    if (norm.isEmpty())
        return norm;
    const QRegularExpressionMatch m = countrySuffix().match(norm);
    return m.hasMatch() ? m.captured(1) : norm;
}

QString EpgChannelMatcher::normalizeName(const QString &name) {
    return ChannelQuality::normalizeKey(ChannelQuality::baseTitle(name));
}

// Takes the list by value because the coroutine reads it after suspending, when a caller's list
// might be gone. Of several equal programmes the first is kept.
QCoro::Task<EpgProgramList> EpgChannelMatcher::mergeProgrammesYielding(EpgProgramList programmes) {
    EpgProgramList kept;
    kept.reserve(programmes.size());
    QSet<QString> seen;
    Stopwatch sw;
    for (qsizetype k = 0; k < static_cast<qsizetype>(programmes.size()); ++k) {
        EpgProgram &p = programmes[static_cast<std::size_t>(k)];
        const QString channel = p.channelId.trimmed();
        if (!channel.isEmpty()) {
            // Built before p is moved from. The trimmed channel makes " a" and "a" repeats of each
            // other, though the kept programme retains its own spelling.
            const QString key = channel + u'|' + QString::number(p.start.msSinceEpoch()) + u'|' +
                                QString::number(p.end.msSinceEpoch()) + u'|' + p.title;
            if (!seen.contains(key)) {
                seen.insert(key);
                kept.push_back(std::move(p));
            }
        }
        // Outside the test, so dropped entries also reach the slice check.
        co_await yieldUiSlice(sw, k, kUiSliceCheckMask, QStringLiteral("epg-merge-programmes"));
    }
    // Stable, so programmes with equal start and channel id stay in input order. The sort itself
    // runs in one go, with no yield inside.
    std::stable_sort(kept.begin(), kept.end(), [](const EpgProgram &a, const EpgProgram &b) {
        if (a.start != b.start)
            return a.start < b.start;
        return a.channelId < b.channelId;
    });
    co_await yieldAfterWorkerChunk();
    co_return kept;
}

EpgLookupIndex EpgChannelMatcher::buildIndex(const QMap<QString, QString> &channelNames,
                                             const EpgProgramList &programmes) {
    return EpgLookupIndex::build(channelNames, programmes);
}

// A key must lead to one guide id here, so a normalised id shared by two is dropped: "BBC One" and
// "bbc_one.hd" both give "bbc.one", and neither is stored under it. EpgLookupIndex pools the
// programmes in that case.
EpgChannelAliasIndex EpgChannelAliasIndex::fromChannelNames(const QMap<QString, QString> &channelNames) {
    EpgChannelAliasIndex index;
    index.m_channelNames = channelNames;
    QSet<QString> ambiguous;
    QList<QString> order;
    for (auto it = channelNames.cbegin(); it != channelNames.cend(); ++it) {
        const QString id = it.key().trimmed();
        if (id.isEmpty())
            continue;
        const QString norm = EpgChannelMatcher::normalizeId(id);
        if (norm.isEmpty() || ambiguous.contains(norm))
            continue;
        const auto found = index.m_byNormalizedId.constFind(norm);
        if (found == index.m_byNormalizedId.cend()) {
            index.m_byNormalizedId.insert(norm, id);
            order.append(norm);
        } else if (*found != id) {
            index.m_byNormalizedId.remove(norm);
            ambiguous.insert(norm);
        }
    }
    // Clashing ids must leave before the loose pass. They have no entry in m_byNormalizedId, so
    // value() below would store an empty guide id under their loose key.
    order.removeIf([&](const QString &norm) { return ambiguous.contains(norm); });
    const QHash<QString, QString> loose = uniqueLooseKeys(order);
    for (auto it = loose.cbegin(); it != loose.cend(); ++it)
        index.m_byLooseId.insert(it.key(), index.m_byNormalizedId.value(it.value()));
    index.m_byName = uniqueNameKeys(channelNames);
    return index;
}

std::optional<QString> EpgChannelAliasIndex::resolve(const std::optional<QString> &channelName,
                                                     const std::optional<QString> &title,
                                                     const std::optional<QString> &epgChannelId) const {
    if (const auto id = trimmedNonEmpty(epgChannelId)) {
        // An exact hit ends the search, even if that guide channel has a blank name.
        if (m_channelNames.contains(*id))
            return *id;
        const QString norm = EpgChannelMatcher::normalizeId(*id);
        if (!norm.isEmpty()) {
            if (const auto it = m_byNormalizedId.constFind(norm); it != m_byNormalizedId.cend())
                return *it;
            // Covers a playlist id without the ending that the guide id has: "bbcone" finds
            // "bbcone.uk".
            if (const auto it = m_byLooseId.constFind(norm); it != m_byLooseId.cend())
                return *it;
            // Covers two different endings: "bbcone.us" loosens to "bbcone" and finds "bbcone.uk".
            const QString loose = EpgChannelMatcher::looseId(norm);
            if (!loose.isEmpty() && loose != norm)
                if (const auto it = m_byLooseId.constFind(loose); it != m_byLooseId.cend())
                    return *it;
        }
    }
    // Reached when the id is absent or matched nothing; the channel name goes before the title.
    for (const auto *name : {&channelName, &title}) {
        if (const auto t = trimmedNonEmpty(*name)) {
            const QString key = EpgChannelMatcher::normalizeName(*t);
            if (!key.isEmpty())
                if (const auto it = m_byName.constFind(key); it != m_byName.cend())
                    return *it;
        }
    }
    return std::nullopt;
}

std::optional<QString> EpgChannelAliasIndex::displayNameFor(const std::optional<QString> &channelName,
                                                            const std::optional<QString> &title,
                                                            const std::optional<QString> &epgChannelId) const {
    const auto id = resolve(channelName, title, epgChannelId);
    if (!id)
        return std::nullopt;
    const QString name = m_channelNames.value(*id).trimmed();
    if (!name.isEmpty())
        return name;
    if (const auto own = trimmedNonEmpty(epgChannelId)) {
        const QString ownName = m_channelNames.value(*own).trimmed();
        if (!ownName.isEmpty())
            return ownName;
    }
    return std::nullopt;
}

// Collects copies of the programmes by trimmed id. The order list keeps the ids as first seen,
// which QHash does not, so finish() pools them in a repeatable order.
struct EpgLookupIndex::ExactLists {
    QList<QString> order;
    QHash<QString, std::shared_ptr<EpgProgramList>> lists;

    void add(const EpgProgram &p) {
        const QString id = p.channelId.trimmed();
        if (id.isEmpty())
            return;
        // A new id gets a null entry here, which is how the next test knows it.
        auto &list = lists[id];
        if (!list) {
            list = std::make_shared<EpgProgramList>();
            order.append(id);
        }
        list->push_back(p);
    }
};

// Last step of both builders, so the same input gives the same index whichever one ran.
EpgLookupIndex EpgLookupIndex::finish(const QMap<QString, QString> &channelNames, ExactLists exact) {
    EpgLookupIndex index;
    // Normalised ids pool the lists of every exact id that gives them, in first-seen order.
    QHash<QString, QList<QString>> idsByNorm;
    QList<QString> normOrder;
    for (const QString &id : exact.order) {
        index.m_byExactId.insert(id, exact.lists.value(id));
        const QString norm = EpgChannelMatcher::normalizeId(id);
        if (norm.isEmpty())
            continue;
        auto &ids = idsByNorm[norm];
        if (ids.isEmpty())
            normOrder.append(norm);
        ids.append(id);
    }
    for (const QString &norm : normOrder) {
        const QList<QString> &ids = idsByNorm[norm];
        // A single id shares its list under both keys without a copy. Several ids need a new list,
        // as appending to an exact list would add foreign programmes to that id's own answer.
        if (ids.size() == 1) {
            index.m_byNormalizedId.insert(norm, index.m_byExactId.value(ids.front()));
            continue;
        }
        auto pooled = std::make_shared<EpgProgramList>();
        for (const QString &id : ids) {
            const EpgProgramList &part = *exact.lists.value(id);
            pooled->insert(pooled->end(), part.begin(), part.end());
        }
        index.m_byNormalizedId.insert(norm, std::move(pooled));
    }
    const QHash<QString, QString> loose = uniqueLooseKeys(normOrder);
    for (auto it = loose.cbegin(); it != loose.cend(); ++it) {
        EpgProgramListPtr list = index.m_byNormalizedId.value(it.value());
        if (list && !list->empty())
            index.m_byLooseId.insert(it.key(), std::move(list));
    }
    // Clashes are judged on the guide's names alone: a name carried by two ids is dropped even if
    // just one of them has programmes.
    const QHash<QString, QString> names = uniqueNameKeys(channelNames);
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        EpgProgramListPtr list = index.m_byExactId.value(it.value());
        // A named guide channel without programmes has no exact list, so value() gives null and
        // nothing is stored.
        if (list && !list->empty())
            index.m_byName.insert(it.key(), std::move(list));
    }
    return index;
}

// The coroutine owns both arguments, because it reads them after suspending.
QCoro::Task<EpgLookupIndex> EpgLookupIndex::buildYielding(QMap<QString, QString> channelNames,
                                                          EpgProgramList programmes) {
    ExactLists exact;
    Stopwatch sw;
    for (qsizetype k = 0; k < static_cast<qsizetype>(programmes.size()); ++k) {
        exact.add(programmes[static_cast<std::size_t>(k)]);
        co_await yieldUiSlice(sw, k, kUiSliceCheckMask, QStringLiteral("epg-index-build"));
    }
    co_await yieldAfterWorkerChunk();
    co_return finish(channelNames, std::move(exact));
}

EpgLookupIndex EpgLookupIndex::build(const QMap<QString, QString> &channelNames, const EpgProgramList &programmes) {
    ExactLists exact;
    for (const EpgProgram &p : programmes)
        exact.add(p);
    return finish(channelNames, std::move(exact));
}

// Takes the same steps as resolve(), but a step counts only if it yields programmes, so an exact
// guide id without any falls through to the looser keys and the names. The returned reference may
// point into the index and must not outlive it.
const EpgProgramList &EpgLookupIndex::programmesFor(const std::optional<QString> &channelName,
                                                    const std::optional<QString> &title,
                                                    const std::optional<QString> &epgChannelId) const {
    auto hit = [](const QHash<QString, EpgProgramListPtr> &map, const QString &key) -> const EpgProgramList * {
        const auto it = map.constFind(key);
        return it != map.cend() && *it && !(*it)->empty() ? it->get() : nullptr;
    };
    if (const auto id = trimmedNonEmpty(epgChannelId)) {
        if (const auto *l = hit(m_byExactId, *id))
            return *l;
        const QString norm = EpgChannelMatcher::normalizeId(*id);
        if (!norm.isEmpty()) {
            if (const auto *l = hit(m_byNormalizedId, norm))
                return *l;
            if (const auto *l = hit(m_byLooseId, norm))
                return *l;
            const QString loose = EpgChannelMatcher::looseId(norm);
            if (!loose.isEmpty() && loose != norm)
                if (const auto *l = hit(m_byLooseId, loose))
                    return *l;
        }
    }
    for (const auto *name : {&channelName, &title}) {
        if (const auto t = trimmedNonEmpty(*name)) {
            const QString key = EpgChannelMatcher::normalizeName(*t);
            if (!key.isEmpty())
                if (const auto *l = hit(m_byName, key))
                    return *l;
        }
    }
    return emptyList();
}

} // namespace kivo
