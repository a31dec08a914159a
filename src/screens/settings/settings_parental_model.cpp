/*
 * Presents the parental lock to QML and carries out the user's changes to it through dialogs and
 * sheets. The lock's state is not copied here: getters ask the provider, and one changed signal,
 * forwarded from the lock and the texts or raised by the model, makes QML read them again. The
 * PIN, switch and sheet actions detach coroutines that get a PIN or an unlock from a modal before
 * they call the provider. The sheets list snapshots held in m_sources and m_groups. The model can
 * be destroyed during an await, so a coroutine must test its weak copy of m_alive before touching
 * a member again.
 */
#include "screens/settings/settings_parental_model.h"

#include "compat/detach.h"
#include "l10n/texts.h"
#include "models/iptv_source.h"
#include "platform/tv_platform.h"
#include "providers/library/live/library_live.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library_provider.h"
#include "services/iptv/live_category_helpers.h"
#include "services/parental/parental_lock_provider.h"
#include "widgets/app_modal.h"
#include "widgets/app_scaffold_messenger.h"
#include "widgets/parental_unlock.h"

#include <QPointer>
#include <QUrl>
#include <algorithm>

namespace kivo {

namespace {

const QString kParentalTabTag = QStringLiteral("settings");

QUrl parentalSheetUrl(const char *file) {
    return QUrl(QStringLiteral("qrc:/qt/qml/Kivo/settings/") + QLatin1String(file));
}

// Ignores case, because a plain QString comparison would put "Zed" before "alpha". Names that
// differ only in case count as equal, so the stable sorts below leave them in their incoming
// order.
bool lowerNameLess(const QString &a, const QString &b) {
    return a.toLower() < b.toLower();
}

// Counts the running operations for the busy flag.
class ParentalBusyScope {
public:
    // A count instead of a plain flag lets operations overlap: busy() stays true until the last
    // scope ends. count refers to the model's m_busy, so it is valid only while the model lives.
    ParentalBusyScope(int &count, SettingsParentalModel *model, std::weak_ptr<bool> alive)
        : m_count(count), m_model(model), m_alive(std::move(alive)) {
        ++m_count;
        emit m_model->changed();
    }
    // The scope sits in a coroutine frame and can outlive the model. Once m_alive is gone, m_count
    // and m_model both dangle, so neither may be touched.
    ~ParentalBusyScope() {
        if (m_alive.expired())
            return;
        --m_count;
        emit m_model->changed();
    }

private:
    int &m_count;
    SettingsParentalModel *m_model;
    std::weak_ptr<bool> m_alive;
};

} // namespace

SettingsParentalModel::SettingsParentalModel(QObject *parent)
    : SettingsParentalModel(settingsServices(), parent) {}

// Both connections end in the same changed signal, because texts and lock state feed the same
// properties. Either service may be null: its signal is then not connected and the getters give
// fixed answers.
SettingsParentalModel::SettingsParentalModel(SettingsServices services, QObject *parent)
    : QObject(parent), m_services(std::move(services)) {
    if (m_services.texts)
        connect(m_services.texts, &Texts::currentChanged, this, &SettingsParentalModel::changed);
    if (m_services.parental)
        connect(m_services.parental, &ParentalLockProvider::changed, this, &SettingsParentalModel::changed);
}

SettingsParentalModel::~SettingsParentalModel() {
    *m_alive = false;
}

AppLocalizations SettingsParentalModel::table() const {
    return textTableOf(m_services.texts);
}

void SettingsParentalModel::showText(const QString &text) {
    if (m_services.messenger)
        m_services.messenger->showText(text);
}

bool SettingsParentalModel::loaded() const {
    return m_services.parental && m_services.parental->loaded();
}

bool SettingsParentalModel::hasPin() const {
    return m_services.parental && m_services.parental->hasPin();
}

bool SettingsParentalModel::unlocked() const {
    return m_services.parental && m_services.parental->unlocked();
}

bool SettingsParentalModel::lockOnResume() const {
    return m_services.parental && m_services.parental->lockOnResume();
}

// The only flag of the lock that reads true without a provider: the adult filter then shows as on,
// while the other flags read false.
bool SettingsParentalModel::hideSourceAdult() const {
    return !m_services.parental || m_services.parental->hideSourceAdult();
}

QString SettingsParentalModel::pinTitle() const {
    const AppLocalizations t = table();
    return hasPin() ? t.parentalChangePin() : t.parentalSetPin();
}

QString SettingsParentalModel::pinSubtitle() const {
    const AppLocalizations t = table();
    return hasPin() ? t.parentalPinConfigured() : t.parentalPinHelp();
}

// A missing provider counts as zero hidden sources and gives the empty text; the counted text
// starts at 1.
QString SettingsParentalModel::hiddenSourcesSubtitle() const {
    const AppLocalizations t = table();
    const qsizetype n = m_services.parental ? m_services.parental->hiddenSourceIds().size() : 0;
    return n == 0 ? t.parentalHiddenSourcesEmpty() : t.parentalHiddenSourcesCount(int(n));
}

QString SettingsParentalModel::hiddenGroupsSubtitle() const {
    const AppLocalizations t = table();
    const qsizetype n = m_services.parental ? m_services.parental->hiddenLiveCategoryIds().size() : 0;
    return n == 0 ? t.parentalHiddenGroupsEmpty() : t.parentalHiddenGroupsCount(int(n));
}

// Adds the check mark to copies of the m_sources rows. Id, name and kind stay as they were when
// the sheet was opened, while checked is looked up in the lock at each read, so a toggle shows
// once the lock emits changed.
QVariantList SettingsParentalModel::sourceRows() const {
    QVariantList rows;
    for (const QVariant &entry : m_sources) {
        QVariantMap row = entry.toMap();
        row.insert(QStringLiteral("checked"), m_services.parental && m_services.parental->hiddenSourceIds().contains(
                                                                         row.value(QStringLiteral("id")).toString()));
        rows << row;
    }
    return rows;
}

QVariantList SettingsParentalModel::groupRows() const {
    QVariantList rows;
    for (qsizetype i = 0; i < m_groups.size(); ++i) {
        const IptvCategory &c = m_groups[i];
        // index is the position in m_groups and comes back through toggleGroup, so rows and
        // m_groups must keep the same order. Only the title is cleaned for display; the hidden
        // check uses the category id. A category without a source id shows its own id as subtitle.
        rows << QVariantMap{
            {QStringLiteral("index"), int(i)},
            {QStringLiteral("title"), cleanIptvDisplayName(c.name)},
            {QStringLiteral("subtitle"), c.sourceId.value_or(c.id)},
            {QStringLiteral("checked"),
             m_services.parental && m_services.parental->hiddenLiveCategoryIds().contains(c.id)},
        };
    }
    return rows;
}

bool SettingsParentalModel::tvShell() const {
    return TvPlatform::isTvShell();
}

QObject *SettingsParentalModel::textsObject() const {
    return m_services.texts.data();
}

// ---- PIN ----------------------------------------------------------------------

void SettingsParentalModel::setOrChangePin() {
    detach(runSetOrChangePin(), kParentalTabTag);
}

QCoro::Task<> SettingsParentalModel::runSetOrChangePin() {
    QPointer<ParentalLockProvider> lock = m_services.parental;
    // Busy is tested before the dialog but counted only after it, so the flag covers the saving of
    // the PIN and not the time spent typing.
    if (!lock || !m_services.modals || busy())
        co_return;
    // Held weakly so that a waiting coroutine does not keep the marker alive: expired() turns true
    // when the model's own shared_ptr is destroyed.
    std::weak_ptr<bool> alive = m_alive;
    const AppLocalizations t = table();
    auto editing = showParentalPinEditorDialog(*m_services.modals, t, *lock, t.parentalPinHelp(), lock->hasPin(),
                                               pinTitle());
    const std::optional<QString> pin = co_await editing;
    // The await can end with the model destroyed, the dialog closed without a PIN, or the lock
    // gone. pin and lock are locals, so they can be read even when the model no longer exists.
    if (alive.expired() || !pin || !lock)
        co_return;
    ParentalBusyScope scope(m_busy, this, alive);
    auto setting = lock->setPin(*pin);
    co_await setting;
    // t is a local copy, but showText reads m_services, so the model is tested again after this
    // second await.
    if (!alive.expired())
        showText(t.parentalPinSaved());
}

void SettingsParentalModel::removePin() {
    detach(runRemovePin(), kParentalTabTag);
}

QCoro::Task<> SettingsParentalModel::runRemovePin() {
    QPointer<ParentalLockProvider> lock = m_services.parental;
    if (!lock || !m_services.modals || busy())
        co_return;
    std::weak_ptr<bool> alive = m_alive;
    const AppLocalizations t = table();
    auto asking = m_services.modals->show(parentalSheetUrl("ParentalRemovePinDialog.qml"), this, AppModalOptions{});
    const std::optional<QVariant> result = co_await asking;
    // An empty text is an answer too: it is checked like any other.
    if (alive.expired() || !result || !result->isValid() || !lock)
        co_return;
    ParentalBusyScope scope(m_busy, this, alive);
    // Judging the typed text is left to clearPin: false leads to the incorrect-PIN message, and
    // the dialog is not opened again.
    auto clearing = lock->clearPin(result->toString());
    const bool removed = co_await clearing;
    if (!alive.expired())
        showText(removed ? t.parentalPinRemoved() : t.parentalPinIncorrect());
}

// ---- switches -----------------------------------------------------------------

void SettingsParentalModel::changeLockOnResume(bool value) {
    detach(runSwitch(Switch::lockOnResume, value), kParentalTabTag);
}

void SettingsParentalModel::changeHideSourceAdult(bool value) {
    detach(runSwitch(Switch::hideSourceAdult, value), kParentalTabTag);
}

// Decides in two steps: the lock must be loaded and have a PIN, and a closed session must then be
// opened through the dialog. In an open session the value goes straight to the lock.
QCoro::Task<> SettingsParentalModel::runSwitch(Switch which, bool value) {
    QPointer<ParentalLockProvider> lock = m_services.parental;
    std::weak_ptr<bool> alive = m_alive;
    // Without a PIN the switches are disabled; while the lock is closed
    // only the PIN lets them change.
    bool allowed = lock && lock->loaded() && lock->hasPin();
    if (allowed && !lock->unlocked()) {
        // Reset first, so that a missing modals service refuses the change instead of keeping the
        // true computed above.
        allowed = false;
        if (m_services.modals) {
            auto unlocking = showParentalUnlockDialog(*m_services.modals, table(), *lock);
            allowed = co_await unlocking;
        }
    }
    if (alive.expired())
        co_return;
    // The control in QML may already have moved. No stored value changed, so the lock has no
    // reason to emit changed, and this signal is what tells the control to go back.
    if (!allowed || !lock) {
        emit switchesReverted();
        co_return;
    }
    if (which == Switch::lockOnResume) {
        auto setting = lock->setLockOnResume(value);
        co_await setting;
    } else {
        auto setting = lock->setHideSourceAdult(value);
        co_await setting;
    }
}

void SettingsParentalModel::lockNow() {
    if (m_services.parental)
        m_services.parental->lockSession();
}

// ---- sheets -------------------------------------------------------------------

QCoro::Task<bool> SettingsParentalModel::ensureUnlocked() {
    QPointer<ParentalLockProvider> lock = m_services.parental;
    if (!lock)
        co_return false;
    // Asked before the session state, since without a PIN there is nothing to type into the unlock
    // dialog; the user is told to set one first.
    if (!lock->hasPin()) {
        showText(table().parentalSetPinFirst());
        co_return false;
    }
    if (lock->loaded() && lock->unlocked())
        co_return true;
    if (!m_services.modals)
        co_return false;
    // No member is read after this await, so the coroutine can finish even if the model is
    // destroyed meanwhile. The callers test alive before they use the answer.
    auto unlocking = showParentalUnlockDialog(*m_services.modals, table(), *lock);
    co_return co_await unlocking;
}

void SettingsParentalModel::openHiddenSources() {
    detach(runHiddenSources(), kParentalTabTag);
}

QCoro::Task<> SettingsParentalModel::runHiddenSources() {
    std::weak_ptr<bool> alive = m_alive;
    auto access = ensureUnlocked();
    const bool granted = co_await access;
    // alive has to be tested first, because m_services belongs to the model.
    if (alive.expired() || !granted || !m_services.modals)
        co_return;
    std::vector<IptvSource> sources;
    LibraryProvider *library = m_services.library;
    // Copied, so that sorting leaves the library's own list alone. Without a library or a list the
    // sheet still opens, with no rows.
    if (library && !library->isDisposed() && library->sources().list())
        sources = *library->sources().list();
    std::stable_sort(sources.begin(), sources.end(),
                     [](const IptvSource &a, const IptvSource &b) { return lowerNameLess(a.name, b.name); });
    // The rows are replaced before the sheet is shown, so its first read of sourceRows already
    // gets the new list and not that of an earlier opening.
    m_sources.clear();
    for (const IptvSource &s : sources)
        m_sources << QVariantMap{{QStringLiteral("id"), s.id},
                                 {QStringLiteral("name"), s.name},
                                 {QStringLiteral("kind"), QString(kIptvSourceTypeNames.name(s.type))}};
    emit changed();
    AppModalOptions options;
    options.isScrollControlled = true;
    options.showDragHandle = true;
    auto shown = m_services.modals->show(parentalSheetUrl("ParentalHiddenSourcesSheet.qml"), this, options);
    co_await shown;
}

void SettingsParentalModel::toggleSource(const QString &sourceId) {
    if (m_services.parental)
        detach(m_services.parental->toggleHiddenSourceId(sourceId), kParentalTabTag);
}

// The group names give the order, and each name is matched to a live category. With the names
// News, Sports, News and two live categories called News, the result is the second News category,
// then a made-up Sports entry; the repeated News is skipped.
QCoro::Task<QList<IptvCategory>> SettingsParentalModel::groupChoices() {
    QPointer<LibraryProvider> library = m_services.library;
    if (!library || library->isDisposed())
        co_return {};
    auto naming = library->live().liveGroupNames();
    const QStringList names = co_await naming;
    // The library can go away while the names load, so it is tested again before its categories
    // are read. From here on only locals are used, so the model itself may be gone too.
    if (!library || library->isDisposed())
        co_return {};
    QList<IptvCategory> live;
    if (library->categories) {
        for (const IptvCategory &c : *library->categories) {
            if (c.kind == IptvCategoryKind::live)
                live.append(c);
        }
    }
    QList<IptvCategory> out;
    QSet<QString> seen;
    for (const QString &name : names) {
        if (seen.contains(name))
            continue;
        seen.insert(name);
        // Several categories of one name: the last one in the library's list counts.
        auto it = std::find_if(live.crbegin(), live.crend(), [&](const IptvCategory &c) { return c.name == name; });
        if (it != live.crend()) {
            out.append(*it);
        } else {
            // A name without a live category still gets a row. The name doubles as its id, and
            // groupRows looks up the check mark under it.
            IptvCategory c;
            c.id = name;
            c.name = name;
            c.kind = IptvCategoryKind::live;
            out.append(c);
        }
    }
    // The first occurrence of a name adds a row, so out is empty only when there were no names.
    // The fallback lists the live categories themselves, including several of one name.
    if (out.isEmpty()) {
        out = live;
        std::stable_sort(out.begin(), out.end(),
                         [](const IptvCategory &a, const IptvCategory &b) { return lowerNameLess(a.name, b.name); });
    }
    co_return out;
}

void SettingsParentalModel::openHiddenGroups() {
    detach(runHiddenGroups(), kParentalTabTag);
}

QCoro::Task<> SettingsParentalModel::runHiddenGroups() {
    std::weak_ptr<bool> alive = m_alive;
    auto access = ensureUnlocked();
    const bool granted = co_await access;
    if (alive.expired() || !granted)
        co_return;
    auto listing = groupChoices();
    QList<IptvCategory> groups = co_await listing;
    if (alive.expired() || !m_services.modals)
        co_return;
    // m_groups is assigned only here, so the indexes handed out by groupRows stay valid until the
    // sheet is opened again.
    m_groups = std::move(groups);
    emit changed();
    AppModalOptions options;
    options.isScrollControlled = true;
    options.showDragHandle = true;
    auto shown = m_services.modals->show(parentalSheetUrl("ParentalHiddenGroupsSheet.qml"), this, options);
    co_await shown;
}

void SettingsParentalModel::toggleGroup(int index) {
    // index comes from the sheet's rows. With 3 groups, 0 to 2 are accepted, while -1 and 3 do
    // nothing.
    if (!m_services.parental || index < 0 || index >= m_groups.size())
        return;
    detach(m_services.parental->toggleHiddenLiveCategory(m_groups[index]), kParentalTabTag);
}

} // namespace kivo
