/*
 * Lets the user choose among the quality variants of a live channel, either in a prompt or in a
 * sheet opened on request. Both coroutines list the variants, wrap them in a LiveQualityChoices
 * model and wait in runChoices for the dialog to close. The dialog answers through the model's
 * closer with a row number, which runChoices turns back into a variant. The library and the UI may
 * go away during a wait, so the order of the checks around each co_await matters.
 */
#include "widgets/live_quality_picker.h"
#include "providers/library/live/library_live.h"
#include "providers/library/sources/library_sources.h"

#include "models/playback_preferences.h"
#include "providers/library_provider.h"
#include "services/iptv/channel_quality.h"
#include "widgets/app_modal.h"
#include "widgets/closable_modal.h"

#include <QUrl>
#include <memory>

namespace kivo {

namespace {

// The detail text is worked out up front, so the open dialog reads plain strings and doesn't go
// back to the library.
std::vector<LiveQualityChoices::Row> rowsFor(LibraryProvider &library,
                                             const std::vector<MediaItem> &variants) {
    std::vector<LiveQualityChoices::Row> rows;
    rows.reserve(variants.size());
    for (const MediaItem &variant : variants)
        rows.push_back({variant, ChannelQuality::detailLine(variant, library.sources().streamUrls().sourceLabelFor(variant))});
    return rows;
}

// Shows the choices and answers the variant picked, or nothing.
QCoro::Task<std::optional<MediaItem>> runChoices(AppModalHost &modals, QUrl content,
                                                 ModalModel<LiveQualityChoices> model) {
    // The model is a by-value parameter, so the coroutine frame holds it during the wait and the
    // rows can still be read afterwards.
    auto shown = showClosable(modals, content, model.get());
    const std::optional<QVariant> result = co_await shown;
    // choose() closes with an int and cancel() with an invalid QVariant. The type test turns a
    // cancel, or a close without a result, into no pick; toInt() alone would make an invalid value
    // row 0.
    if (!result || result->metaType() != QMetaType::fromType<int>())
        co_return std::nullopt;
    const int row = result->toInt();
    if (row < 0 || row >= int(model->rows().size()))
        co_return std::nullopt;
    co_return model->rows()[std::size_t(row)].variant;
}

} // namespace

// The labels are read from the texts once, here, so the model keeps no reference to them.
LiveQualityChoices::LiveQualityChoices(Form form, QString heading, const AppLocalizations &texts,
                                       std::vector<Row> rows, std::optional<QString> inUseId, QObject *parent)
    : QAbstractListModel(parent), m_form(form), m_heading(std::move(heading)),
      m_hint(texts.preferredQualityHint()), m_rememberLabel(texts.rememberForThisChannel()),
      m_cancelLabel(texts.cancel()), m_rows(std::move(rows)), m_inUseId(std::move(inUseId)) {}

void LiveQualityChoices::setRemember(bool on) {
    if (m_remember == on)
        return;
    m_remember = on;
    emit rememberChanged();
}

void LiveQualityChoices::choose(int row) {
    if (row < 0 || row >= int(m_rows.size()) || !m_closer)
        return;
    // The row has to go out as an int, since runChoices drops a result of another type.
    m_closer(QVariant(row));
}

void LiveQualityChoices::cancel() {
    if (m_closer)
        m_closer(QVariant());
}

int LiveQualityChoices::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant LiveQualityChoices::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const Row &row = m_rows[std::size_t(index.row())];
    switch (role) {
    case TitleRole:
        return row.variant.title;
    case DetailRole:
        return row.detail;
    case CatchupRole:
        return row.variant.catchupDays > 0;
    case InUseRole:
        // Marked in the sheet only, which is given the id of the resolved channel. The prompt
        // passes no id, and its rows all report false.
        return m_form == Form::sheet && m_inUseId && *m_inUseId == row.variant.id;
    default:
        return {};
    }
}

QHash<int, QByteArray> LiveQualityChoices::roleNames() const {
    return {{TitleRole, "title"}, {DetailRole, "detail"}, {CatchupRole, "hasCatchup"}, {InUseRole, "inUse"}};
}

QUrl LiveQualityPicker::promptUrl() {
    return QUrl(QStringLiteral("qrc:/qt/qml/Kivo/widgets/LiveQualityPrompt.qml"));
}

QUrl LiveQualityPicker::sheetUrl() {
    return QUrl(QStringLiteral("qrc:/qt/qml/Kivo/widgets/LiveQualitySheet.qml"));
}

// Keeps just the channel and drops the flag that comes with it.
QCoro::Task<MediaItem> promptLiveQualityIfNeeded(UiContext context, MediaItem channel) {
    auto prompting = promptLiveChannel(std::move(context), std::move(channel));
    PromptedLiveChannel prompted = co_await prompting;
    co_return std::move(prompted.channel);
}

// Finds the variant to use, asking only in ask mode, with several variants, no preferred quality
// and a modal host at hand. The flag in the answer is true when the channel came from the
// library's resolve call, and false when it is the channel passed in or one of the listed
// variants. Both parameters are values because they are used after the coroutine has been
// suspended.
QCoro::Task<PromptedLiveChannel> promptLiveChannel(UiContext context, MediaItem channel) {
    // A QPointer turns null if the library is destroyed during a wait, so it is tested again
    // before its next use after the listing and after the dialog.
    QPointer<LibraryProvider> library = context.library;
    if (!library)
        co_return PromptedLiveChannel{channel, false};
    if (library->liveSettings().liveQualityMode() == LiveQualityMode::ask) {
        auto listing = library->live().qualityVariantsForAsync(channel);
        const std::vector<MediaItem> variants = co_await listing;
        if (!library)
            co_return PromptedLiveChannel{channel, false};
        // With the UI gone no dialog can be shown, so the library resolves the channel without
        // asking.
        if (!context.mounted())
            co_return PromptedLiveChannel{library->live().resolveLiveChannel(channel), true};
        // One variant needs no question and is used as it is; an empty list falls back to the
        // channel passed in.
        if (variants.size() <= 1)
            co_return PromptedLiveChannel{variants.empty() ? channel : variants.front(), false};
        if (!library->live().hasPreferredLiveQuality(channel) && context.modals) {
            auto model = makeModalModel<LiveQualityChoices>(LiveQualityChoices::Form::prompt,
                                                            context.texts.chooseQuality(), context.texts,
                                                            rowsFor(*library, variants), std::nullopt);
            auto asking = runChoices(*context.modals, LiveQualityPicker::promptUrl(), std::move(model));
            const std::optional<MediaItem> chosen = co_await asking;
            // Closing the prompt without a pick uses the first variant and saves nothing, so the
            // question can come up again.
            if (!chosen)
                co_return PromptedLiveChannel{variants.front(), false};
            // The pick is returned even if the library has gone by now; only the saving is
            // skipped.
            if (library) {
                auto saving = library->live().setPreferredLiveQuality(*chosen);
                co_await saving;
            }
            co_return PromptedLiveChannel{*chosen, false};
        }
    }
    // Reached outside ask mode, and in ask mode when a preferred quality exists or there is no
    // modal host.
    auto resolving = library->live().resolveLiveChannelAsync(channel);
    MediaItem resolved = co_await resolving;
    co_return PromptedLiveChannel{std::move(resolved), true};
}

QCoro::Task<std::optional<MediaItem>> showLiveQualityPicker(MediaItem channel, UiContext context) {
    QPointer<LibraryProvider> library = context.library;
    if (!library)
        co_return std::nullopt;
    auto listing = library->live().qualityVariantsForAsync(channel);
    const std::vector<MediaItem> variants = co_await listing;
    if (variants.size() < 2 || !context.mounted() || !context.modals)
        co_return std::nullopt;
    const MediaItem inUse = library->live().resolveLiveChannel(channel);
    const QString heading =
        context.texts.chooseQuality() + QStringLiteral(" · ") + library->live().officialLiveTitle(channel);
    auto model = makeModalModel<LiveQualityChoices>(LiveQualityChoices::Form::sheet, heading, context.texts,
                                                    rowsFor(*library, variants), inUse.id);
    QPointer<LiveQualityChoices> sheet(model.get());
    // The model is moved into runChoices and can't be relied on once that has finished. The signal
    // therefore copies the state of the switch into a shared flag, which outlives the model and is
    // read after the wait.
    auto remembered = std::make_shared<bool>(false);
    QObject::connect(model.get(), &LiveQualityChoices::rememberChanged, model.get(),
                     [remembered, sheet] { *remembered = sheet && sheet->remember(); });
    auto asking = runChoices(*context.modals, LiveQualityPicker::sheetUrl(), std::move(model));
    const std::optional<MediaItem> chosen = co_await asking;
    // No pick and a lost library both answer nothing, unlike the prompt, which always returns a
    // channel.
    if (!chosen || !library)
        co_return std::nullopt;
    // Exactly one of the two setters runs, and it is awaited, so the caller gets the variant only
    // after the library call has finished.
    if (*remembered) {
        auto saving = library->live().setPreferredLiveQuality(*chosen);
        co_await saving;
    } else {
        auto applying = library->live().setSessionLiveQuality(*chosen);
        co_await applying;
    }
    co_return chosen;
}

} // namespace kivo
