#pragma once

#include "l10n/app_localizations.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace kivo {

// A stored English origin subtitle ("Local file", "Direct URL", "Opened magnet",
// "Opened torrent", "Radio", compared after trimming) in the table's language;
// anything else comes back as it came.
std::optional<QString> localizePersistedSubtitle(const AppLocalizations &table, const std::optional<QString> &subtitle);
QString localizePersistedSubtitle(const AppLocalizations &table, const QString &subtitle);

// The label of a media origin given by its stored name ("localFile", "url",
// "iptvM3u", ..., "download"); an unknown name comes back unchanged.
QString genericOriginLabel(const AppLocalizations &table, QStringView originName);

// Whether `text` is a count of sources as the table's nSources writes it.
bool isMultiSourceCountLabel(const AppLocalizations &table, QStringView text);

struct LocalizedShelfTexts {
    QString title;
    QString subtitle; // empty: no subtitle line
};

// Title and subtitle of a "for you" shelf built with English texts.
LocalizedShelfTexts localizeForYouShelf(const AppLocalizations &table, QStringView id, const QString &title,
                                        const QString &subtitle);

} // namespace kivo
