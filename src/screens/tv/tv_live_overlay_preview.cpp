// The browse panes: the preview of the focused channel and the keys that move
// between the columns.
#include "screens/tv/tv_live_overlay_model.h"

#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "providers/library/guide/library_guide.h"
#include "providers/library/live/library_live.h"
#include "providers/library_provider.h"

#include <algorithm>

namespace kivo {

// The preview getters below all ask here, so they describe the same channel. The result is empty
// only when no row was focused and no channel is shown.
std::optional<MediaItem> TvLiveOverlayModel::previewChannel() const {
    return m_focusedBrowseChannel ? m_focusedBrowseChannel : shownChannel();
}

int TvLiveOverlayModel::browseFocusRow() const {
    const std::optional<MediaItem> channel = previewChannel();
    const QList<MediaItem> &rows = m_rows.items();
    for (int i = 0; i < rows.size(); ++i)
        if (tvLiveSameChannel(rows.at(i), channel))
            return i;
    // The channel may be missing from the loaded rows, for instance when it belongs to another
    // section. Focus then goes to row 0, so that the panes have a target; -1 is left for an empty
    // list.
    return rows.isEmpty() ? -1 : 0;
}

QString TvLiveOverlayModel::previewTitle() const {
    const auto ch = previewChannel();
    if (!ch)
        return {};
    return m_library ? m_library->live().officialLiveTitle(*ch) : ch->title;
}

QString TvLiveOverlayModel::previewThumbnail() const {
    const auto ch = previewChannel();
    return ch ? ch->thumbnailUrl.value_or(QString()) : QString();
}

QString TvLiveOverlayModel::previewNowLine() const {
    const auto ch = previewChannel();
    if (!ch || !m_library)
        return {};
    const std::optional<EpgProgram> now = m_library->guide().programAt(*ch);
    if (!now)
        return {};
    return tvLiveHhmm(now->start) + QChar(0x2013) + tvLiveHhmm(now->end) + QStringLiteral("  ·  ") +
           now->title;
}

double TvLiveOverlayModel::previewProgress() const {
    const auto ch = previewChannel();
    if (!ch || !m_library)
        return -1;
    const std::optional<EpgProgram> now = m_library->guide().programAt(*ch);
    if (!now)
        return -1;
    const double length = double(now->end.usSinceEpoch() - now->start.usSinceEpoch());
    // Guards the division below. A programme without a positive length still exists, so the answer
    // is 0 and not the -1 that means no programme.
    if (length <= 0)
        return 0;
    // With a programme from 20:00 to 21:00 and the clock at 20:15, 900,000,000 of 3,600,000,000
    // microseconds have passed, giving 0.25. The clamp holds the bar in range when the clock lies
    // outside the programme.
    return std::clamp(double(clock().nowUs() - now->start.usSinceEpoch()) / length, 0.0, 1.0);
}

QString TvLiveOverlayModel::previewNextLine() const {
    const auto ch = previewChannel();
    if (!ch || !m_library || !m_texts)
        return {};
    const std::optional<EpgProgram> next = m_library->guide().nextProgramFor(*ch);
    // A next programme without a title counts as none, otherwise the line would end after the
    // time.
    if (!next || next->title.isEmpty())
        return {};
    return m_texts->table().nextProgramLabel() + QStringLiteral(" · ") + tvLiveHhmm(next->start) +
           QStringLiteral("  ") + next->title;
}

QString TvLiveOverlayModel::previewDescription() const {
    const auto ch = previewChannel();
    if (!ch || !m_library)
        return {};
    const std::optional<EpgProgram> now = m_library->guide().programAt(*ch);
    // Trimming turns a description of nothing but white space into an empty string.
    return now ? now->description.value_or(QString()).trimmed() : QString();
}

// Only gathers the state and asks for a decision; it is const and moves nothing itself. The caller
// has to carry out the named move.
QString TvLiveOverlayModel::browseKey(int key, bool autoRepeat, const QString &focus, bool searchEditing,
                                      bool guideExpanded, int currentRow) const {
    TvLiveBrowseKeyInput in;
    in.key = key;
    in.repeat = autoRepeat;
    in.focus = tvLiveBrowseFocusFromName(focus);
    in.searchEditing = searchEditing;
    in.guideExpanded = guideExpanded;
    // Search is offered exactly where the section loads in pages.
    in.searchOffered = sectionPages();
    in.channelCount = int(m_rows.items().size());
    in.currentRow = currentRow;
    const TvLiveBrowseKeyDecision d = tvLiveBrowseKeyDecision(in);
    // A handled key gives a name even when nothing moves, so the caller must test for an empty
    // string to learn whether the key was taken.
    return d.handled ? tvLiveBrowseKeyActionName(d.action) : QString();
}

} // namespace kivo
