#pragma once

#include "core/json.h"

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace kivo::json {

// Deepest nesting of arrays and objects a JSON text from outside (a remote
// answer, a file handed in, a peer's message) may have. Deeper values would
// be printed, copied and compared by recursion.
inline constexpr int kMaxAnswerDepth = 512;

// Whether the arrays and objects of `text` nest no deeper than `limit`
// levels. Brackets inside strings do not count; the text need not be valid.
bool nestsWithin(std::string_view text, int limit = kMaxAnswerDepth);

// Parses JSON text from outside. Text that is not JSON, and JSON nested
// deeper than kMaxAnswerDepth, fail with DecodeError naming the reason in
// plain words ("the answer is a web page, not JSON", "the answer ends
// before its JSON is complete", ...); the parser's own text never shows.
Json parseAnswer(std::string_view utf8);
inline Json parseAnswer(const QByteArray &utf8) {
    return parseAnswer(std::string_view(utf8.constData(), std::size_t(utf8.size())));
}
Json parseAnswer(const QString &text);

// parseAnswer that gives nothing instead of failing.
std::optional<Json> tryParseAnswer(std::string_view utf8);
inline std::optional<Json> tryParseAnswer(const QByteArray &utf8) {
    return tryParseAnswer(std::string_view(utf8.constData(), std::size_t(utf8.size())));
}
std::optional<Json> tryParseAnswer(const QString &text);

// The plain reason for a parse of `utf8` that failed at byte `position`
// (the parser's count, from 1), or for nesting past the bound.
QString answerProblem(std::string_view utf8, std::size_t position);
QString tooDeepProblem();

} // namespace kivo::json
