/*
 * Backs the source picker sheet with a list model and opens it. The model works on its own copy of
 * the sources: a toggle or a change of the live filter recomputes the wanted rows, and refreshRows
 * moves the shown list there with single-row signals. Both ways of closing with a choice end in
 * close, which stores the result before calling the closer; showTvSourcePickerSheet reads that
 * result after the await.
 */
#include "widgets/tv_source_picker.h"

#include "l10n/app_localizations.h"
#include "platform/tv_platform.h"
#include "services/library/source_colors.h"
#include "widgets/closable_modal.h"

#include <QColor>
#include <QSet>
#include <QUrl>

namespace kivo {

QString tvSourcePickerSubtitle(const AppLocalizations &texts, const IptvSource &source) {
    const qint64 live = source.channelCount;
    const qint64 vod = source.vodCount;
    if (live <= 0 && vod <= 0)
        return texts.notSyncedYet();
    if (live > 0 && vod > 0)
        return texts.sourceLiveVodCount(live, vod);
    // One kind of content from here on: 0 live and 12 films give vodItemCount(12), 1 live and no
    // films the singular text.
    if (live <= 0)
        return texts.vodItemCount(vod);
    return live == 1 ? texts.oneChannel() : texts.channelCount(live);
}

TvSourcePickerModel::TvSourcePickerModel(std::vector<IptvSource> sources, SourceSelection selected,
                                         bool allowLiveFilter, const AppLocalizations &texts, bool tvShell,
                                         QObject *parent)
    : QAbstractListModel(parent), m_sources(std::move(sources)), m_selected(std::move(selected)),
      m_tvShell(tvShell), m_title(texts.source()), m_okLabel(texts.ok()),
      m_allSourcesLabel(texts.allSources()), m_customLabel(texts.sourceFilterCustom()),
      m_allBlurb(texts.sourceFilterAllBlurb()), m_liveScopeLabel(texts.live()), m_allScopeLabel(texts.all()) {
    // Order matters: the filter starts switched on when it is offered, and the rows below are
    // computed with it.
    m_liveFilterOffered = allowLiveFilter && tvPickerNeedsLiveFilter(m_sources);
    m_liveOnly = m_liveFilterOffered;
    m_custom = !m_selected.isEmpty();
    // texts is not kept, so the subtitles are made now, for all sources, including those the
    // filter hides.
    for (const IptvSource &s : m_sources)
        m_subtitles.insert(s.id, tvSourcePickerSubtitle(texts, s));
    m_rows = tvPickerSources(m_liveOnly, m_sources, m_selected);
}

void TvSourcePickerModel::setLiveOnly(bool value) {
    if (!m_liveFilterOffered || value == m_liveOnly)
        return;
    m_liveOnly = value;
    refreshRows();
    emit liveOnlyChanged();
}

void TvSourcePickerModel::chooseAll() {
    close(SourceSelection());
}

void TvSourcePickerModel::chooseCustom() {
    if (m_custom)
        return;
    m_custom = true;
    emit modeChanged();
}

void TvSourcePickerModel::toggle(int row) {
    if (row < 0 || row >= int(m_rows.size()))
        return;
    m_selected = toggleSourceInSelection(m_selected, m_rows[std::size_t(row)].id);
    chooseCustom();
    // The wanted rows depend on the selection too, so this comes after m_selected has changed.
    refreshRows();
}

void TvSourcePickerModel::applyCustom() {
    close(m_selected);
}

void TvSourcePickerModel::close(SourceSelection selection) {
    // The first choice wins: a second call before the sheet is gone changes nothing.
    if (m_result)
        return;
    m_result = std::move(selection);
    // The value just signals that a choice was made; the selection itself is read from m_result.
    if (m_closer)
        m_closer(true);
}

// The shown rows are always an ordered subset of the same source list, so
// rows that go are removed first and the rows that come are then inserted
// where they belong.
void TvSourcePickerModel::refreshRows() {
    std::vector<IptvSource> next = tvPickerSources(m_liveOnly, m_sources, m_selected);
    QSet<QString> nextIds;
    for (const IptvSource &s : next)
        nextIds.insert(s.id);
    const int before = int(m_rows.size());
    // Backwards, so that an erase does not shift the indexes still to be visited.
    for (int i = int(m_rows.size()) - 1; i >= 0; --i) {
        if (nextIds.contains(m_rows[std::size_t(i)].id))
            continue;
        beginRemoveRows({}, i, i);
        m_rows.erase(m_rows.begin() + i);
        endRemoveRows();
    }
    // What is left is a subsequence of next, so a mismatch means next[i] is missing: from A, C to
    // A, B, C, i = 1 inserts B and i = 2 then finds C in place.
    for (std::size_t i = 0; i < next.size(); ++i) {
        if (i < m_rows.size() && m_rows[i].id == next[i].id)
            continue;
        beginInsertRows({}, int(i), int(i));
        m_rows.insert(m_rows.begin() + qsizetype(i), next[i]);
        endInsertRows();
    }
    // Rows that stayed may have been selected or deselected, so the whole list reports
    // SelectedRole.
    if (!m_rows.empty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1), {SelectedRole});
    if (int(m_rows.size()) != before)
        emit countChanged();
}

int TvSourcePickerModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant TvSourcePickerModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const IptvSource &s = m_rows[std::size_t(index.row())];
    switch (role) {
    case SourceIdRole:
        return s.id;
    case NameRole:
        return s.name;
    case SubtitleRole:
        return m_subtitles.value(s.id);
    case ColorRole:
        // No colour, or one that does not parse, gives an invalid variant.
        if (const auto argb = parseSourceColor(s.color.value_or(QString())))
            return QColor::fromRgba(*argb);
        return {};
    case SelectedRole:
        return m_selected.contains(s.id);
    default:
        return {};
    }
}

QHash<int, QByteArray> TvSourcePickerModel::roleNames() const {
    return {{SourceIdRole, "sourceId"},
            {NameRole, "name"},
            {SubtitleRole, "subtitle"},
            {ColorRole, "sourceColor"},
            {SelectedRole, "selected"}};
}

QCoro::Task<std::optional<SourceSelection>>
showTvSourcePickerSheet(AppModalHost &modals, const AppLocalizations &texts, SourceSelection selected,
                        std::vector<IptvSource> sources, bool allowLiveFilter) {
    auto model = makeModalModel<TvSourcePickerModel>(std::move(sources), std::move(selected), allowLiveFilter,
                                                     texts, TvPlatform::isTvShell());
    AppModalOptions options;
    options.isScrollControlled = true;
    options.showDragHandle = true;
    const std::optional<QVariant> closed = co_await showClosable(
        modals, QUrl(QStringLiteral("qrc:/qt/qml/Kivo/widgets/TvSourcePickerSheet.qml")), model.get(),
        options);
    if (!closed)
        co_return std::nullopt;
    // An empty selection here means all sources, unlike the nullopt above.
    co_return model->result();
}

} // namespace kivo
