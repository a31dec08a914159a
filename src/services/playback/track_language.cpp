#include "services/playback/track_language.h"

#include <QHash>
#include <QSet>
#include <QStringList>

namespace kivo {
namespace {

struct AliasGroup {
    const char *code;
    const char *keys; // UTF-8, separated by single blanks
};

// Keys are lower case; some carry accents.
constexpr AliasGroup kAliasGroups[] = {
    {"en",
     "eng enm english anglais british american vosten vosta vostang vosteng sten suben engsub subeng omeu"},
    {"fr", "fre fra french fran\u00e7ais francais vf vff vfi vfq vfb vostfr vostf stfr subfr truefrench "
           "qu\u00e9b\u00e9cois quebecois quebec"},
    {"de", "ger deu german deutsch allemand vostde vostger omu omdu subde subger"},
    {"es",
     "spa spanish espa\u00f1ol espanol castilian castellano latino latam vostes vostesp vose vosesp subes "
     "subesp subcast"},
    {"it", "ita italian italiano italien vostit subita itasub"},
    {"pt",
     "por portuguese portugu\u00eas portugues brazilian brasileiro ptbr vostpt legendado legendada legpt "
     "subpt dublado dublada"},
    {"ja", "jpn jp jap japanese japonais nihongo vostjp vostja vostjpn"},
    {"ko", "kor korean cor\u00e9en coreen hangul vostko subko"},
    {"zh", "chi zho cmn chinese mandarin cantonese yue cht chs zhcn zhtw cn"},
    {"ar", "ara arabic arabe vostar subar"},
    {"ru", "rus russian russe vostru subru subrus"},
    {"nl", "dut nld dutch flemish nederlands n\u00e9erlandais neerlandais vostnl subnl ondertiteld"},
    {"pl", "pol polish polski polonais vostpl subpl napisy nappl"},
    {"tr", "tur turkish turkce t\u00fcrk\u00e7e turc"},
    {"hi", "hin hindi"},
    {"sv", "swe swedish svenska su\u00e9dois suedois"},
    {"da", "dan danish dansk danois"},
    {"no", "nor nob nno norwegian norsk norv\u00e9gien norvegien"},
    {"fi", "fin finnish suomi finnois"},
    {"he", "heb iw hebrew h\u00e9breu hebreu"},
    {"el", "ell gre greek grec"},
    {"cs", "ces cze czech tch\u00e8que tcheque"},
    {"ro", "ron rum romanian roumain"},
    {"sq", "alb sqi albanian albanais shqip"},
    {"hu", "hun hungarian hongrois"},
    {"uk", "ukr ukrainian ukrainien"},
    {"th", "tha thai tha\u00ef thail"},
    {"vi", "vie vietnamese vietnamien"},
    {"id", "ind indonesian indon\u00e9sien indonesien"},
    {"ms", "may msa malay malais"},
    {"bg", "bul bulgarian bulgare"},
    {"hr", "hrv croatian croate"},
    {"sr", "srp serbian serbe"},
    {"sk", "slk slo slovak slovaque"},
    {"sl", "slv slovenian slov\u00e8ne slovene"},
};

// The languages offered in the settings and the further codes with native names.
constexpr const char *kChoiceCodes[] = {"en", "fr", "es", "de", "it", "pt", "ja", "ko", "zh", "ar",
                                        "ru", "nl", "pl", "tr", "hi", "sv", "da", "no", "fi"};
constexpr const char *kNativeNameCodes[] = {"he", "el", "cs", "ro", "sq", "hu", "uk", "th",
                                            "vi", "id", "ms", "bg", "hr", "sr", "sk", "sl"};

constexpr const char *kUndetermined[] = {"und",  "unknown", "null", "mul", "mis",  "zxx", "off",
                                         "auto", "sub",     "subs", "dub", "cc",   "sdh", "hd",
                                         "fhd",  "uhd",     "hdr",  "raw", "none", "na"};

struct Tables {
    QHash<QString, QString> aliases;
    QSet<QString> knownCodes;
    QSet<QString> undetermined;
};

const Tables &tables() {
    static const Tables t = [] {
        Tables out;
        for (const AliasGroup &group : kAliasGroups) {
            const QString code = QString::fromLatin1(group.code);
            out.knownCodes.insert(code);
            for (const QString &key : QString::fromUtf8(group.keys).split(u' ', Qt::SkipEmptyParts))
                out.aliases.insert(key, code);
        }
        for (const char *code : kChoiceCodes)
            out.knownCodes.insert(QString::fromLatin1(code));
        for (const char *code : kNativeNameCodes)
            out.knownCodes.insert(QString::fromLatin1(code));
        for (const char *token : kUndetermined)
            out.undetermined.insert(QString::fromLatin1(token));
        return out;
    }();
    return t;
}

std::optional<QString> aliasOf(const QString &key) {
    const Tables &t = tables();
    const auto it = t.aliases.constFind(key);
    if (it == t.aliases.constEnd())
        return std::nullopt;
    return *it;
}

QString compactOfLowered(QStringView lowered) {
    QString out;
    out.reserve(lowered.size());
    for (QChar c : lowered) {
        const char16_t u = c.unicode();
        if ((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9'))
            out.append(c);
    }
    return out;
}

} // namespace

QString TrackLanguage::compactForm(QStringView text) {
    return compactOfLowered(text.trimmed().toString().toLower());
}

bool TrackLanguage::isUndetermined(QStringView lowered) {
    return tables().undetermined.contains(lowered.toString());
}

std::optional<QString> TrackLanguage::normalize(QStringView raw) {
    QString tag = raw.trimmed().toString().toLower();
    if (tag.isEmpty())
        return std::nullopt;
    tag.replace(u'_', u'-');
    const QString compact = compactOfLowered(tag);
    if (compact.isEmpty() || isUndetermined(compact))
        return std::nullopt;
    if (auto code = aliasOf(tag))
        return code;
    if (auto code = aliasOf(compact))
        return code;
    qsizetype cut = tag.size();
    for (qsizetype i = 0; i < tag.size(); ++i) {
        if (tag[i] == u'-' || tag[i] == u'/') {
            cut = i;
            break;
        }
    }
    const QString first = QStringView(tag).left(cut).trimmed().toString();
    if (first.isEmpty() || isUndetermined(first))
        return std::nullopt;
    if (auto code = aliasOf(first))
        return code;
    if (first.size() <= 3)
        return first;
    return std::nullopt;
}

std::optional<QString> TrackLanguage::normalize(const std::optional<QString> &raw) {
    if (!raw)
        return std::nullopt;
    return normalize(QStringView(*raw));
}

bool TrackLanguage::isCatalogLanguageTag(QStringView tag) {
    const QString lowered = tag.trimmed().toString().toLower();
    if (lowered.isEmpty())
        return false;
    if (lowered == u"multi" || lowered == u"multilang" || lowered == u"msub" || lowered == u"multisub")
        return true;
    const QString compact = compactOfLowered(lowered);
    if (compact.isEmpty() || isUndetermined(compact))
        return false;
    const Tables &t = tables();
    if (t.aliases.contains(lowered) || t.aliases.contains(compact))
        return true;
    const std::optional<QString> code = normalize(QStringView(lowered));
    return code && t.knownCodes.contains(*code);
}

} // namespace kivo
