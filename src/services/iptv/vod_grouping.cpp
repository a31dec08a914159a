#include "services/iptv/vod_grouping.h"

#include "core/text_patterns.h"
#include "services/metadata/external_ids.h"
#include "services/playback/track_language.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace kivo {
namespace {

using RE = QRegularExpression;

// Separators of a leading language prefix: | : (full-width) : - en dash em dash.
#define KIVO_LANG_SEP "[|:\\x{ff1a}\\-\\x{2013}\\x{2014}]"
#define KIVO_S "[" KIVO_WS "]"

const RE &leadingLangSepDisplay() {
    static const RE re(QStringLiteral("^[A-Za-z]{2,3}" KIVO_S "*" KIVO_LANG_SEP KIVO_S "*"));
    return re;
}
const RE &displayTagNoise() {
    static const RE re(QStringLiteral(KIVO_S "*[\\[\\(][^\\]\\)]*(?:MULTI-?SUB|VOSTFR|SUB|VF|VO|NF)[^\\]\\)]*"
                                             "[\\]\\)]" KIVO_S "*"),
                       RE::CaseInsensitiveOption);
    return re;
}
const RE &trailingYearDash() {
    static const RE re(QStringLiteral(KIVO_S "*[-\\x{2013}\\x{2014}]" KIVO_S "*(19|20)\\d{2}" KIVO_S "*\\z"));
    return re;
}
const RE &whitespaceRuns() {
    static const RE re(QStringLiteral(KIVO_S "+"));
    return re;
}
const RE &leadingLangSep() {
    static const RE re(QStringLiteral("^[a-z]{2,3}" KIVO_S "*" KIVO_LANG_SEP KIVO_S "*"));
    return re;
}
const RE &bracketOrParenTags() {
    static const RE re(QStringLiteral("\\[[^\\]]*\\]|\\([^\\)]*\\)"));
    return re;
}
const RE &iptvQualityNoise() {
    static const RE re(QStringLiteral("\\b(4k|uhd|1080p|720p|2160p|hdr|hevc|x264|x265|bluray|web-?dl|webrip|"
                                      "multi-?sub|multi|vostfr|vfq|vff|vf|vo|fhd|hd|nf|sub)\\b"));
    return re;
}
const RE &yearToken() {
    static const RE re(QStringLiteral("\\b(19|20)\\d{2}\\b"));
    return re;
}
const RE &yearCapture() {
    static const RE re(QStringLiteral("\\b((?:19|20)\\d{2})\\b"));
    return re;
}
const RE &nonAlnum() {
    static const RE re(QStringLiteral("[^a-z0-9]+"));
    return re;
}
const RE &languagePrefix() {
    static const RE re(QStringLiteral("^([A-Za-z]{2,3})" KIVO_S "*(" KIVO_LANG_SEP ")" KIVO_S "*"));
    return re;
}

void removeFirst(QString &text, const RE &re) {
    const QRegularExpressionMatch m = re.match(text);
    if (m.hasMatch())
        text.remove(m.capturedStart(), m.capturedLength());
}

QString collapseBlanks(QString text) {
    return text.replace(whitespaceRuns(), QStringLiteral(" ")).trimmed();
}

std::optional<qint64> yearOf(const MediaItem &item) {
    if (item.year)
        return *item.year;
    return VodGrouping::yearFromTitle(item.title);
}

bool notBlank(const std::optional<QString> &s) {
    return s && !s->trimmed().isEmpty();
}

std::optional<qint64> resolvedTmdb(const MediaItem &item) {
    return ExternalIds::resolvedTmdbId(item.id, item.originalTitle, item.title, item.tmdbId, item.tags);
}

} // namespace

std::optional<QString> VodGrouping::languageFromTitle(QStringView title) {
    const QRegularExpressionMatch m = languagePrefix().match(title.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    std::optional<QString> code = knownLangCode(m.capturedView(1));
    if (!code)
        return std::nullopt;
    const QStringView sep = m.capturedView(2);
    if (sep == u"|" || sep == u"\uff1a")
        return code;
    if (*code == u"it")
        return std::nullopt;
    return code;
}

std::optional<QString> VodGrouping::knownLangCode(QStringView code) {
    const QString text = code.trimmed().toString().toLower();
    if (text.isEmpty())
        return std::nullopt;
    if (text == u"mul" || text.startsWith(u"multi"))
        return QStringLiteral("multi");
    if (!TrackLanguage::isCatalogLanguageTag(text)) {
        if (text.size() != 2 || !std::all_of(text.begin(), text.end(), [](QChar c) {
                return c.unicode() >= u'a' && c.unicode() <= u'z';
            }))
            return std::nullopt;
    }
    if (std::optional<QString> n = TrackLanguage::normalize(QStringView(text)))
        return n;
    return text;
}

QString VodGrouping::displayTitleFor(const QString &title) {
    QString t = title.trimmed();
    if (languageFromTitle(t))
        removeFirst(t, leadingLangSepDisplay());
    t.replace(displayTagNoise(), QStringLiteral(" "));
    removeFirst(t, trailingYearDash());
    t = collapseBlanks(std::move(t));
    return t.isEmpty() ? title : t;
}

QString VodGrouping::normalizeTitle(QStringView title) {
    QString t = title.toString().toLower().trimmed();
    if (languageFromTitle(t))
        removeFirst(t, leadingLangSep());
    const QString blank = QStringLiteral(" ");
    t.replace(bracketOrParenTags(), blank);
    t.replace(iptvQualityNoise(), blank);
    t.replace(yearToken(), blank);
    t.replace(nonAlnum(), blank);
    return collapseBlanks(std::move(t));
}

std::optional<qint64> VodGrouping::yearFromTitle(QStringView title) {
    const QRegularExpressionMatch m = yearCapture().match(title);
    if (!m.hasMatch())
        return std::nullopt;
    return m.capturedView(1).toLongLong();
}

QStringList VodGrouping::nameGroupAliasesFor(bool isSeries, const std::optional<QString> &originalTitle,
                                             const QString &title, std::optional<qint64> year) {
    const QString prefix = isSeries ? QStringLiteral("name:tv:") : QStringLiteral("name:");
    QStringList out;
    auto addFor = [&](QStringView text) {
        const QString n = normalizeTitle(text);
        if (n.size() < 2)
            return;
        const QString bare = prefix + n;
        if (!out.contains(bare))
            out.append(bare);
        if (year) {
            const QString dated = bare + u'|' + QString::number(*year);
            if (!out.contains(dated))
                out.append(dated);
        }
    };
    addFor(title);
    if (originalTitle) {
        const QString original = originalTitle->trimmed();
        if (!original.isEmpty())
            addFor(original);
    }
    return out;
}

QStringList VodGrouping::nameGroupAliases(const MediaItem &item) {
    return nameGroupAliasesFor(item.kind == MediaKind::series, item.originalTitle, item.title, yearOf(item));
}

bool VodGrouping::isAmbiguousBareTitle(QStringView normalizedTitle) {
    return normalizedTitle.split(u' ', Qt::SkipEmptyParts).size() <= 1;
}

std::optional<QString> VodGrouping::nameGroupKeyFor(bool isSeries, const std::optional<QString> &sourceId,
                                                    const QString &title, std::optional<qint64> year) {
    const QString n = normalizeTitle(title);
    if (n.size() < 2)
        return std::nullopt;
    const QString p = isSeries ? QStringLiteral("tv:") : QString();
    if (year)
        return QStringLiteral("name:") + p + n + u'|' + QString::number(*year);
    if (isAmbiguousBareTitle(n))
        return std::nullopt;
    const QString source = sourceId ? sourceId->trimmed() : QString();
    if (source.isEmpty())
        return std::nullopt;
    return QStringLiteral("srcname:") + source + u':' + p + n;
}

std::optional<QString> VodGrouping::nameGroupKey(const MediaItem &item) {
    return nameGroupKeyFor(item.kind == MediaKind::series, item.sourceId, item.title, yearOf(item));
}

std::optional<QString> VodGrouping::groupKey(const MediaItem &item) {
    const std::optional<qint64> tmdb = resolvedTmdb(item);
    if (tmdb && *tmdb >= 1)
        return (item.kind == MediaKind::series ? QStringLiteral("tmdb:tv:") : QStringLiteral("tmdb:movie:")) +
               QString::number(*tmdb);
    const std::optional<QString> imdb =
        ExternalIds::resolvedImdbId(item.id, item.imdbId, item.originalTitle, item.title, item.tags);
    if (imdb && !imdb->isEmpty())
        return QStringLiteral("imdb:") + *imdb;
    if (item.anilistId && *item.anilistId >= 1)
        return QStringLiteral("anilist:") + QString::number(*item.anilistId);
    return nameGroupKey(item);
}

bool VodGrouping::isIdentityGroupKey(QStringView key) {
    return key.startsWith(u"tmdb:") || key.startsWith(u"imdb:") || key.startsWith(u"anilist:");
}

QString VodGrouping::preferenceKey(const MediaItem &item) {
    return groupKey(item).value_or(item.id);
}

std::optional<QString> VodGrouping::streamIdentity(const MediaItem &item) {
    const QString url = item.playUrl.trimmed();
    if (url.isEmpty())
        return std::nullopt;
    const QString source = item.sourceId ? item.sourceId->trimmed() : QString();
    const QString torrent = item.torrentFile ? item.torrentFile->trimmed() : QString();
    return source + u'\t' + url + u'\t' + torrent;
}

QStringList VodGrouping::significantTitleTokens(QStringView title) {
    QStringList out;
    for (const QString &word : normalizeTitle(title).split(u' ', Qt::SkipEmptyParts))
        if (word.size() >= 5 && !out.contains(word))
            out.append(word);
    return out;
}

VodGrouping::SiblingProbe::SiblingProbe(const MediaItem &anchor) : m_anchor(anchor) {
    if (anchor.origin != MediaOrigin::iptvXtream || !notBlank(anchor.sourceId))
        return;
    m_sourceId = anchor.sourceId->trimmed();
    m_year = yearOf(anchor);
    if (!m_year)
        return;
    m_tokens = significantTitleTokens(displayTitleFor(anchor.title));
    if (m_tokens.isEmpty() || (m_tokens.size() == 1 && m_tokens.front().size() < 6))
        return;
    m_usable = true;
}

bool VodGrouping::SiblingProbe::matches(const MediaItem &item) const {
    if (&item == &m_anchor || item.id == m_anchor.id)
        return false;
    if (item.origin != MediaOrigin::iptvXtream || !item.sourceId || item.sourceId->trimmed() != m_sourceId)
        return false;
    if (item.kind != MediaKind::vod || item.seasonNumber || item.episodeNumber || notBlank(item.seriesId))
        return false;
    if (!item.streamId || item.streamId->isEmpty())
        return false;
    const std::optional<qint64> tmdb = resolvedTmdb(item);
    if (tmdb && *tmdb >= 1)
        return false;
    if (yearOf(item) != m_year)
        return false;
    const QString hay = u' ' + normalizeTitle(item.title) + u' ';
    for (const QString &token : m_tokens)
        if (!hay.contains(u' ' + token + u' '))
            return false;
    return true;
}

QStringList VodGrouping::uniqueSourceIds(const std::vector<MediaItem> &items) {
    QStringList out;
    QSet<QString> seen;
    for (const MediaItem &item : items) {
        if (!item.sourceId)
            continue;
        const QString id = item.sourceId->trimmed();
        if (!id.isEmpty() && !seen.contains(id)) {
            seen.insert(id);
            out.append(id);
        }
    }
    return out;
}

std::optional<QString> VodGrouping::searchHitSubtitle(int distinctSourceCount, const QString &sourceLabel,
                                                      int variantCount, const QString &versionsLabel) {
    if (distinctSourceCount > 1)
        return std::nullopt;
    const QString chosen = (variantCount > 1 ? versionsLabel : sourceLabel).trimmed();
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen;
}

} // namespace kivo
