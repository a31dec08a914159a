/*
 * Keeps the UI language override and the content languages in memory and mirrors them to the
 * preference store. The constructor starts load(), which reads both values, marks the controller
 * loaded and emits changed(). The setters update memory and emit at once, then write after the
 * next frame; the chosen flags stop a load still running from overwriting such a newer choice.
 * Coroutines that outlast a wait check a shared alive flag before going on with the controller's
 * members.
 */
#include "providers/locale_controller.h"

#include "compat/detach.h"
#include "compat/persist_after_frame.h"
#include "compat/signal_latch.h"
#include "l10n/text_lookup.h"
#include "services/storage/preference_store.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTimer>

namespace kivo {

namespace {

struct NativeName {
    const char *code;
    const char *name;
};

// Names are UTF-8 and must be read with fromUtf8. A code without an entry here is shown as the
// code itself.
constexpr NativeName kNativeNames[] = {
    {"en", "English"},  {"fr", "Français"},         {"es", "Español"},    {"de", "Deutsch"},
    {"it", "Italiano"}, {"pt", "Português"},        {"nl", "Nederlands"}, {"pl", "Polski"},
    {"tr", "Türkçe"},   {"ru", "Русский"},          {"uk", "Українська"}, {"ja", "日本語"},
    {"zh", "中文"},     {"ko", "한국어"},           {"ar", "العربية"},    {"hi", "हिन्दी"},
    {"sv", "Svenska"},  {"id", "Bahasa Indonesia"}, {"vi", "Tiếng Việt"},
};

// Compares exactly, without trimming or changing case, so callers have to normalise first. Nullopt
// means the language is not supported.
std::optional<QString> matchSupported(const QString &code) {
    for (const QString &supported : supportedLanguageCodes()) {
        if (supported == code)
            return supported;
    }
    return std::nullopt;
}

} // namespace

LocaleController::LocaleController(QObject *parent) : LocaleController(Options{}, parent) {}

LocaleController::LocaleController(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options)) {
    detach(load(), QStringLiteral("locale controller load"));
}

LocaleController::~LocaleController() {
    *m_alive = false;
}

QCoro::Task<PreferenceStore *> LocaleController::prefs() {
    if (m_options.prefs) {
        // A store handed in through the options may not have been read yet; loading it here lets
        // the callers use its values straight away.
        if (!m_options.prefs->isLoaded()) {
            auto loadTask = m_options.prefs->load();
            co_await loadTask;
        }
        co_return m_options.prefs;
    }
    auto obtainTask = PreferenceStore::obtain();
    co_return co_await obtainTask;
}

QCoro::Task<> LocaleController::load() {
    std::shared_ptr<bool> alive = m_alive;
    {
        // Finish after the constructor, so listeners connected right after it hear the load.
        SignalLatch turn;
        // A zero timer fires on the next pass of the event loop, after the code that built the
        // controller has returned to it.
        QTimer::singleShot(0, &turn, [&turn] { turn.open(); });
        co_await turn.wait();
    }
    if (!*alive)
        co_return;
    PreferenceStore *store = nullptr;
    try {
        auto storeTask = prefs();
        store = co_await storeTask;
    } catch (...) {
        // A store that cannot be opened is treated like one without values: the defaults stay, and
        // the load still completes, so whenLoaded() does not wait forever.
        store = nullptr;
    }
    if (!*alive)
        co_return;
    if (store) {
        // A missing or blank value leaves the override unset. The text is matched as it stands,
        // which suits the codes setLocale() writes, as they have already passed matchSupported().
        const QString stored = store->getString(kUiLocaleKey).value_or(QString()).trimmed();
        // A choice made while the load ran is newer than the stored one.
        if (!stored.isEmpty() && !m_localeChosen)
            m_locale = matchSupported(stored);
        const auto list = store->getStringList(kContentLocalesKey);
        if (list && !m_contentChosen)
            m_contentCodes = normalizeContentCodes(*list);
    }
    // Must be set before the signal, because the handler in whenLoaded() opens its latch only if
    // it finds this flag true.
    m_loaded = true;
    emit changed();
}

QCoro::Task<> LocaleController::whenLoaded() {
    if (m_loaded)
        co_return;
    SignalLatch latch;
    // The setters emit changed() too, possibly before the load is done, so the signal alone proves
    // nothing and the flag is tested. Using the latch as context ends the connection together with
    // this wait.
    connect(this, &LocaleController::changed, &latch, [this, &latch] {
        if (m_loaded)
            latch.open();
    });
    co_await latch.wait();
}

QString LocaleController::systemLocaleName() const {
    if (m_options.systemLocaleName)
        return m_options.systemLocaleName();
    return QLocale::system().name();
}

QString LocaleController::effectiveLanguageCode() const {
    if (m_locale)
        return canonicalLanguageCode(*m_locale);
    return canonicalLanguageCode(systemLocaleName());
}

QStringList LocaleController::preferredContentLanguageCodes() const {
    if (!m_contentCodes.isEmpty())
        return m_contentCodes;
    // An empty choice follows the UI language, giving a list of exactly one code.
    return {effectiveLanguageCode()};
}

QCoro::Task<> LocaleController::setLocale(std::optional<QString> localeName) {
    // Set before anything else, so that a load still waiting for the store leaves this choice
    // alone.
    m_localeChosen = true;
    // An unsupported language ends as nullopt just like an explicit none, so the write below
    // removes the key instead of storing the name.
    m_locale = localeName ? matchSupported(canonicalLanguageCode(*localeName)) : std::nullopt;
    emit changed();
    std::shared_ptr<bool> alive = m_alive;
    auto write = persistAfterFrame(
        [this, alive]() -> QCoro::Task<> {
            if (!*alive)
                co_return;
            // The value current when the write runs.
            const std::optional<QString> value = m_locale;
            auto storeTask = prefs();
            PreferenceStore *store = co_await storeTask;
            if (value)
                co_await store->setString(kUiLocaleKey, *value);
            else
                co_await store->remove(kUiLocaleKey);
        },
        m_options.clock);
    co_await write;
}

QCoro::Task<> LocaleController::setPreferredContentLocales(QStringList codes) {
    m_contentChosen = true;
    // A list holding only unsupported codes becomes empty here, which clears the stored choice and
    // returns to following the UI language.
    m_contentCodes = normalizeContentCodes(codes);
    emit changed();
    std::shared_ptr<bool> alive = m_alive;
    auto write = persistAfterFrame(
        [this, alive]() -> QCoro::Task<> {
            if (!*alive)
                co_return;
            // Read when the write runs, not when it was requested, so after two quick changes the
            // earlier write already stores the later list.
            const QStringList value = m_contentCodes;
            auto storeTask = prefs();
            PreferenceStore *store = co_await storeTask;
            if (value.isEmpty())
                co_await store->remove(kContentLocalesKey);
            else
                co_await store->setStringList(kContentLocalesKey, value);
        },
        m_options.clock);
    co_await write;
}

// Works on a copy and leaves normalising, notifying and saving to the setter. With [en, fr],
// toggling " FR" leaves [en]; toggling it again appends it, so a language switched back on moves
// to the end of the order.
QCoro::Task<> LocaleController::togglePreferredContentLocale(QString code) {
    const QString key = code.trimmed().toLower();
    if (key.isEmpty())
        co_return;
    QStringList next = m_contentCodes;
    if (next.contains(key))
        next.removeAll(key);
    else
        next.append(key);
    auto setTask = setPreferredContentLocales(next);
    co_await setTask;
}

void LocaleController::chooseLocale(const QString &localeName) {
    // Blank text from QML stands for none and clears the override.
    detach(setLocale(localeName.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(localeName)),
           QStringLiteral("ui language save"));
}

void LocaleController::toggleContentLocale(const QString &code) {
    detach(togglePreferredContentLocale(code), QStringLiteral("content languages save"));
}

QString LocaleController::nativeNameForCode(const QString &code) {
    for (const NativeName &entry : kNativeNames) {
        if (code == QLatin1String(entry.code))
            return QString::fromUtf8(entry.name);
    }
    return code;
}

QString LocaleController::nativeName(const QString &localeName) {
    return nativeNameForCode(canonicalLanguageCode(localeName));
}

// Order matters, as the result is the user's order of preference. For example "pt_BR", "PT", "en"
// are cut to "pt", "pt", "en" and give [pt, en] when both are supported. An entry starting with a
// separator, such as "-x", has an empty first part and is dropped.
QStringList LocaleController::normalizeContentCodes(const QStringList &codes) {
    QStringList out;
    QStringList seen;
    for (const QString &entry : codes) {
        const QString lower = entry.trimmed().toLower();
        const QString part = lower.section(QRegularExpression(QStringLiteral("[-_]")), 0, 0);
        if (part.isEmpty() || seen.contains(part))
            continue;
        // Recorded before the support check, so a repeated unsupported code is skipped without
        // another lookup.
        seen.append(part);
        if (matchSupported(part))
            out.append(part);
    }
    return out;
}

} // namespace kivo
