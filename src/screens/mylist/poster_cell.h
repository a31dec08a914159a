// What one poster cell of the personal lists shows: title, artwork, the
// corner badges and the caption lines. The list models keep one look per row
// and hand it to the PosterCell view through the roles below.
#pragma once

#include "l10n/app_localizations.h"
#include "models/media_item.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariant>
#include <optional>

namespace kivo {

class LibraryProvider;

struct PosterCellInput {
    // The bottom-right badge; empty shows none.
    QString badge;
    std::optional<QString> subtitle;
    bool portrait = false;
    bool live = false;
    bool hasMenu = false;
    // The series corner text when the caller worked it out once for many cells.
    std::optional<QString> seriesCornerText;
};

struct PosterCellLook {
    QString id;
    QString title;
    QString artUrl;
    // "live", "series" or "" for the top-left badge.
    QString corner;
    QString cornerText;
    QString badge;
    QString subtitle;
    bool portrait = false;
    bool hasMenu = false;

    int decodeWidth() const { return portrait ? 320 : 420; }
    // Two title lines without a subtitle, one with.
    int titleLines() const { return subtitle.isEmpty() ? 2 : 1; }
    bool operator==(const PosterCellLook &other) const = default;
};

// The shown title: the live or catch-up title for live items, the grouped
// title for films and series, else the item's own.
QString posterCellTitle(const MediaItem &item, LibraryProvider *library);
// The look with `title` already worked out.
PosterCellLook posterCellLook(const MediaItem &item, const PosterCellInput &input, QString title,
                              const AppLocalizations &t);

// Roles of a list model of poster cells, from Qt::UserRole + 1.
enum class PosterCellRole {
    title = Qt::UserRole + 1,
    artUrl,
    corner,
    cornerText,
    badge,
    subtitle,
    portrait,
    hasMenu,
    decodeWidth,
    titleLines,
    itemId,
    end
};
QHash<int, QByteArray> posterCellRoleNames();
QVariant posterCellData(const PosterCellLook &look, int role);

} // namespace kivo
