#pragma once

#include <QString>
#include <QStringView>
#include <optional>

namespace kivo {

// Language codes of tracks and catalogue tags: ISO 639 codes, BCP 47 tags,
// English, French and native names and release tokens ("VOSTFR", "subita")
// read as one short lower-case code. Pure; the tables are built once.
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
};

} // namespace kivo
