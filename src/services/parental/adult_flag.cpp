/*
 * Decides whether an item counts as adult by joining several weak signals with a logical or.
 * resolveIsAdult() asks the flag first, then the rating and the label lists, and stops at the
 * first yes, so a false flag does not veto an adult tag. Text is trimmed and lowercased before it
 * meets the word sets and patterns, which hold lowercase entries. The sets and compiled patterns
 * are function-local statics, built on first use and shared by later calls.
 */
#include "services/parental/adult_flag.h"

#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <nlohmann/json.hpp>

namespace kivo {

namespace {

// A regex character class, not a plain list of characters: it is pasted in for %1 in both label
// patterns, so a change here moves the token borders of both.
const QString kSeparators = QStringLiteral(R"([\s|/_,\-])");

const QSet<QString> &adultRatingCodes() {
    static const QSet<QString> codes = {
        QStringLiteral("xxx"),  QStringLiteral("xx"),         QStringLiteral("x"),
        QStringLiteral("ao"),   QStringLiteral("adultsonly"), QStringLiteral("r18"),
        QStringLiteral("r18+"), QStringLiteral("18+"),        QStringLiteral("+18"),
        QStringLiteral("18"),   QStringLiteral("18rated"),    QStringLiteral("nc17")};
    return codes;
}

const QSet<QString> &adultLabelWords() {
    static const QSet<QString> words = {QStringLiteral("adult"),       QStringLiteral("adults"),
                                        QStringLiteral("xxx"),         QStringLiteral("porn"),
                                        QStringLiteral("pornography"), QStringLiteral("erotica"),
                                        QStringLiteral("erotic"),      QStringLiteral("nsfw"),
                                        QStringLiteral("18+"),         QStringLiteral("+18")};
    return words;
}

} // namespace

bool truthyAdultFlag(QStringView text) {
    const QString t = text.trimmed().toString().toLower();
    return t == QLatin1String("1") || t == QLatin1String("true") || t == QLatin1String("yes") ||
           t == QLatin1String("adult");
}

bool truthyAdultFlag(const Json &value) {
    if (value.is_null())
        return false;
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number_integer())
        return value.get<long long>() != 0;
    if (value.is_number_unsigned())
        return value.get<unsigned long long>() != 0;
    if (value.is_number_float())
        return value.get<double>() != 0.0;
    // Texts follow a stricter rule than numbers: the number 2 reads as true, the string "2" as
    // false.
    if (value.is_string())
        return truthyAdultFlag(QString::fromStdString(value.get<std::string>()));
    // Arrays and objects: their text form never reads as a true flag.
    return false;
}

bool isAdultContentRating(const std::optional<QString> &rating) {
    if (!rating)
        return false;
    const QString lower = rating->trimmed().toLower();
    if (lower.isEmpty())
        return false;
    // Lets one code cover several spellings: "NC-17" and "nc 17" both become "nc17".
    static const QRegularExpression strip(QStringLiteral(R"([\s_\-])"));
    QString code = lower;
    code.remove(strip);
    if (adultRatingCodes().contains(code))
        return true;
    if (lower.contains(QLatin1String("adults only")))
        return true;
    // Without Unicode properties PCRE's \b and \s are ASCII-only, as wanted.
    static const QRegularExpression xxxWord(QStringLiteral(R"(\bxxx\b)"));
    // The word border keeps longer numbers out: "fsk 18 +" matches, "118+" does not.
    static const QRegularExpression eighteenPlus(QStringLiteral(R"(\b18\s*\+)"));
    return xxxWord.match(lower).hasMatch() || eighteenPlus.match(lower).hasMatch();
}

bool isAdultLabelToken(const QString &label) {
    QString lower = label.trimmed().toLower();
    if (lower.isEmpty())
        return false;
    if (adultLabelWords().contains(lower))
        return true;
    // "Young adult" names a readership; take it out before looking for tokens.
    static const QRegularExpression youngAdult(
        QStringLiteral(R"((^|%1)young%1*adults?(?=%1|$))").arg(kSeparators));
    // Group 1 puts the leading separator back and the lookahead leaves the trailing one, so
    // neighbours stay separate tokens: "young adult|erotica" becomes "|erotica" and still matches
    // below.
    lower.replace(youngAdult, QStringLiteral("\\1"));
    // Separators mark the token borders instead of \b because "+" is not a word character: \b
    // would fail after an "18+" that ends the text.
    static const QRegularExpression token(
        QStringLiteral(R"((^|%1)(adult|adults|xxx|porn|pornography|erotica|erotic|nsfw|18\+|(\+18))(%1|$))")
            .arg(kSeparators));
    return token.match(lower).hasMatch();
}

bool anyAdultLabel(const std::optional<QStringList> &labels) {
    if (!labels)
        return false;
    for (const QString &label : *labels) {
        if (isAdultLabelToken(label))
            return true;
    }
    return false;
}

bool resolveIsAdult(const Json &flag, const AdultHints &hints) {
    return truthyAdultFlag(flag) || isAdultContentRating(hints.contentRating) ||
           anyAdultLabel(hints.labels) || anyAdultLabel(hints.genres) || anyAdultLabel(hints.tags);
}

} // namespace kivo
