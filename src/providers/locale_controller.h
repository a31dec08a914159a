#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class Clock;
class PreferenceStore;

// The user's two language choices, shared by every profile: the UI language
// override (one of the supported languages, or none to follow the system) and
// the ordered content languages (empty to follow the UI language). Setters
// notify first and store after the next frame.
class LocaleController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString locale READ localeCode NOTIFY changed)
    Q_PROPERTY(QString effectiveLanguageCode READ effectiveLanguageCode NOTIFY changed)
    Q_PROPERTY(QStringList preferredContentLanguageCodes READ preferredContentLanguageCodes NOTIFY changed)
    Q_PROPERTY(
        QStringList preferredContentLocalesOverride READ preferredContentLocalesOverride NOTIFY changed)
    Q_PROPERTY(bool loaded READ isLoaded NOTIFY changed)

public:
    static inline const QString kUiLocaleKey = QStringLiteral("ui_locale");
    static inline const QString kContentLocalesKey = QStringLiteral("content_preferred_locales");

    struct Options {
        // Null: the process-wide store.
        PreferenceStore *prefs = nullptr;
        // Null: the system clock (the 64 ms write fallback).
        Clock *clock = nullptr;
        // The system locale's name; null: QLocale::system().
        std::function<QString()> systemLocaleName;
    };

    // Starts loading the stored choices without waiting.
    explicit LocaleController(QObject *parent = nullptr);
    explicit LocaleController(Options options, QObject *parent = nullptr);
    ~LocaleController() override;

    // Completes when the stored choices have been read.
    QCoro::Task<> whenLoaded();
    bool isLoaded() const { return m_loaded; }

    // The override's language code, or none.
    std::optional<QString> locale() const { return m_locale; }
    // The same, empty for none (QML).
    QString localeCode() const { return m_locale.value_or(QString()); }
    QString effectiveLanguageCode() const;
    QStringList preferredContentLocalesOverride() const { return m_contentCodes; }
    // Never empty: the content codes, else the effective UI language.
    QStringList preferredContentLanguageCodes() const;

    // A locale name ("pt", "pt_BR", "in"); none, or a language without a
    // table, clears the override.
    QCoro::Task<> setLocale(std::optional<QString> localeName);
    QCoro::Task<> setPreferredContentLocales(QStringList codes);
    QCoro::Task<> togglePreferredContentLocale(QString code);

    // QML: fire-and-forget forms of the setters; failures are journalled.
    Q_INVOKABLE void chooseLocale(const QString &localeName);
    Q_INVOKABLE void toggleContentLocale(const QString &code);

    // The language's own name, else the code itself.
    Q_INVOKABLE static QString nativeNameForCode(const QString &code);
    // The name of a locale's language code.
    static QString nativeName(const QString &localeName);

    // Trimmed, lower-cased, cut at "_" or "-", supported only, first
    // occurrence kept.
    static QStringList normalizeContentCodes(const QStringList &codes);

signals:
    void changed();

private:
    QCoro::Task<> load();
    QCoro::Task<PreferenceStore *> prefs();
    QString systemLocaleName() const;

    Options m_options;
    std::optional<QString> m_locale;
    QStringList m_contentCodes;
    bool m_loaded = false;
    bool m_localeChosen = false;
    bool m_contentChosen = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kivo
