/*
 * Works out what a poster cell shows and serves it to the view by role. posterCellTitle finds the
 * title apart from the rest, so a caller can keep it and pass it to posterCellLook, which combines
 * it with the item and the caller's input into a plain value. The role names and the switch in
 * posterCellData go together: a named role without a case would reach QML as an invalid value.
 */
#include "screens/mylist/poster_cell.h"

#include "providers/library/guide/library_guide.h"
#include "providers/library_provider.h"
#include "services/iptv/vod_grouping.h"

namespace kivo {

QString posterCellTitle(const MediaItem &item, LibraryProvider *library) {
    // The guide is asked only while the library exists and is not disposed; otherwise the item's
    // own title stands in.
    if (item.kind == MediaKind::live || item.kind == MediaKind::catchup)
        return library && !library->isDisposed() ? library->guide().liveOrCatchupDisplayTitle(item) : item.title;
    if (item.kind == MediaKind::vod || item.kind == MediaKind::series)
        return VodGrouping::displayTitle(item);
    return item.title;
}

PosterCellLook posterCellLook(const MediaItem &item, const PosterCellInput &input, QString title,
                              const AppLocalizations &t) {
    PosterCellLook look;
    look.id = item.id;
    look.title = std::move(title);
    // Artwork for the cell's shape comes first, then the thumbnail, then an empty string.
    look.artUrl = item.artUrlFor(input.portrait).value_or(item.thumbnailUrl.value_or(QString()));
    // Live is tested first, so a series item passed with the live flag gets the live corner.
    if (input.live) {
        look.corner = QStringLiteral("live");
        look.cornerText = t.liveBadge();
    } else if (item.kind == MediaKind::series) {
        look.corner = QStringLiteral("series");
        // The optional is tested, not its text: a given empty string is kept.
        look.cornerText = input.seriesCornerText ? *input.seriesCornerText : t.series().toUpper();
    }
    look.badge = input.badge;
    look.subtitle = input.subtitle.value_or(QString());
    look.portrait = input.portrait;
    look.hasMenu = input.hasMenu;
    return look;
}

QHash<int, QByteArray> posterCellRoleNames() {
    return {{int(PosterCellRole::title), "title"},
            {int(PosterCellRole::artUrl), "artUrl"},
            {int(PosterCellRole::corner), "corner"},
            {int(PosterCellRole::cornerText), "cornerText"},
            {int(PosterCellRole::badge), "badge"},
            {int(PosterCellRole::subtitle), "subtitle"},
            {int(PosterCellRole::portrait), "portrait"},
            {int(PosterCellRole::hasMenu), "hasMenu"},
            {int(PosterCellRole::decodeWidth), "decodeWidth"},
            {int(PosterCellRole::titleLines), "titleLines"},
            {int(PosterCellRole::itemId), "itemId"}};
}

QVariant posterCellData(const PosterCellLook &look, int role) {
    switch (PosterCellRole(role)) {
    case PosterCellRole::title:
        return look.title;
    case PosterCellRole::artUrl:
        return look.artUrl;
    case PosterCellRole::corner:
        return look.corner;
    case PosterCellRole::cornerText:
        return look.cornerText;
    case PosterCellRole::badge:
        return look.badge;
    case PosterCellRole::subtitle:
        return look.subtitle;
    case PosterCellRole::portrait:
        return look.portrait;
    case PosterCellRole::hasMenu:
        return look.hasMenu;
    case PosterCellRole::decodeWidth:
        return look.decodeWidth();
    case PosterCellRole::titleLines:
        return look.titleLines();
    case PosterCellRole::itemId:
        return look.id;
    case PosterCellRole::end:
        break;
    }
    return {};
}

} // namespace kivo
