/*
 * Parses JSON text that comes from outside and puts failures into plain words. Both parse paths
 * first scan the raw text with nestsWithin, so that overly deep input is refused before the parser
 * builds a value. parseAnswer then turns parser errors into DecodeError with a reason from
 * answerProblem, while tryParseAnswer gives nothing for the same input.
 */
#include "core/json_answer.h"

#include "core/errors.h"

#include <nlohmann/json.hpp>

namespace kivo::json {

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The first byte that is not white space or a UTF-8 byte order mark.
std::size_t firstSignificant(std::string_view text) {
    std::size_t at = 0;
    // substr clips at the end of the text, so a text under three bytes just compares unequal.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        at = 3;
    while (at < text.size() && isSpace(text[at]))
        ++at;
    return at;
}

} // namespace

bool nestsWithin(std::string_view text, int limit) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Skips the escaped character, so that an escaped quote doesn't end the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            if (++depth > limit)
                return false;
            break;
        case ']':
        case '}':
            // A stray closing bracket can't push the depth below zero and so make room for extra
            // levels later.
            if (depth > 0)
                --depth;
            break;
        default:
            break;
        }
    }
    return true;
}

QString tooDeepProblem() {
    return QStringLiteral("the answer nests deeper than %1 levels").arg(kMaxAnswerDepth);
}

QString answerProblem(std::string_view utf8, std::size_t position) {
    const std::size_t start = firstSignificant(utf8);
    if (start >= utf8.size())
        return QStringLiteral("the answer is empty");
    const unsigned char first = static_cast<unsigned char>(utf8[start]);
    // The gzip magic; its second byte may have been read as Latin-1 text.
    if (first == 0x1f)
        return QStringLiteral("the answer is compressed data, not JSON");
    if (first == '<')
        return QStringLiteral("the answer is a web page or XML, not JSON");
    // The parser counts the end of input as one more byte: a text cut off after 10 bytes fails at
    // 11.
    if (position > utf8.size())
        return QStringLiteral("the answer ends before its JSON is complete");
    return QStringLiteral("the answer is not valid JSON (at byte %1)").arg(qulonglong(position));
}

Json parseAnswer(std::string_view utf8) {
    if (!nestsWithin(utf8))
        throw DecodeError(tooDeepProblem());
    try {
        return Json::parse(utf8.begin(), utf8.end());
    } catch (const Json::parse_error &error) {
        throw DecodeError(answerProblem(utf8, error.byte));
    } catch (const Json::exception &) {
        // These errors carry no byte position; 0 is never past the end, so they aren't reported as
        // a text cut short.
        throw DecodeError(answerProblem(utf8, 0));
    }
}

Json parseAnswer(const QString &text) {
    return parseAnswer(text.toUtf8());
}

std::optional<Json> tryParseAnswer(std::string_view utf8) {
    if (!nestsWithin(utf8))
        return std::nullopt;
    try {
        // With exceptions turned off, a syntax error comes back as a discarded value.
        Json parsed = Json::parse(utf8.begin(), utf8.end(), nullptr, false);
        if (parsed.is_discarded())
            return std::nullopt;
        return parsed;
    } catch (const Json::exception &) {
        // A number too large for JSON, among others.
        return std::nullopt;
    }
}

std::optional<Json> tryParseAnswer(const QString &text) {
    return tryParseAnswer(text.toUtf8());
}

} // namespace kivo::json
