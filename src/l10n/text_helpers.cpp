#include "l10n/text_helpers.h"

#include "l10n/table_data.h"

#include <QVarLengthArray>

namespace kivo {

namespace {

bool isAsciiDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

bool allAsciiDigits(QStringView text) {
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        if (!isAsciiDigit(c))
            return false;
    }
    return true;
}

// "^\d+\s+sources$"
bool matchesEnglishSourceCount(QStringView text) {
    qsizetype i = 0;
    while (i < text.size() && isAsciiDigit(text[i]))
        ++i;
    if (i == 0)
        return false;
    const qsizetype digitsEnd = i;
    while (i < text.size() && text[i].isSpace())
        ++i;
    return i > digitsEnd && text.mid(i) == u"sources";
}

int nSourcesKey() {
    static const int key = [] {
        for (int i = 0; i < AppLocalizations::keyCount(); ++i) {
            if (AppLocalizations::keyName(i) == u"nSources")
                return i;
        }
        return -1;
    }();
    return key;
}

} // namespace

std::optional<QString> localizePersistedSubtitle(const AppLocalizations &table, const std::optional<QString> &subtitle) {
    if (!subtitle)
        return subtitle;
    return localizePersistedSubtitle(table, *subtitle);
}

QString localizePersistedSubtitle(const AppLocalizations &table, const QString &subtitle) {
    const QStringView trimmed = QStringView(subtitle).trimmed();
    if (trimmed.isEmpty())
        return subtitle;
    if (trimmed == u"Local file")
        return table.originLocalFile();
    if (trimmed == u"Direct URL")
        return table.originDirectUrl();
    if (trimmed == u"Opened magnet")
        return table.originOpenedMagnet();
    if (trimmed == u"Opened torrent")
        return table.originOpenedTorrent();
    if (trimmed == u"Radio")
        return table.radio();
    return subtitle;
}

QString genericOriginLabel(const AppLocalizations &table, QStringView originName) {
    if (originName == u"localFile")
        return table.originLocalFile();
    if (originName == u"url")
        return table.url();
    if (originName == u"iptvM3u")
        return QStringLiteral("M3U");
    if (originName == u"iptvXtream")
        return QStringLiteral("Xtream");
    if (originName == u"iptvStalker")
        return QStringLiteral("Stalker");
    if (originName == u"customCatalog")
        return table.originCustomCatalog();
    if (originName == u"torrent")
        return table.originTorrent();
    if (originName == u"jellyfin")
        return QStringLiteral("Jellyfin");
    if (originName == u"emby")
        return QStringLiteral("Emby");
    if (originName == u"plex")
        return QStringLiteral("Plex");
    if (originName == u"download")
        return table.originDownload();
    return originName.toString();
}

bool isMultiSourceCountLabel(const AppLocalizations &table, QStringView text) {
    const QStringView trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return false;
    // nSources of 0, spelled out into a stack buffer straight from the row.
    const l10n_detail::TableData *data = l10n_detail::TableAccess::data(table);
    const l10n_detail::Row &row = data->rows[nSourcesKey()];
    QVarLengthArray<QChar, 128> formatted;
    for (int i = 0; i < row.count; ++i) {
        const l10n_detail::Piece &piece = data->pieces[row.start + i];
        if (piece.arg >= 0)
            formatted.append(u'0');
        else
            formatted.append(reinterpret_cast<const QChar *>(piece.text), piece.size);
    }
    const QStringView zeroText(formatted.constData(), formatted.size());
    const qsizetype zero = zeroText.indexOf(u'0');
    if (zero < 0)
        return matchesEnglishSourceCount(trimmed);
    const QStringView prefix = zeroText.left(zero);
    const QStringView suffix = zeroText.mid(zero + 1);
    if (trimmed.size() < prefix.size() + suffix.size())
        return false;
    if (!trimmed.startsWith(prefix) || !trimmed.endsWith(suffix))
        return false;
    return allAsciiDigits(trimmed.mid(prefix.size(), trimmed.size() - prefix.size() - suffix.size()));
}

LocalizedShelfTexts localizeForYouShelf(const AppLocalizations &table, QStringView id, const QString &title,
                                        const QString &subtitle) {
    if (id == u"jump_back")
        return {table.jumpBackIn(), table.recentlyWatched()};
    if (id == u"favorites")
        return {table.favorites(), subtitle};
    if (id == u"on_now")
        return {table.onNowForYou(), table.airingOnChannelsYouKnow()};
    if (id.startsWith(u"because_"))
        return {table.becauseYouWatch(), subtitle};
    if (id == u"locale") {
        if (title == u"Suggested for you")
            return {table.suggestedForYou(), subtitle};
        const qsizetype space = subtitle.lastIndexOf(u' ');
        const QString word = space < 0 ? subtitle : subtitle.mid(space + 1);
        return {table.inYourLanguage(), word.isEmpty() ? QString() : table.matchedToLang(word)};
    }
    if (id == u"fav_categories")
        return {table.fromFavoriteCategories(), subtitle};
    return {title, subtitle};
}

} // namespace kivo
