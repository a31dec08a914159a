/*
 * Lets the user queue a download from a channel's archive, either as a free window or as a guide
 * programme with padding. Two coroutine flows at the end do the work: each builds a view model,
 * shows it with showClosable and waits until the model's closer is called with an answer. The flow
 * then copies the choices out, releases the model and queues the download only on a true answer
 * and a mounted context. The recording model asks for a new end through its endPicker callback,
 * which opens a date modal and then a time modal. Both models preview their window through
 * computeDvrDownloadWindow.
 */
#include "widgets/catchup_record_dialogs.h"

#include "compat/detach.h"
#include "core/clock.h"
#include "providers/library/downloads/library_downloads.h"
#include "providers/library/guide/library_guide.h"
#include "providers/library/live/library_live.h"
#include "providers/library_provider.h"
#include "widgets/app_modal.h"
#include "widgets/closable_modal.h"
#include "widgets/download_controls.h"
#include "widgets/epg_time_labels.h"

#include <QDate>
#include <QPointer>
#include <QVariantMap>
#include <algorithm>

namespace kivo {

namespace {

const QString kRecordDialogTag = QStringLiteral("download");
constexpr std::int64_t kMinuteUs = 60'000'000;
// A flat 24 hours, so going back by days can land on another local hour across a clock change. The
// value, 1440 * 60,000,000 = 86,400,000,000, needs 64 bits.
constexpr std::int64_t kDayUs = 24 * 60 * kMinuteUs;

DateTime minutesBefore(const DateTime &t, int minutes) {
    return t.addUs(-std::int64_t(minutes) * kMinuteUs);
}

// Clamps before narrowing to int, so a huge stored count cannot wrap. A count of zero or less
// still gives one day.
int clampDays(std::int64_t days) {
    return int(std::clamp<std::int64_t>(days, 1, LibraryGuide::kCatchupMaxDays));
}

std::chrono::milliseconds archiveOf(int days) {
    return std::chrono::hours(24) * days;
}

// Pads with a leading zero in base 10: 7 gives "07".
QString twoDigits(int n) {
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

bool dialogFormOf(const UiContext &context) {
    return AppModalLayout::formFor(context.desktopUi, context.tvShell) == AppModalForm::dialog;
}

// The local time of a day at hour:minute, seconds zero.
std::optional<DateTime> joinLocal(const DateTime::Fields &day, int hour, int minute) {
    DateTime::Fields f;
    f.year = day.year;
    f.month = day.month;
    f.day = day.day;
    f.hour = hour;
    f.minute = minute;
    return DateTime::fromFields(f, false);
}

// The date, then the time; none when either is cancelled or the host went away.
QCoro::Task<std::optional<DateTime>> pickDateTime(QPointer<AppModalHost> host, AppLocalizations texts,
                                                  const Clock *clock, DateTime first, DateTime initial,
                                                  DateTime last) {
    // The parameters are taken by value, so they live in the coroutine frame across both waits.
    // The host is only watched and can vanish during a wait, which is why it is checked again
    // before the second modal.
    if (!host)
        co_return std::nullopt;
    // Used only for the day labels; without a clock the upper bound stands in for it.
    const DateTime now = clock ? DateTime::nowLocal(*clock) : last;
    auto dates = makeModalModel<CatchupDatePickerModel>(texts.end(), first, initial, last, now, texts);
    auto pickingDate = showClosable(*host, CatchupDatePickerModel::contentUrl(), dates.get());
    const std::optional<QVariant> row = co_await pickingDate;
    if (!row || !host)
        co_return std::nullopt;
    // The date model closes with a row number. It is checked here because dayAt indexes the vector
    // without a bounds check.
    const int dayRow = row->toInt();
    if (dayRow < 0 || dayRow >= dates->rowCount())
        co_return std::nullopt;
    const DateTime::Fields day = dates->dayAt(dayRow);
    // The time step opens at the current end's local hour and minute, whichever day was picked.
    const DateTime::Fields start = initial.toLocal().fields();
    auto times = makeModalModel<CatchupTimePickerModel>(texts.end(), start.hour, start.minute, texts);
    auto pickingTime = showClosable(*host, CatchupTimePickerModel::contentUrl(), times.get());
    const std::optional<QVariant> picked = co_await pickingTime;
    if (!picked)
        co_return std::nullopt;
    // Minutes since midnight: 1295 splits into 1295 / 60 = 21 and 1295 % 60 = 35, so 21:35.
    const int minutes = picked->toInt();
    std::optional<DateTime> chosen = joinLocal(day, minutes / 60, minutes % 60);
    // A time that a clock change skips reads as the hour after it.
    if (!chosen)
        chosen = joinLocal(day, minutes / 60 + 1, minutes % 60);
    // The result is not held to first and last here: a time on the first or last day may fall
    // outside them. setWindowEnd does that clamping.
    co_return chosen;
}

} // namespace

// ---- Recording dialog

CatchupRecordDialogModel::CatchupRecordDialogModel(Setup setup, QObject *parent)
    : QObject(parent), m_setup(std::move(setup)) {}

QUrl CatchupRecordDialogModel::contentUrl() {
    return QUrl(QStringLiteral("qrc:/qt/qml/Kivo/widgets/CatchupRecordDialog.qml"));
}

// With a clock this moves on while the dialog is open; without one, time stands still at the
// opening.
DateTime CatchupRecordDialogModel::now() const {
    return m_setup.clock ? DateTime::nowLocal(*m_setup.clock) : m_setup.openedAt;
}

// Counted from the opening, not from now(), so this bound stays fixed while the dialog is open.
DateTime CatchupRecordDialogModel::earliest() const {
    return m_setup.openedAt.addUs(-std::int64_t(m_setup.catchupDays) * kDayUs);
}

// Worked out afresh on each call from the current end, length and now(). The start is the end
// minus the length, and the two empty arguments mean no padding.
DvrDownloadWindow CatchupRecordDialogModel::window() const {
    const std::chrono::milliseconds length = std::chrono::minutes(m_setup.durationMin);
    return computeDvrDownloadWindow(minutesBefore(m_setup.windowEnd, m_setup.durationMin), length, {}, {},
                                    archiveOf(m_setup.catchupDays), now());
}

// Shows the day count as stored, while the window is computed with the clamped one.
QString CatchupRecordDialogModel::infoLine() const {
    QString line = QStringLiteral("Up to %1d catchup · max 4h per download").arg(m_setup.storedDays);
    if (window().clamped)
        line += QStringLiteral(" (window will be clamped)");
    return line;
}

// The equality check stops a text field bound both ways from signalling in a loop. The text is
// kept as typed; the flow trims it after the dialog closes.
void CatchupRecordDialogModel::setTitleText(const QString &text) {
    if (text == m_setup.title)
        return;
    m_setup.title = text;
    emit titleTextChanged();
}

// Built from the same list that setDuration checks against, so each value offered here is accepted
// there.
QVariantList CatchupRecordDialogModel::durations() const {
    QVariantList out;
    for (const int minutes : kCatchupRecordDurationsMin)
        out.append(QVariantMap{{QStringLiteral("value"), minutes},
                               {QStringLiteral("label"), QString::number(minutes) + QLatin1Char('m')}});
    return out;
}

// Takes the length from the computed window, not from durationMin, so a clamped window shows its
// own length. The cast drops part minutes: 59 min 59 s shows as 59.
QString CatchupRecordDialogModel::estimateLine() const {
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(window().duration).count();
    return QStringLiteral("Will download about %1 min").arg(minutes);
}

// With one archive day and a 60 minute length, the first end is 23 hours before the opening. A
// length longer than the archive would put it after the opening, so the bound falls back to the
// archive's start.
DateTime CatchupRecordDialogModel::firstEnd() const {
    const DateTime first = earliest().addUs(std::int64_t(m_setup.durationMin) * kMinuteUs);
    return first > m_setup.openedAt ? earliest() : first;
}

void CatchupRecordDialogModel::setWindowEnd(DateTime end) {
    // The upper bound is applied last, so it wins should the two ever cross. now() is read again
    // here because time has passed while the pickers were open.
    const DateTime first = firstEnd();
    const DateTime last = now();
    if (end < first)
        end = first;
    if (end > last)
        end = last;
    m_setup.windowEnd = end.toLocal();
    emit changed();
}

// Lengths that are not offered are ignored. The end stays put and the start moves: with an end of
// 20:00, going from 30 to 60 minutes moves the start from 19:30 to 19:00.
void CatchupRecordDialogModel::setDuration(int minutes) {
    const auto &offered = kCatchupRecordDurationsMin;
    if (std::find(std::begin(offered), std::end(offered), minutes) == std::end(offered) ||
        minutes == m_setup.durationMin)
        return;
    m_setup.durationMin = minutes;
    emit changed();
}

// The caller cannot wait for a coroutine, so it is detached to run on its own. Without a picker
// set, calling the empty function would throw.
void CatchupRecordDialogModel::pickEnd() {
    if (endPicker)
        detach(runEndPicker(), kRecordDialogTag);
}

QCoro::Task<> CatchupRecordDialogModel::runEndPicker() {
    // The dialog can close and its model be deleted while the pickers are open. self must be
    // tested before m_closer, which is read through this.
    QPointer<CatchupRecordDialogModel> self(this);
    auto picking = endPicker(firstEnd(), m_setup.windowEnd, now());
    const std::optional<DateTime> chosen = co_await picking;
    if (!self || !chosen || !m_closer)
        co_return;
    setWindowEnd(*chosen);
}

// Only closes the modal with true; the waiting flow reads the choices and queues the download.
void CatchupRecordDialogModel::accept() {
    if (m_closer)
        m_closer(true);
}

// False is still a valid QVariant, so it reaches the flow as an answer, which then stops on
// toBool().
void CatchupRecordDialogModel::cancel() {
    if (m_closer)
        m_closer(false);
}

// ---- Padding dialog

DvrPadDialogModel::DvrPadDialogModel(AppLocalizations texts, const Clock &clock, EpgProgram programme,
                                     int catchupDays, int padBeforeMin, int padAfterMin, bool dialogForm,
                                     QObject *parent)
    : QObject(parent), m_texts(std::move(texts)), m_clock(clock), m_programme(std::move(programme)),
      m_catchupDays(clampDays(catchupDays)), m_before(std::clamp(padBeforeMin, 0, kMaxPadMin)),
      m_after(std::clamp(padAfterMin, 0, kMaxPadMin)), m_dialogForm(dialogForm) {}

QUrl DvrPadDialogModel::contentUrl() {
    return QUrl(QStringLiteral("qrc:/qt/qml/Kivo/widgets/DvrPadDialog.qml"));
}

// Clamps in 64 bits before narrowing: -5 gives 0 and 40 gives 15.
int DvrPadDialogModel::clampPad(std::chrono::minutes pad) {
    return int(std::clamp<std::int64_t>(pad.count(), 0, kMaxPadMin));
}

DvrDownloadWindow DvrPadDialogModel::window() const {
    // Microseconds to milliseconds: a one hour programme is 3,600,000,000 / 1000 = 3,600,000 ms.
    // The padding is passed separately and is not part of this length.
    const auto length =
        std::chrono::milliseconds((m_programme.end.usSinceEpoch() - m_programme.start.usSinceEpoch()) / 1000);
    return computeDvrDownloadWindow(m_programme.start, length, std::chrono::minutes(m_before),
                                    std::chrono::minutes(m_after), archiveOf(m_catchupDays),
                                    DateTime::nowUtc(m_clock));
}

QString DvrPadDialogModel::aboutLine() const {
    // Computed once, so the minutes and the clamped note describe the same moment.
    const DvrDownloadWindow w = window();
    QString line = QStringLiteral("About %1 min with padding")
                       .arg(std::chrono::duration_cast<std::chrono::minutes>(w.duration).count());
    if (w.clamped)
        line += QStringLiteral(" (clamped to archive / 4h limit)");
    return line;
}

// Unlike the constructor, which clamps, an out of range value leaves the old padding in place. The
// signal also refreshes aboutLine.
void DvrPadDialogModel::setPadBefore(int minutes) {
    if (minutes < 0 || minutes > kMaxPadMin || minutes == m_before)
        return;
    m_before = minutes;
    emit changed();
}

void DvrPadDialogModel::setPadAfter(int minutes) {
    if (minutes < 0 || minutes > kMaxPadMin || minutes == m_after)
        return;
    m_after = minutes;
    emit changed();
}

void DvrPadDialogModel::accept() {
    if (m_closer)
        m_closer(true);
}

void DvrPadDialogModel::cancel() {
    if (m_closer)
        m_closer(false);
}

// ---- End picker steps

CatchupDatePickerModel::CatchupDatePickerModel(QString title, DateTime first, DateTime initial, DateTime last,
                                               DateTime now, const AppLocalizations &texts, QObject *parent)
    : QAbstractListModel(parent), m_title(std::move(title)) {
    // All three times are made local first, so the rows are calendar days as the viewer sees them.
    const DateTime::Fields from = first.toLocal().fields();
    const DateTime::Fields to = last.toLocal().fields();
    const DateTime::Fields at = initial.toLocal().fields();
    const std::int64_t firstDay = daysFromCivil(from.year, from.month, from.day);
    const std::int64_t lastDay = daysFromCivil(to.year, to.month, to.day);
    const std::int64_t initialDay = daysFromCivil(at.year, at.month, at.day);
    const QDate epoch(1970, 1, 1);
    // Counting in day numbers crosses month and year ends without special cases, and both ends are
    // included: 30 May 22:00 to 1 June 10:00 gives three rows. A last day before the first gives
    // an empty list.
    for (std::int64_t day = firstDay; day <= lastDay; ++day) {
        const QDate date = epoch.addDays(day);
        DateTime::Fields f;
        f.year = date.year();
        f.month = date.month();
        f.day = date.day();
        // Noon is on that day whatever the clock changes.
        f.hour = 12;
        const std::optional<DateTime> noon = DateTime::fromFields(f, false);
        if (!noon)
            continue;
        // Days and labels are appended together, after the skip above, so one row number indexes
        // both.
        m_days.push_back(f);
        m_labels.append(epgCalendarDate(*noon, now, texts));
        // If no row matches the initial day, the highlighted row stays 0.
        if (day == initialDay)
            m_initialRow = int(m_days.size()) - 1;
    }
}

QUrl CatchupDatePickerModel::contentUrl() {
    return QUrl(QStringLiteral("qrc:/qt/qml/Kivo/widgets/CatchupDatePicker.qml"));
}

// Closes with the row number, and rows out of range are ignored. Row 0 is not mistaken for a
// cancel, since showClosable tests whether the QVariant is valid, not whether it is true.
void CatchupDatePickerModel::pick(int row) {
    if (row >= 0 && row < int(m_days.size()) && m_closer)
        m_closer(row);
}

// A flat list: only the invisible root has rows, so a valid parent reports none.
int CatchupDatePickerModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_days.size());
}

QVariant CatchupDatePickerModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= int(m_days.size()))
        return {};
    if (role == LabelRole)
        return m_labels[index.row()];
    if (role == CurrentRole)
        return index.row() == m_initialRow;
    return {};
}

QHash<int, QByteArray> CatchupDatePickerModel::roleNames() const {
    return {{LabelRole, "label"}, {CurrentRole, "current"}};
}

// The starting values are clamped, and the two button labels are copied out so that texts need not
// outlive the constructor.
CatchupTimePickerModel::CatchupTimePickerModel(QString title, int hour, int minute,
                                               const AppLocalizations &texts, QObject *parent)
    : QObject(parent), m_title(std::move(title)), m_hour(std::clamp(hour, 0, 23)),
      m_minute(std::clamp(minute, 0, 59)), m_cancel(texts.cancel()), m_ok(texts.ok()) {}

QUrl CatchupTimePickerModel::contentUrl() {
    return QUrl(QStringLiteral("qrc:/qt/qml/Kivo/widgets/CatchupTimePicker.qml"));
}

QString CatchupTimePickerModel::timeText() const {
    return twoDigits(m_hour) + QLatin1Char(':') + twoDigits(m_minute);
}

void CatchupTimePickerModel::stepHour(int delta) {
    // In C++ the remainder keeps the sign of the dividend, so 24 is added before the second one: 0
    // - 1 gives -1, then 23. Stepping up from 23 gives 0, and the chosen day does not change.
    m_hour = ((m_hour + delta) % 24 + 24) % 24;
    emit changed();
}

void CatchupTimePickerModel::stepMinute(int delta) {
    // Wraps without carrying into the hour: 55 + 10 gives 5 in the same hour.
    m_minute = ((m_minute + delta) % 60 + 60) % 60;
    emit changed();
}

void CatchupTimePickerModel::accept() {
    if (m_closer)
        m_closer(m_hour * 60 + m_minute);
}

void CatchupTimePickerModel::cancel() {
    // An invalid QVariant, which showClosable turns into no answer. Closing with false would not
    // do here, as pickDateTime would read it as 0, which is midnight.
    if (m_closer)
        m_closer(QVariant());
}

// ---- Flows

QCoro::Task<> showCatchupRecordDialog(UiContext context, MediaItem channel,
                                      std::optional<DateTime> initialStart,
                                      std::optional<int> initialDurationMin,
                                      std::optional<QString> initialTitle) {
    // Watched rather than owned, since the provider may go away during the waits below.
    QPointer<LibraryProvider> library = context.library;
    if (!library)
        co_return;
    auto resolving = library->guide().resolveCatchupChannelAsync(channel);
    const std::optional<MediaItem> resolved = co_await resolving;
    if (!context.mounted())
        co_return;
    // A channel that does not resolve, or whose stream id is blank, ends here with a message
    // instead of a dialog.
    if (!resolved || !resolved->streamId || resolved->streamId->trimmed().isEmpty()) {
        showDownloadSnackBar(context, context.texts.channelNoCatchupArchive(), false);
        co_return;
    }
    QPointer<AppModalHost> host = context.modals;
    if (!host)
        co_return;
    CatchupRecordDialogModel::Setup setup;
    setup.texts = context.texts;
    setup.clock = &library->clock();
    setup.channelTitle = library->live().officialLiveTitle(channel);
    setup.storedDays = int(resolved->catchupDays);
    setup.catchupDays = clampDays(resolved->catchupDays);
    setup.openedAt = DateTime::nowLocal(library->clock());
    // The same sum as the model's earliest(), needed here because the suggested window goes into
    // the setup before the model exists.
    const DateTime earliest = setup.openedAt.addUs(-std::int64_t(setup.catchupDays) * kDayUs);
    const auto [minutes, end] =
        suggestCatchupRecordEndWindow(earliest, initialDurationMin, initialStart, setup.openedAt);
    setup.durationMin = minutes;
    setup.windowEnd = end.toLocal();
    // A missing or blank title falls back to the channel title followed by " recording".
    const QString given = initialTitle.value_or(QString()).trimmed();
    setup.title = given.isEmpty() ? setup.channelTitle + QStringLiteral(" recording") : given;
    setup.dialogForm = dialogFormOf(context);

    auto model = makeModalModel<CatchupRecordDialogModel>(std::move(setup));
    // Captures no reference to the model, so the model does not hold itself alive through its own
    // callback. The host is captured as a QPointer and checked when the picker runs.
    model->endPicker = [host, texts = context.texts,
                        clock = &library->clock()](DateTime first, DateTime initial, DateTime last) {
        return pickDateTime(host, texts, clock, first, initial, last);
    };
    auto shown = showClosable(*host, CatchupRecordDialogModel::contentUrl(), model.get());
    const std::optional<QVariant> answer = co_await shown;
    // The choices are copied out before the model is released, whatever the answer was. The start
    // comes from the chosen end and length, not from the clamped window().
    const QString title = model->titleText().trimmed();
    const int durationMin = model->durationMin();
    const DateTime start = minutesBefore(model->windowEnd(), durationMin);
    model.reset();
    if (!answer || !answer->toBool() || !context.mounted())
        co_return;
    // A title the user has emptied is passed as none rather than as an empty string.
    std::optional<QString> named;
    if (!title.isEmpty())
        named = title;
    auto queueing = context.library->guide().enqueueCatchupDownloadAt(
        channel, std::chrono::minutes(durationMin), start, named);
    const bool queued = co_await queueing;
    // Queueing is another wait, so the context is checked again before the result is shown.
    if (context.mounted())
        showDownloadSnackBar(
            context, queued ? context.texts.downloadQueuedSeeLibrary() : context.texts.downloadNotAvailable(),
            queued);
}

QCoro::Task<> showDvrDownloadPadDialog(UiContext context, MediaItem channel, EpgProgram programme) {
    QPointer<LibraryProvider> library = context.library;
    QPointer<AppModalHost> host = context.modals;
    if (!library || !host)
        co_return;
    // The padding settings are read before the first wait and only seed the dialog; changes made
    // there are not written back here.
    const DownloadSettings &settings = library->downloads().settings();
    auto model = makeModalModel<DvrPadDialogModel>(
        context.texts, library->clock(), programme, int(channel.catchupDays),
        DvrPadDialogModel::clampPad(settings.dvrPadBefore), DvrPadDialogModel::clampPad(settings.dvrPadAfter),
        dialogFormOf(context));
    auto shown = showClosable(*host, DvrPadDialogModel::contentUrl(), model.get());
    const std::optional<QVariant> answer = co_await shown;
    // As in the recording flow, the values must be read before the reset. The programme goes on
    // unchanged with the padding beside it, not the previewed window.
    const int before = model->padBeforeMin();
    const int after = model->padAfterMin();
    model.reset();
    if (!answer || !answer->toBool() || !context.mounted())
        co_return;
    auto queueing = context.library->downloads().enqueueCatchupDownload(
        channel, programme, std::chrono::minutes(before), std::chrono::minutes(after));
    const bool queued = co_await queueing;
    if (context.mounted())
        showDownloadSnackBar(
            context, queued ? context.texts.downloadQueuedSeeLibrary() : context.texts.downloadNotAvailable(),
            queued);
}

} // namespace kivo
