/*
 * Answers SIMKL API requests on loopback from values set beforehand. The constructor installs one
 * fallback handler that reduces a request to its raw path and tries, in order, an answer set for
 * exactly that path, the PIN session and its polls, and the signed-in sync paths, ending in a 404.
 * Setters and handler share one state object behind its mutex, so answers can change between
 * requests, and accepted history writes collect there until historyPosts copies them out.
 */
#include "support/fake_simkl_server.h"

#include <QMutexLocker>
#include <nlohmann/json.hpp>

namespace kivo::test {
namespace {

FakeResponse jsonAnswer(const Json &value, int status = 200) {
    return FakeResponse::json(QByteArray::fromStdString(value.dump()), status);
}

// Any non-empty API key passes, while the bearer token has to equal kToken exactly.
bool signedIn(const RecordedRequest &req) {
    return !req.header("simkl-api-key").isEmpty() &&
           req.header("Authorization") == QByteArray("Bearer ") + FakeSimklServer::kToken;
}

} // namespace

QString FakeSimklServer::rawPath(const RecordedRequest &req) {
    QByteArray target = req.target;
    // A proxy forwarding here as its upstream sends the absolute form.
    if (target.startsWith("http://") || target.startsWith("https://")) {
        const qsizetype slash = target.indexOf('/', target.indexOf("://") + 3);
        target = slash < 0 ? QByteArray("/") : target.mid(slash);
    }
    const qsizetype q = target.indexOf('?');
    return QString::fromUtf8(q < 0 ? target : target.left(q));
}

FakeSimklServer::FakeSimklServer() {
    m_state->pin = Json{{"user_code", "ABCD1234"},
                        {"verification_url", "https://simkl.com/pin"},
                        {"expires_in", 900},
                        {"interval", 5}};
    m_state->polls = {Json{{"result", "KO"}, {"message", "Authorization pending"}}};
    // The handler captures the shared pointer rather than this, so the state lives as long as the
    // handler that reads it.
    std::shared_ptr<State> state = m_state;
    server.setFallback([state](const RecordedRequest &req) {
        QMutexLocker lock(&state->mutex);
        const QString path = rawPath(req);
        const bool sync = path.startsWith(QLatin1String("/sync/"));
        // A set answer wins over the built-in ones below, but a sync path still needs the sign-in:
        // without it the request falls through to the 401.
        if (state->answers.contains(path) && (!sync || signedIn(req))) {
            const auto &[body, status] = state->answers.value(path);
            return FakeResponse::json(body, status);
        }
        if (path == QLatin1String("/oauth/pin"))
            return state->pinStatus >= 400 ? FakeResponse::withStatus(state->pinStatus)
                                           : jsonAnswer(state->pin);
        if (path.startsWith(QLatin1String("/oauth/pin/"))) {
            // The index is clamped to the last answer while the counter keeps rising: with two
            // answers, successive polls use 0, 1, 1 and so on. An integer answer stands for a bare
            // HTTP status, anything else is sent as a JSON body.
            const Json &answer = state->polls[std::min(state->pollIndex, state->polls.size() - 1)];
            ++state->pollIndex;
            return answer.is_number_integer() ? FakeResponse::withStatus(answer.get<int>())
                                              : jsonAnswer(answer);
        }
        if (sync) {
            if (!signedIn(req))
                return FakeResponse::withStatus(401);
            if (path.startsWith(QLatin1String("/sync/all-items/"))) {
                // The prefix "/sync/all-items/" is 16 characters long, so
                // "/sync/all-items/movies/completed" splits into "movies" and "completed", the two
                // halves of the key setAllItems stores under.
                const QStringList parts = path.mid(16).split(QLatin1Char('/'));
                if (parts.size() != 2)
                    return FakeResponse::withStatus(404);
                // A type with no failure set yields 0, which skips this branch.
                if (const int failed = state->failedTypes.value(parts[0]))
                    return FakeResponse::withStatus(failed);
                Json list = Json::array();
                for (const Json &entry : state->lists.value(parts[0] + QLatin1Char('/') + parts[1]))
                    list.push_back(entry);
                return jsonAnswer(Json{{parts[0].toStdString(), list}});
            }
            if (path == QLatin1String("/sync/playback"))
                return jsonAnswer(state->playbacks);
            if (path == QLatin1String("/sync/activities"))
                return jsonAnswer(state->activities);
            if (path == QLatin1String("/sync/history") && req.method == "POST") {
                // Parsing without exceptions turns malformed text into a discarded value, which
                // the is_object check below keeps out of the title lookup.
                const Json body = Json::parse(req.body.toStdString(), nullptr, false);
                // One matching title decides the status of the whole write, and the last match
                // wins, with shows looked at after movies. A body answered with 400 or above is
                // not kept, not even its other items.
                int status = state->historyStatus;
                for (const char *kind : {"movies", "shows"})
                    if (body.is_object() && body.contains(kind) && body[kind].is_array())
                        for (const Json &entry : body[kind])
                            if (entry.is_object() && entry.contains("title") && entry["title"].is_string())
                                if (const int failed = state->failedHistoryTitles.value(
                                        QString::fromStdString(entry["title"].get<std::string>())))
                                    status = failed;
                if (status < 400)
                    state->history.push_back(body);
                return jsonAnswer(Json{{"added", Json::object()}}, status);
            }
            return FakeResponse::withStatus(404);
        }
        return FakeResponse::withStatus(404);
    });
}

void FakeSimklServer::setPinSession(const Json &answer) {
    QMutexLocker lock(&m_state->mutex);
    m_state->pin = answer;
}

void FakeSimklServer::setPinStatus(int status) {
    QMutexLocker lock(&m_state->mutex);
    m_state->pinStatus = status;
}

// Resets the counter so that the new sequence starts at its first answer. The list needs at least
// one entry, because the handler indexes it without an empty check.
void FakeSimklServer::setPollAnswers(std::vector<Json> answers) {
    QMutexLocker lock(&m_state->mutex);
    m_state->polls = std::move(answers);
    m_state->pollIndex = 0;
}

void FakeSimklServer::setAllItems(const QString &plural, const QString &status, std::vector<Json> entries) {
    QMutexLocker lock(&m_state->mutex);
    m_state->lists.insert(plural + QLatin1Char('/') + status, std::move(entries));
}

void FakeSimklServer::failType(const QString &plural, int status) {
    QMutexLocker lock(&m_state->mutex);
    m_state->failedTypes.insert(plural, status);
}

void FakeSimklServer::setPlaybacks(const Json &answer) {
    QMutexLocker lock(&m_state->mutex);
    m_state->playbacks = answer;
}

void FakeSimklServer::setActivities(const Json &answer) {
    QMutexLocker lock(&m_state->mutex);
    m_state->activities = answer;
}

void FakeSimklServer::setHistoryStatus(int status) {
    QMutexLocker lock(&m_state->mutex);
    m_state->historyStatus = status;
}

void FakeSimklServer::failHistoryTitled(const QString &title, int status) {
    QMutexLocker lock(&m_state->mutex);
    m_state->failedHistoryTitles.insert(title, status);
}

// Takes no lock itself: setRawAnswer locks the same non-recursive mutex, and holding it here would
// deadlock.
void FakeSimklServer::setAnswer(const QString &rawPath, const Json &answer, int status) {
    setRawAnswer(rawPath, QByteArray::fromStdString(answer.dump()), status);
}

void FakeSimklServer::setRawAnswer(const QString &rawPath, const QByteArray &body, int status) {
    QMutexLocker lock(&m_state->mutex);
    m_state->answers.insert(rawPath, {body, status});
}

void FakeSimklServer::clearAnswer(const QString &rawPath) {
    QMutexLocker lock(&m_state->mutex);
    m_state->answers.remove(rawPath);
}

std::vector<Json> FakeSimklServer::historyPosts() const {
    QMutexLocker lock(&m_state->mutex);
    return m_state->history;
}

} // namespace kivo::test
