/*
 * Streams a JSON document through nlohmann's SAX parser and rebuilds only the objects that sit
 * directly in the top-level array, so the handler holds one entry at a time. The parser drives the
 * callbacks in document order: opened containers go on a stack, values land in the innermost open
 * one, and closing an entry's outer object hands it on. The rest is walked but dropped. Problems
 * leave as DecodeError, possibly after earlier entries have already been delivered.
 */
#include "services/iptv/xtream/xtream_list_reader.h"

#include "core/errors.h"
#include "core/json_answer.h"

#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

namespace kivo {

namespace {

// SAX handler that builds one DOM per top-level array element. Depth 0 is the
// document, 1 the elements of the top array; anything not inside an object
// element is only counted, not built.
class ListHandler {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    // Keeps only a reference, so the callback must outlive the handler.
    explicit ListHandler(const std::function<void(Json &&)> &onEntry) : m_onEntry(onEntry) {}

    qint64 count() const { return m_count; }
    bool topIsArray() const { return m_topArray; }

    bool null() { return value(nullptr); }
    bool boolean(bool v) { return value(v); }
    bool number_integer(number_integer_t v) { return value(v); }
    bool number_unsigned(number_unsigned_t v) { return value(v); }
    bool number_float(number_float_t v, const string_t &) { return value(v); }
    bool string(string_t &v) { return value(std::move(v)); }
    bool binary(binary_t &) { return true; }

    bool start_object(std::size_t) {
        enterLevel();
        // An object is built if it opens directly in the top array (depth 1, empty stack) or
        // inside an entry already being built; one that is the whole document, or sits in a
        // skipped array, is not.
        if (m_skipDepth > 0 || (m_stack.empty() && m_depth != 1)) {
            enterSkipped();
            return true;
        }
        ++m_depth;
        if (m_stack.empty()) {
            m_entry = Json::object();
            m_stack.push_back(&m_entry);
        } else {
            m_stack.push_back(place(Json::object()));
        }
        return true;
    }
    bool key(string_t &k) {
        if (!m_stack.empty() && m_skipDepth == 0)
            m_key = std::move(k);
        return true;
    }
    bool end_object() {
        --m_nesting;
        // Once skipping starts, each container opened inside is skipped too, so the next closer
        // belongs to a skipped one and must not touch `m_depth` or the stack.
        if (leaveSkipped())
            return true;
        --m_depth;
        m_stack.pop_back();
        if (m_stack.empty()) {
            ++m_count;
            m_onEntry(std::move(m_entry));
            m_entry = Json();
        }
        return true;
    }
    bool start_array(std::size_t) {
        enterLevel();
        // Only the first array at depth 0 is the top one. For `[{"a":[1]}]` the depth runs 1, 2, 3
        // and back to 0, while the stack holds the entry and then its inner array.
        if (m_depth == 0 && m_skipDepth == 0 && !m_sawTop) {
            m_sawTop = true;
            m_topArray = true;
            m_depth = 1;
            return true;
        }
        if (m_stack.empty() || m_skipDepth > 0) {
            enterSkipped();
            return true;
        }
        ++m_depth;
        m_stack.push_back(place(Json::array()));
        return true;
    }
    bool end_array() {
        --m_nesting;
        if (leaveSkipped())
            return true;
        if (m_stack.empty()) {
            m_depth = 0; // the top array ended
            return true;
        }
        --m_depth;
        m_stack.pop_back();
        return true;
    }
    // Each branch throws, so a syntax error unwinds through `sax_parse`, whose return value can
    // therefore go unread.
    bool parse_error(std::size_t position, const std::string &lastToken,
                     const nlohmann::detail::exception &ex) {
        if (m_nesting == 0 && !m_sawTop && !lastToken.empty() && lastToken.front() == '<')
            throw DecodeError(QStringLiteral("the answer is a web page or XML, not JSON"));
        if (m_nesting == 0 && !m_sawTop && !lastToken.empty() && lastToken.front() == '\x1f')
            throw DecodeError(QStringLiteral("the answer is compressed data, not JSON"));
        if (std::string_view(ex.what()).find("end of input") != std::string_view::npos)
            throw DecodeError(position <= 1 ? QStringLiteral("the answer is empty")
                                            : QStringLiteral("the answer ends before its JSON is complete"));
        throw DecodeError(QStringLiteral("the answer is not valid JSON (at byte %1)").arg(position));
    }

private:
    // Nesting deeper than the bound fails before anything that deep is built.
    void enterLevel() {
        if (++m_nesting > json::kMaxAnswerDepth)
            throw DecodeError(json::tooDeepProblem());
    }
    template <typename V> bool value(V &&v) {
        if (m_skipDepth == 0 && !m_stack.empty())
            place(Json(std::forward<V>(v)));
        else if (m_depth == 0)
            m_sawTop = true; // a scalar document
        return true;
    }
    // The returned pointer stays valid while the child is open, since its parent takes no further
    // values until the child is closed and popped.
    Json *place(Json &&v) {
        Json *top = m_stack.back();
        if (top->is_array()) {
            top->push_back(std::move(v));
            return &top->back();
        }
        // A repeated key overwrites the earlier value, so the last one wins.
        Json &slot = (*top)[m_key];
        slot = std::move(v);
        return &slot;
    }
    void enterSkipped() {
        if (m_depth == 0)
            m_sawTop = true;
        ++m_skipDepth;
    }
    bool leaveSkipped() {
        if (m_skipDepth == 0)
            return false;
        --m_skipDepth;
        return true;
    }

    const std::function<void(Json &&)> &m_onEntry;
    std::vector<Json *> m_stack;
    Json m_entry;
    string_t m_key;
    int m_depth = 0;
    int m_skipDepth = 0;
    // Counts skipped containers as well, unlike `m_depth`, so the nesting bound holds for the
    // whole document.
    int m_nesting = 0;
    bool m_sawTop = false;
    bool m_topArray = false;
    qint64 m_count = 0;
};

} // namespace

qint64 readXtreamList(std::istream &in, const std::function<void(Json &&)> &onEntry, bool *isArray) {
    ListHandler handler(onEntry);
    Json::sax_parse(in, &handler);
    // Reached only when parsing succeeded, so `*isArray` is untouched after an exception. An empty
    // array gives 0 and true, an object document 0 and false.
    if (isArray)
        *isArray = handler.topIsArray();
    return handler.count();
}

} // namespace kivo
