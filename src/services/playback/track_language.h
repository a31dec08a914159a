#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>
#include <optional>

namespace kivo {

class AppLocalizations;

// A language the settings offer: its code and its native name.
struct LanguageChoice {
    QString code;
    QString label;
};

// What the viewer picked by hand, kept as an identity that can be found again
// in a stream whose tracks are numbered differently.
struct SessionTrackPick {
    bool isOff = false;
    // An external track's URL.
    std::optional<QString> uriId;
    // The engine's id of an embedded track.
    std::optional<QString> trackId;
    std::optional<QString> trackLanguage;
    std::optional<QString> trackTitle;

    bool hasIdentity() const;
    static const SessionTrackPick &off();
    static const SessionTrackPick &empty();
    bool operator==(const SessionTrackPick &) const = default;
};

// One selectable track as the pick matching sees it.
struct SessionTrackCandidate {
    QString id;
    QString language;
    QString title;
};

// The device's ordered preferred locales (BCP 47 names) and its primary locale.
struct DeviceLocales {
    QStringList preferred;
    QString primary;
};

// Language codes of tracks and catalogue tags: ISO 639 codes, BCP 47 tags,
// English, French and native names and release tokens ("VOSTFR", "subita")
// read as one short lower-case code, and the questions track selection asks
// of them. Pure; the tables are built once.
struct TrackLanguage {
    // The code of a tag, code or name, or none: none for blank tags, tags
    // without letters or digits and non-language tags ("und", "sdh", "hd",
    // ...); else the alias of the tag (or of its compact form), of its first
    // subtag, else that subtag itself when it has at most 3 characters.
    static std::optional<QString> normalize(QStringView raw);
    static std::optional<QString> normalize(const std::optional<QString> &raw);

    // True for "multi", "multilang", "msub", "multisub", alias keys and tags
    // that normalise to a known language; false for blank and non-language tags.
    static bool isCatalogLanguageTag(QStringView tag);

    // The trimmed, lower-cased text with every character outside a-z and 0-9 removed.
    static QString compactForm(QStringView text);
    // One of the non-language tokens ("und", "auto", "sdh", ...).
    static bool isUndetermined(QStringView lowered);

    // The title is nothing but a language token ("ENG", "VOSTFR"), so a menu
    // shows the language name instead.
    static bool isBareLangCode(QStringView title);
    // "[eng]", "((fr))" -> the letters; anything else lowered and trimmed.
    static QString unwrapLangToken(QStringView token);
    // Tokens of up to 3 characters must stand as a word; longer ones may be
    // contained, also once both are stripped to letters and digits.
    static bool titleMentions(QStringView title, QStringView token);
    // A readable language decides; without one the title is searched for the
    // wanted code or any alias of it.
    static bool matches(QStringView language, QStringView title, QStringView wanted);
    // The index of the first wanted code the track matches, or -1.
    static int matchIndex(QStringView language, const QStringList &codes, QStringView title);
    // 1000 - 10 x index for a match, plus 1 for a default track.
    static int score(QStringView language, const QStringList &codes, QStringView title, bool isDefault = false);
    static bool demuxerAudioMatchesSpoken(QStringView language, const QStringList &spoken, QStringView title,
                                          QStringView id);
    // Blank, "auto" or "no".
    static bool isMetaTrackId(QStringView id);

    // The wanted codes of a setting ("off", "auto" or a code).
    static QStringList preferenceCodes(QStringView setting, const QStringList &contentLocales = {},
                                       const std::optional<QString> &uiLocale = std::nullopt);
    // Content locales, the UI locale, the device language, then "en", without repeats.
    static QStringList autoPreferenceCodes(const QStringList &contentLocales,
                                           const std::optional<QString> &uiLocale);
    // At most the first of the preference codes.
    static QStringList spokenPreferenceCodes(QStringView setting, const QStringList &contentLocales = {},
                                             const std::optional<QString> &uiLocale = std::nullopt);
    // The first of the device's locales that gives a code, else "en".
    static QString deviceLanguageCode();
    static QString deviceLanguageCode(const DeviceLocales &locales);
    // Replaces where the device locales are read from (tests); null restores the system's.
    static void setDeviceLocalesSource(std::function<DeviceLocales()> source);

    // "auto" and the 19 languages the settings offer, in their order.
    static const QList<LanguageChoice> &languageChoices();
    // The display name of a code: "off", "auto", native names, else the code in upper case.
    static QString labelForL10n(const AppLocalizations &table, QStringView code);
    // The label of a track in a menu.
    static QString pickerLabel(QStringView id, const AppLocalizations &table, QStringView language,
                               QStringView title);
    // The title only names the language (its name, or a tag of the code).
    static bool titleNamesLanguage(QStringView title, const std::optional<QString> &code, QStringView name);

    // ---- Hand picks.
    static SessionTrackPick sessionPickFromTrack(QStringView id, QStringView language, QStringView title,
                                                 bool external);
    static int sessionMatchScore(const SessionTrackPick &pick, const SessionTrackCandidate &candidate);
    // The candidate's id, "no" for an off pick, or none.
    static std::optional<QString> bestSessionTrackId(const SessionTrackPick &pick,
                                                     const QList<SessionTrackCandidate> &candidates);
    // The playing track already is the pick.
    static bool trackMatchesSession(QStringView id, QStringView language, const SessionTrackPick &pick,
                                    QStringView title);
};

} // namespace kivo
