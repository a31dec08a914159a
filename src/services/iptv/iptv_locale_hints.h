#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <memory>
#include <optional>
#include <vector>

namespace kivo {

// A language code with an optional country code, as the platform gives a
// locale: deprecated subtags already replaced ("iw" is "he", "ZR" is "CD").
struct ContentLocale {
    QString languageCode;
    QString countryCode; // empty when none

    // Reads "fr-CA", "fr_CA", "zh-Hant-TW" or "en"; the script subtag is
    // skipped, deprecated subtags are replaced.
    static ContentLocale fromTag(QStringView tag);
    // "fr-CA", or the language alone.
    QString tag() const;
    bool operator==(const ContentLocale &other) const = default;
};

// Where the device locale and the local time offset come from.
class LocaleEnvironment {
public:
    virtual ~LocaleEnvironment() = default;
    // The first preferred locale of the user.
    virtual ContentLocale deviceLocale() const = 0;
    // The current offset of local time from UTC, in seconds (negative west of UTC).
    virtual int utcOffsetSeconds() const = 0;

    // The platform's: QLocale's first UI language and the local time zone.
    static std::shared_ptr<const LocaleEnvironment> system();
};

// A fixed locale and offset (tests, headless runs).
class FixedLocaleEnvironment final : public LocaleEnvironment {
public:
    FixedLocaleEnvironment(ContentLocale locale, int utcOffsetSeconds)
        : m_locale(std::move(locale)), m_offset(utcOffsetSeconds) {}
    ContentLocale deviceLocale() const override { return m_locale; }
    int utcOffsetSeconds() const override { return m_offset; }

private:
    ContentLocale m_locale;
    int m_offset;
};

// Scores of category names ("FR | Sport", "[EN] Movies") for a locale, the
// normalised content locale and its region tags. Pure except for the locale
// environment, which is process-wide and replaceable.
struct IptvLocaleHints {
    // The environment in use (the system one until replaced). Thread-safe.
    static std::shared_ptr<const LocaleEnvironment> environment();
    // Replaces it; null restores the system one. Returns the previous one.
    static std::shared_ptr<const LocaleEnvironment>
    setEnvironment(std::shared_ptr<const LocaleEnvironment> env);

    // Lower-case language, upper-case country; fr-CA becomes fr-FR unless
    // local time is behind UTC.
    static ContentLocale normalize(const ContentLocale &locale);
    // normalize of the device locale.
    static ContentLocale contentLocale();
    static int timeZoneOffsetSeconds();

    // Lower-case tags: the language, and the regions it stands for.
    static QStringList regionTagsFor(const ContentLocale &locale);
    // Lower-case texts whose presence as whole words marks a category as the
    // locale's, in order, distinct; a trailing "*" marks a stem that matches
    // the start of a word.
    static QStringList tokensFor(const ContentLocale &locale);
    static int scoreGroup(QStringView name, const ContentLocale &locale);
    // The names (unchanged) that score above 0, best first, then by lower-cased name.
    static QStringList rankGroups(const QStringList &names, const ContentLocale &locale);
    // Higher score first, then by lower-cased name; no locale means the content locale.
    static int compareGroupNames(QStringView a, QStringView b,
                                 const std::optional<ContentLocale> &locale = std::nullopt);
    // Upper-case country code, else upper-case language code.
    static QString matchCode(const ContentLocale &locale);
};

// Replaces the locale environment for the scope's lifetime.
class ScopedLocaleEnvironment {
public:
    explicit ScopedLocaleEnvironment(std::shared_ptr<const LocaleEnvironment> env)
        : m_previous(IptvLocaleHints::setEnvironment(std::move(env))) {}
    ScopedLocaleEnvironment(ContentLocale locale, int utcOffsetSeconds)
        : ScopedLocaleEnvironment(
              std::make_shared<FixedLocaleEnvironment>(std::move(locale), utcOffsetSeconds)) {}
    ~ScopedLocaleEnvironment() { IptvLocaleHints::setEnvironment(std::move(m_previous)); }
    ScopedLocaleEnvironment(const ScopedLocaleEnvironment &) = delete;
    ScopedLocaleEnvironment &operator=(const ScopedLocaleEnvironment &) = delete;

private:
    std::shared_ptr<const LocaleEnvironment> m_previous;
};

} // namespace kivo
