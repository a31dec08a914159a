/*
 * Shows one programme of a channel in a modal sheet and carries out the button the user presses.
 * refresh() derives the time line, the reminder state and the buttons from the programme's times,
 * the archive and the clock, and runs again when the library changes. press() handles the reminder
 * inside the open sheet; any other key closes it and becomes the result that showEpgProgramSheet()
 * waits for and maps to a recording dialog or one of the caller's callbacks.
 */
#include "widgets/epg_program_sheet.h"

#include "compat/detach.h"
#include "providers/library/guide/library_guide.h"
#include "providers/library/live/library_live.h"
#include "providers/library_provider.h"
#include "widgets/app_scaffold_messenger.h"
#include "widgets/catchup_record_dialogs.h"
#include "widgets/closable_modal.h"
#include "widgets/epg_time_labels.h"

#include <QVariantMap>

namespace kivo {

namespace {

const QString kEpgProgramSheetTag = QStringLiteral("guide");
const QString kReminderFailed = QStringLiteral("Could not schedule reminder (check notification permission)");

// The view reads these map entries by name, and buttonKeys() reads "key" back to decide which
// presses count.
QVariantMap button(const QString &key, const QString &label, const QString &icon, int variant) {
    return {{QStringLiteral("key"), key},
            {QStringLiteral("label"), label},
            {QStringLiteral("icon"), icon},
            {QStringLiteral("variant"), variant}};
}

constexpr int kFilled = 0;
constexpr int kOutlined = 2;

} // namespace

// m_library is read from m_context, so m_context has to be declared before it.
EpgProgramSheetModel::EpgProgramSheetModel(UiContext context, MediaItem channel, EpgProgram programme,
                                           QObject *parent)
    : QObject(parent), m_context(std::move(context)), m_library(m_context.library), m_channel(std::move(channel)),
      m_programme(std::move(programme)) {
    if (m_library)
        connect(m_library, &LibraryProvider::changed, this, &EpgProgramSheetModel::refresh);
    refresh();
}

QUrl EpgProgramSheetModel::contentUrl() { return QUrl(QStringLiteral("qrc:/qt/qml/Kivo/widgets/EpgProgramSheet.qml")); }

QString EpgProgramSheetModel::description() const {
    const QString text = m_programme.description.value_or(QString()).trimmed();
    return text.isEmpty() ? m_context.texts.noDescription() : text;
}

// Uses the same trimmed test as description(), so the view can tell a real text from the
// placeholder.
bool EpgProgramSheetModel::hasDescription() const {
    return !m_programme.description.value_or(QString()).trimmed().isEmpty();
}

QStringList EpgProgramSheetModel::buttonKeys() const {
    QStringList out;
    for (const QVariant &b : m_buttons)
        out.append(b.toMap().value(QStringLiteral("key")).toString());
    return out;
}

void EpgProgramSheetModel::refresh() {
    const AppLocalizations &t = m_context.texts;
    // Read once, so that all the comparisons below agree on the same moment.
    const DateTime now = m_library ? DateTime::nowUtc(m_library->clock()) : DateTime::nowUtc(Clock::system());
    const bool airing = m_programme.isAiringAt(now);
    const bool ended = m_programme.end < now;
    const bool upcoming = m_programme.start > now;
    // Either the channel's catch-up support or the programme's own flag is enough, so the flag
    // still counts without a library.
    const bool archived = (m_library && m_library->live().liveSupportsCatchup(m_channel)) || m_programme.hasArchive;
    const bool canCatchup = ended && archived;
    const bool canStartOver = airing && archived;
    m_reminded = m_library && m_library->guide().isProgramReminded(m_channel, m_programme);
    m_upcoming = upcoming;
    m_channelTitle = m_library ? m_library->live().officialLiveTitle(m_channel) : m_channel.title;

    QString word;
    if (airing)
        word = t.now();
    else if (ended)
        word = canCatchup ? t.catchup() : t.ended();
    else
        word = t.upcoming();
    m_timeLine = epgSheetWindowLabel(m_programme.start, m_programme.end, now, t) + QStringLiteral(" · ") + word;
    if (airing && canStartOver)
        m_timeLine += QStringLiteral(" · ") + t.catchup();

    QVariantList buttons;
    // The first button depends on when the programme runs, and outlined ones follow. Airing with
    // an archive gives watch live, start over and download; ended with an archive gives play
    // catch-up and download; upcoming without a reminder gives notify me and watch channel now.
    if (airing) {
        buttons.append(button(kWatchLive, t.watchLive(), QStringLiteral("play_arrow"), kFilled));
        if (canStartOver)
            buttons.append(button(kStartOver, t.startOver(), QStringLiteral("restart_alt"), kOutlined));
    } else if (canCatchup) {
        buttons.append(button(kPlayCatchup, t.playCatchup(), QStringLiteral("history"), kFilled));
    } else if (upcoming) {
        // Both looks share one key, because a press toggles whichever state holds.
        if (m_reminded)
            buttons.append(button(kReminder, t.cancelReminder(), QStringLiteral("notifications_off"), kFilled));
        else
            buttons.append(button(kReminder, t.notifyMe(), QStringLiteral("notifications_active"), kFilled));
    } else {
        buttons.append(button(kWatchChannel, t.watchChannel(), QStringLiteral("sensors"), kFilled));
    }
    if (canCatchup || canStartOver)
        buttons.append(
            button(kDownloadForOffline, t.downloadForOffline(), QStringLiteral("download"), kOutlined));
    if (upcoming && !m_reminded)
        buttons.append(button(kWatchChannelNow, t.watchChannelNow(), QStringLiteral("sensors"), kOutlined));
    m_buttons = buttons;
    emit changed();
}

void EpgProgramSheetModel::press(const QString &key) {
    // A key that the latest refresh() no longer offers is ignored, such as a start over pressed
    // after the programme has ended and the buttons have changed.
    if (!buttonKeys().contains(key))
        return;
    if (key == kReminder) {
        detach(toggleReminder(), kEpgProgramSheetTag);
        return;
    }
    if (m_closer)
        m_closer(key);
}

QCoro::Task<> EpgProgramSheetModel::toggleReminder() {
    if (!m_library || !m_upcoming)
        co_return;
    // The sheet can be destroyed during the waits below, so what the message needs is copied to
    // locals first and the model is reached only through this pointer.
    QPointer<EpgProgramSheetModel> self(this);
    QPointer<AppScaffoldMessenger> messenger = m_context.messenger;
    const AppLocalizations texts = m_context.texts;
    QString text;
    // Follows the state of the last refresh(). The flag is not set here; it is read again from the
    // guide when the library reports a change.
    if (m_reminded) {
        auto cancelling = m_library->guide().cancelProgramReminder(m_channel, m_programme);
        co_await cancelling;
        text = texts.reminderCancelled();
    } else {
        auto scheduling = m_library->guide().scheduleProgramReminder(m_channel, m_programme);
        const bool set = co_await scheduling;
        // Scheduling can be refused, and the user is then told so instead of being promised a
        // notification.
        text = set ? texts.notifiedWhenStarts() : kReminderFailed;
    }
    if (!self || !self->open() || !messenger)
        co_return;
    messenger->clearSnackBars();
    messenger->showText(text);
}

QCoro::Task<> showEpgProgramSheet(UiContext context, MediaItem channel, EpgProgram programme,
                                  std::function<void()> onPlayProgram, std::function<void()> onWatchLive) {
    if (!context.modals || !context.library)
        co_return;
    // The arguments are copied rather than moved, because the recording dialog needs them again
    // after the sheet has closed.
    auto model = makeModalModel<EpgProgramSheetModel>(context, channel, programme);
    AppModalOptions options;
    options.isScrollControlled = true;
    QPointer<EpgProgramSheetModel> sheet(model.get());
    auto shown = showClosable(*context.modals, EpgProgramSheetModel::contentUrl(), model.get(), options);
    const std::optional<QVariant> result = co_await shown;
    // Steps still waiting on the library show nothing once the sheet is gone.
    if (sheet)
        sheet->setCloser(nullptr);
    // No result means the sheet was dismissed, so neither callback runs.
    if (!result)
        co_return;
    const QString key = result->toString();
    if (key == EpgProgramSheetModel::kDownloadForOffline) {
        // On the opener's context, which outlives the sheet.
        auto recording = showDvrDownloadPadDialog(context, channel, programme);
        co_await recording;
        co_return;
    }
    // Start over and play catch-up share one callback, and the three watch keys share the other.
    // Both run after the sheet has closed, and an empty one is skipped because calling an empty
    // std::function throws.
    if (key == EpgProgramSheetModel::kStartOver || key == EpgProgramSheetModel::kPlayCatchup) {
        if (onPlayProgram)
            onPlayProgram();
    } else if (key == EpgProgramSheetModel::kWatchLive || key == EpgProgramSheetModel::kWatchChannel ||
               key == EpgProgramSheetModel::kWatchChannelNow) {
        if (onWatchLive)
            onWatchLive();
    }
}

} // namespace kivo
