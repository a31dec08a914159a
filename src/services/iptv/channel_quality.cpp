/*
 * Channel titles are read for quality marks in two ways: the marks are stripped to get a base name
 * that variants of one channel share, and they are matched against ordered rules to get a rank and
 * a label. The base names feed the preference keys and the family titles, while the ranks order
 * the variants and steer the choice of one to play. The pick functions return references or
 * pointers into the list they are given, so that list must outlive the result. Patterns and rules
 * are built once, at first use.
 */
#include "services/iptv/channel_quality.h"

#include "core/optional_text.h"
#include "core/text_patterns.h"

#include <QRegularExpression>
#include <algorithm>
#include <stdexcept>

namespace kivo {
namespace {

using RE = QRegularExpression;

// The mark may stand anywhere between the brackets and need not be a whole word, so "(HDR10)" is
// matched as a whole, just as "[FHD]" is.
const RE &bracketQualityTag() {
    static const RE re(
        QStringLiteral("[\\[\\(][^\\]\\)]*(?:UHD|4K|FHD|HD|SD|HEVC|H\\.?265|1080P?|720P?|2160P?|AUTO|"
                       "STANDARD|BAS[" KIVO_WS "]*D[E\\x{c9}]BIT)[^\\]\\)]*[\\]\\)]"),
        RE::CaseInsensitiveOption);
    return re;
}
// The dash is required: "12 - News" loses its number, but "3sat" keeps it.
const RE &leadingNumber() {
    static const RE re(QStringLiteral("^\\d+[" KIVO_WS "]*[-\\x{2013}\\x{2014}][" KIVO_WS "]*"));
    return re;
}
// Matches "DE: " or "US-NEWS: ". Without a separator nothing matches, so "BBC One" stays as it is.
const RE &leadingPrefix() {
    static const RE re(QStringLiteral("^[A-Z]{2,3}(?:-[A-Z0-9]{2,12})*[" KIVO_WS
                                      "]*[:|\\-\\x{2013}\\x{2014}][" KIVO_WS "]*"),
                       RE::CaseInsensitiveOption);
    return re;
}
// Word boundaries keep longer words intact: "News HD" has a match, "HDTV" has none.
const RE &bareQualityWord() {
    static const RE re(QStringLiteral("\\b(UHD|4K|2160P?|FHD|FULL[" KIVO_WS
                                      "]*HD|1080P?|HD|720P?|SD|480P?|360P?|HEVC|"
                                      "H\\.?265|HQ|LQ|AUTO|STANDARD)\\b"),
                       RE::CaseInsensitiveOption);
    return re;
}
const RE &trailingSeparators() {
    static const RE re(QStringLiteral("[\\|\\-\\x{2013}\\x{2014}:/]+\\z"));
    return re;
}
const RE &blankRuns2() {
    static const RE re(QStringLiteral("[" KIVO_WS "]{2,}"));
    return re;
}
const RE &blankRuns() {
    static const RE re(QStringLiteral("[" KIVO_WS "]+"));
    return re;
}

struct TitleRule {
    RE re;
    int rank;
    const char *label;
};

// Upper-cased titles; first match wins.
const std::vector<TitleRule> &rankRules() {
    // Order matters when a title carries several marks: "News HD HEVC" meets the HD rule first and
    // ranks 200, not 180. The labels stay null because only the rank is read from this list.
    static const std::vector<TitleRule> rules = {
        {RE(QStringLiteral("\\b(UHD|4K|2160P?)\\b")), 400, nullptr},
        {RE(QStringLiteral("\\b(FHD|1080P?|FULL[" KIVO_WS "]*HD)\\b")), 300, nullptr},
        {RE(QStringLiteral("\\b(HD|720P?)\\b")), 200, nullptr},
        {RE(QStringLiteral("\\bAUTO\\b")), 190, nullptr},
        {RE(QStringLiteral("\\bHEVC\\b|\\bH\\.?265\\b")), 180, nullptr},
        {RE(QStringLiteral("\\b(SD|480P?|360P?|STANDARD)\\b")), 100, nullptr},
        {RE(QStringLiteral("\\bBAS[" KIVO_WS "]*D")), 80, nullptr},
    };
    return rules;
}
// The order is not that of rankRules: a title with both SD and HEVC ranks as HEVC, 180, but is
// labelled SD. The ranks here are not read.
const std::vector<TitleRule> &labelRules() {
    static const std::vector<TitleRule> rules = {
        {RE(QStringLiteral("\\b(UHD|4K|2160P?)\\b")), 0, "UHD / 4K"},
        {RE(QStringLiteral("\\b(FHD|1080P?|FULL[" KIVO_WS "]*HD)\\b")), 0, "FHD"},
        {RE(QStringLiteral("\\b(HD|720P?)\\b")), 0, "HD"},
        {RE(QStringLiteral("\\b(SD|480P?|360P?|STANDARD)\\b")), 0, "SD"},
        {RE(QStringLiteral("\\bBAS[" KIVO_WS "]*D")), 0, "LD"},
        {RE(QStringLiteral("\\bAUTO\\b")), 0, "Auto"},
        {RE(QStringLiteral("\\bHEVC\\b")), 0, "HEVC"},
        {RE(QStringLiteral("\\bH\\.?265\\b")), 0, "H.265"},
    };
    return rules;
}

QString removeFirst(const QString &text, const RE &re) {
    const auto m = re.match(text);
    if (!m.hasMatch())
        return text;
    QString out = text;
    out.remove(m.capturedStart(), m.capturedLength());
    return out;
}

// Compares without regard to the locale, so the order is the same on each machine.
int compareCodeUnits(const QString &a, const QString &b) {
    return a.compare(b, Qt::CaseSensitive);
}

} // namespace

// Traced: "12 - DE: News [FHD]" loses the bracket, then "12 - ", then "DE: ", and ends as "News".
// The result is empty only for a blank title.
QString ChannelQuality::baseTitle(const QString &title) {
    const QString trimmed = title.trimmed();
    if (trimmed.isEmpty())
        return trimmed;
    QString t = trimmed;
    // Brackets go before the bare words, since taking FHD out of "[FHD]" first would leave an
    // empty pair behind. The space put in keeps the words on either side apart.
    t.replace(bracketQualityTag(), QStringLiteral(" "));
    // The number goes before the prefix because both patterns are anchored at the start: in "12 -
    // DE: News" the prefix can match only once the number is gone.
    t = removeFirst(t, leadingNumber());
    t = removeFirst(t, leadingPrefix());
    t.replace(bareQualityWord(), QStringLiteral(" "));
    t.remove(trailingSeparators());
    t.replace(blankRuns2(), QStringLiteral(" "));
    t = t.trimmed();
    // A title made of nothing but marks, such as "4K", is returned trimmed instead of empty.
    return t.isEmpty() ? trimmed : t;
}

// Makes names that differ only in case or spacing equal: "BBC  One " and "bbc one" give the same
// key.
QString ChannelQuality::normalizeKey(const QString &text) {
    QString t = text.toLower();
    t.replace(blankRuns(), QStringLiteral(" "));
    return t.trimmed();
}

std::optional<QString> ChannelQuality::preferenceKey(const MediaItem &item,
                                                     const std::optional<QString> &guideDisplayName) {
    // Checked here as well so that baseTitle's pattern work is not done for an item that can have
    // no key.
    if (!trimmedOrNone(item.sourceId))
        return std::nullopt;
    return preferenceKeyOf(item.sourceId, baseTitle(item.title), item.channelName, item.epgChannelId,
                           guideDisplayName);
}

// The first usable name wins: guide name, title, channel name, then the guide channel id. Source
// "s1" with the title base "News" gives "s1|name:news". The title base is used as given, so the
// caller must have put it through baseTitle; the other names are stripped here. Changing the
// format or the order changes the keys, and any stored under the old ones no longer match.
std::optional<QString> ChannelQuality::preferenceKeyOf(const std::optional<QString> &sourceIdText,
                                                       const QString &titleBase,
                                                       const std::optional<QString> &channelName,
                                                       const std::optional<QString> &epgChannelId,
                                                       const std::optional<QString> &guideDisplayName) {
    const auto sourceId = trimmedOrNone(sourceIdText);
    if (!sourceId)
        return std::nullopt;
    const auto nameKey = [&](const QString &base) {
        return *sourceId + QStringLiteral("|name:") + normalizeKey(base);
    };
    if (const auto guide = trimmedOrNone(guideDisplayName)) {
        const QString base = baseTitle(*guide);
        if (!base.isEmpty())
            return nameKey(base);
    }
    if (!titleBase.isEmpty())
        return nameKey(titleBase);
    if (const auto name = trimmedOrNone(channelName)) {
        const QString base = baseTitle(*name);
        if (!base.isEmpty())
            return nameKey(base);
    }
    // The id keeps its case, unlike the names, and its own "epg" marker keeps it from colliding
    // with a name of the same text.
    if (const auto epg = trimmedOrNone(epgChannelId))
        return *sourceId + QStringLiteral("|epg:") + *epg;
    return std::nullopt;
}

int ChannelQuality::rankForTitle(const QString &title) {
    const QString upper = title.toUpper();
    for (const TitleRule &rule : rankRules())
        if (rule.re.match(upper).hasMatch())
            return rule.rank;
    // A title without a known mark sorts below HEVC, 180, and above SD, 100.
    return 150;
}

std::optional<QString> ChannelQuality::labelForTitle(const QString &title) {
    const QString upper = title.toUpper();
    for (const TitleRule &rule : labelRules())
        if (rule.re.match(upper).hasMatch())
            return QString::fromLatin1(rule.label);
    return std::nullopt;
}

// Negative when `a` comes first: the higher rank leads, and equal ranks go by title without regard
// to case.
int ChannelQuality::compareVariants(const MediaItem &a, const MediaItem &b) {
    const int ra = rankFor(a);
    const int rb = rankFor(b);
    if (ra != rb)
        return ra > rb ? -1 : 1;
    return compareCodeUnits(a.title.toLower(), b.title.toLower());
}

QString ChannelQuality::displayTitle(const MediaItem &item, const std::optional<QString> &guideDisplayName) {
    QString chosen = (guideDisplayName ? *guideDisplayName : item.channelName.value_or(QString())).trimmed();
    if (chosen.isEmpty())
        chosen = item.title.trimmed();
    // Even a guide name may carry marks, so whichever text was chosen is stripped too.
    const QString base = baseTitle(chosen);
    return base.isEmpty() ? chosen : base;
}

// A vote: each item puts forward the base of its guide name, or of its title when there is no
// lookup or the name is blank. Two items giving "News" and one giving "News Extra" make "News".
// Bases that differ in case are counted apart.
QString ChannelQuality::familyBaseTitle(const std::vector<MediaItem> &items,
                                        const GuideNameLookup &guideName) {
    std::vector<std::pair<QString, int>> counts;
    for (const MediaItem &item : items) {
        QString name = guideName ? guideName(item).value_or(QString()).trimmed() : QString();
        if (name.isEmpty())
            name = item.title;
        const QString base = baseTitle(name);
        if (base.isEmpty())
            continue;
        auto it = std::find_if(counts.begin(), counts.end(), [&](const auto &p) { return p.first == base; });
        if (it == counts.end())
            counts.emplace_back(base, 1);
        else
            ++it->second;
    }
    if (counts.empty())
        return {};
    // "Less" means better here, so the minimum is the winner: more votes, then the shorter name,
    // then alphabetical order. On a full tie min_element keeps the first seen.
    const auto best = std::min_element(counts.begin(), counts.end(), [](const auto &a, const auto &b) {
        if (a.second != b.second)
            return a.second > b.second;
        if (a.first.size() != b.first.size())
            return a.first.size() < b.first.size();
        return compareCodeUnits(a.first.toLower(), b.first.toLower()) < 0;
    });
    return best->first;
}

QString ChannelQuality::familyDisplayTitle(const MediaItem &representative,
                                           const std::vector<MediaItem> &items,
                                           const GuideNameLookup &guideName) {
    const QString base = familyBaseTitle(items, guideName);
    // Empty when there are no items or none has a usable name; the representative then supplies
    // the title.
    if (!base.isEmpty())
        return base;
    return displayTitle(representative, guideName ? guideName(representative) : std::nullopt);
}

// Expects the items best first, since the front one is the default. A stream named by the session
// wins over the preferred one, and both win over the UHD limit, so an explicit choice may be UHD
// even when allowUhd is false. The limit applies only to the automatic choice.
const MediaItem &ChannelQuality::pickVariant(const std::vector<MediaItem> &items,
                                             const std::optional<QString> &preferredStreamId,
                                             const PickOptions &options) {
    if (items.empty())
        throw std::invalid_argument("variants: must not be empty");
    // A lone variant is returned whatever its rank or the options.
    if (items.size() == 1)
        return items.front();
    const auto byStreamId = [&](const std::optional<QString> &wanted) -> const MediaItem * {
        if (!wanted || wanted->isEmpty())
            return nullptr;
        for (const MediaItem &item : items)
            if (item.streamId && *item.streamId == *wanted)
                return &item;
        return nullptr;
    };
    if (options.sessionStreamId && !options.sessionStreamId->isEmpty()) {
        if (const MediaItem *hit = byStreamId(options.sessionStreamId))
            return *hit;
    }
    if (const MediaItem *hit = byStreamId(preferredStreamId))
        return *hit;
    if (options.allowUhd)
        return items.front();
    for (const MediaItem &item : items)
        if (rankFor(item) < 400)
            return item;
    // Only UHD variants exist, and one of them is better than none.
    return items.front();
}

// Starts from the front each time and relies on `tried` to move on, so the caller must add each
// failed variant before calling again. Null means that all have been tried.
const MediaItem *ChannelQuality::nextVariantAfter(const std::vector<MediaItem> &items,
                                                  const QSet<QString> &tried) {
    for (const MediaItem &item : items) {
        const QString stream = item.streamId.value_or(QString()).trimmed();
        const QString key = stream.isEmpty() ? item.id : stream;
        if (tried.contains(key))
            continue;
        // `tried` may hold stream ids or item ids: an item with stream "42" and id "a" is skipped
        // if either is in the set.
        if (!stream.isEmpty() && tried.contains(item.id))
            continue;
        return &item;
    }
    return nullptr;
}

// Quality outweighs the length of the archive: an FHD variant with 3 days precedes an HD one with
// 7. Days decide only between equal ranks, and the title after that.
int ChannelQuality::compareCatchupSiblings(const MediaItem &a, const MediaItem &b) {
    const int ra = rankFor(a);
    const int rb = rankFor(b);
    if (ra != rb)
        return ra > rb ? -1 : 1;
    if (a.catchupDays != b.catchupDays)
        return a.catchupDays > b.catchupDays ? -1 : 1;
    return compareCodeUnits(a.title.toLower(), b.title.toLower());
}

// A single pass for the best item, so the list need not be sorted. Items without catch-up days or
// a stream id are left out, and null means none is left.
const MediaItem *ChannelQuality::pickCatchupSibling(const std::vector<MediaItem> &items) {
    const MediaItem *best = nullptr;
    for (const MediaItem &item : items) {
        if (item.catchupDays <= 0 || !item.streamId || item.streamId->isEmpty())
            continue;
        // The strict comparison keeps the earlier item on a full tie.
        if (!best || compareCatchupSiblings(item, *best) < 0)
            best = &item;
    }
    return best;
}

// Joins the parts that exist, so no separator is left dangling: the prefix "News", stream 42, the
// label FHD and 7 days give "News · ID 42 · FHD · 7d catchup". With nothing to show the line is
// empty.
QString ChannelQuality::detailLine(const MediaItem &item, const QString &prefix) {
    QStringList parts;
    if (const QString p = prefix.trimmed(); !p.isEmpty())
        parts << p;
    if (item.streamId)
        parts << QStringLiteral("ID ") + *item.streamId;
    if (const auto label = labelFor(item))
        parts << *label;
    if (item.catchupDays > 0)
        parts << QString::number(item.catchupDays) + QStringLiteral("d catchup");
    if (item.group && !item.group->trimmed().isEmpty())
        parts << *item.group;
    return parts.join(QStringLiteral(" \u00b7 "));
}

} // namespace kivo
