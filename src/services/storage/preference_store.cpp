/*
 * Answers typed settings from an in-memory hash and persists the whole hash as one JSON file.
 * Every change raises m_changeGeneration and goes through change(), which starts a write if none
 * runs and suspends its caller until a write covering that generation ends. The write encodes a
 * snapshot on the I/O thread, then returns to the store to record the result, start a further
 * write if needed and wake the waiters. The hash and the counters have no lock, so they belong to
 * the store's own thread; FileOrder is what both sides share.
 */
#include "services/storage/preference_store.h"

#include "core/errors.h"
#include "core/json.h"
#include "platform/path_provider.h"
#include "services/diagnostics/kivo_log.h"
#include "services/storage/storage_io.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QStandardPaths>
#include <algorithm>
#include <nlohmann/json.hpp>
#include <qcoro/qcorosignal.h>

namespace kivo {

namespace {

const QString kPreferenceStoreTag = QStringLiteral("prefs");

PreferenceStore *g_instance = nullptr;
QString g_processPath;

std::string utf8(const QString &text) { return text.toStdString(); }
QString fromUtf8(const std::string &text) { return QString::fromStdString(text); }

// Keys are sorted because QHash has no stable order; the same values thus give the same sequence
// of insertions.
QByteArray encodeValues(const QHash<QString, QVariant> &values) {
    QStringList keys = values.keys();
    std::sort(keys.begin(), keys.end());
    Json root = Json::object();
    for (const QString &key : keys) {
        const QVariant &value = values.value(key);
        if (value.typeId() == QMetaType::Bool) {
            root[utf8(key)] = value.toBool();
        } else if (value.typeId() == QMetaType::QStringList) {
            Json list = Json::array();
            for (const QString &item : value.toStringList())
                list.push_back(utf8(item));
            root[utf8(key)] = std::move(list);
        } else {
            root[utf8(key)] = utf8(value.toString());
        }
    }
    return QByteArray::fromStdString(root.dump(1, '\t'));
}

// Entries of another JSON kind (numbers, objects, mixed lists) are dropped.
QHash<QString, QVariant> decodeValues(const QByteArray &bytes, bool *ok) {
    QHash<QString, QVariant> values;
    // With exceptions turned off, malformed text gives a discarded value, which is not an object,
    // so it ends in ok = false.
    Json root = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    *ok = root.is_object();
    if (!*ok)
        return values;
    for (auto it = root.begin(); it != root.end(); ++it) {
        const QString key = fromUtf8(it.key());
        const Json &value = it.value();
        if (value.is_string()) {
            values.insert(key, fromUtf8(value.get<std::string>()));
        } else if (value.is_boolean()) {
            values.insert(key, value.get<bool>());
        } else if (value.is_array()) {
            QStringList list;
            // One item that is not text drops the whole list: ["a", 1] leaves no entry, while []
            // stays an empty list.
            bool allText = true;
            for (const Json &item : value) {
                if (!item.is_string()) {
                    allText = false;
                    break;
                }
                list.append(fromUtf8(item.get<std::string>()));
            }
            if (allText)
                values.insert(key, list);
        }
    }
    return values;
}

struct ReadResult {
    QByteArray bytes;
    bool exists = false;
};

ReadResult readFile(const QString &path) {
    QFile file(path);
    if (!file.exists())
        return {};
    // A file that exists but cannot be opened is reported as present with no bytes. Empty input is
    // not valid JSON, so applyLoaded sets such a file aside like a damaged one.
    if (!file.open(QIODevice::ReadOnly))
        return {QByteArray(), true};
    return {file.readAll(), true};
}

} // namespace

PreferenceStore::PreferenceStore(QString filePath, QObject *parent)
    : QObject(parent), m_path(std::move(filePath)) {}

PreferenceStore::~PreferenceStore() {
    flushSync();
    // Another store may have been installed meanwhile; that one must stay registered.
    if (g_instance == this)
        g_instance = nullptr;
}

void PreferenceStore::applyLoaded(const QByteArray &bytes, bool exists) {
    // load() checks m_loaded before it suspends, and loadSync() or a second load() can finish
    // during the wait. A late result must be ignored, or it would overwrite values set since then.
    if (m_loaded)
        return;
    m_loaded = true;
    if (!exists)
        return;
    bool ok = false;
    m_values = decodeValues(bytes, &ok);
    if (!ok) {
        m_values.clear();
        const QString aside = m_path + QStringLiteral(".broken");
        // QFile::rename does not replace an existing file, so an earlier ".broken" copy has to go
        // first.
        QFile::remove(aside);
        QFile::rename(m_path, aside);
        KivoLog::w(kPreferenceStoreTag,
                   QStringLiteral("preference file unreadable, starting empty; kept as %1").arg(aside));
    }
}

QCoro::Task<> PreferenceStore::load() {
    if (m_loaded)
        co_return;
    // The result is shared between the job and this coroutine, because the job itself only returns
    // an error text.
    auto result = std::make_shared<ReadResult>();
    const QString path = m_path;
    std::function<QString()> work = [result, path] {
        *result = readFile(path);
        return QString();
    };
    storage::IoJob job(std::move(work));
    co_await job;
    applyLoaded(result->bytes, result->exists);
}

void PreferenceStore::loadSync() {
    if (m_loaded)
        return;
    const ReadResult result = readFile(m_path);
    applyLoaded(result.bytes, result.exists);
}

std::optional<QString> PreferenceStore::getString(const QString &key) const {
    const auto it = m_values.constFind(key);
    // The stored type must match exactly. QVariant would convert a boolean to the text "true", and
    // the check keeps that from passing as a string.
    if (it == m_values.constEnd() || it->typeId() != QMetaType::QString)
        return std::nullopt;
    return it->toString();
}

std::optional<QStringList> PreferenceStore::getStringList(const QString &key) const {
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd() || it->typeId() != QMetaType::QStringList)
        return std::nullopt;
    return it->toStringList();
}

std::optional<bool> PreferenceStore::getBool(const QString &key) const {
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd() || it->typeId() != QMetaType::Bool)
        return std::nullopt;
    return it->toBool();
}

bool PreferenceStore::containsKey(const QString &key) const { return m_values.contains(key); }

QStringList PreferenceStore::keys() const {
    QStringList keys = m_values.keys();
    std::sort(keys.begin(), keys.end());
    return keys;
}

// A plain function, not a coroutine: the new value is visible to the getters as soon as it
// returns, awaited or not. Loading first matters, since a later load would replace m_values.
// Setting an equal value still counts as a change.
QCoro::Task<> PreferenceStore::setString(const QString &key, const QString &value) {
    loadSync();
    m_values.insert(key, QVariant(value));
    return change(++m_changeGeneration);
}

QCoro::Task<> PreferenceStore::setStringList(const QString &key, const QStringList &value) {
    loadSync();
    m_values.insert(key, QVariant(value));
    return change(++m_changeGeneration);
}

QCoro::Task<> PreferenceStore::setBool(const QString &key, bool value) {
    loadSync();
    m_values.insert(key, QVariant(value));
    return change(++m_changeGeneration);
}

QCoro::Task<> PreferenceStore::remove(const QString &key) {
    loadSync();
    m_values.remove(key);
    return change(++m_changeGeneration);
}

QCoro::Task<> PreferenceStore::flush() { return change(m_changeGeneration); }

// Returns at once when the generation is already written. After a failed write m_writtenGeneration
// stays behind, so a later flush() gets past this check and tries again.
QCoro::Task<> PreferenceStore::change(std::int64_t generation) {
    if (generation <= m_writtenGeneration)
        co_return;
    if (!m_writing)
        startWrite();
    // The waiter lives in this coroutine's frame and m_waiters holds its address, so it must leave
    // that list before the coroutine resumes.
    WriteWait wait{this, generation};
    const QString error = co_await wait;
    if (!error.isEmpty())
        throw UserFacingError(QStringLiteral("Could not save settings (%1)").arg(error));
}

// Takes out each waiter the finished write covers. If changes 4 and 5 arrive while generation 3 is
// being written, the first call wakes 3 and the next write, at generation 5, wakes both others.
void PreferenceStore::wakeWaiters(std::int64_t written, const QString &error) {
    std::vector<WriteWait *> ready;
    std::erase_if(m_waiters, [&](WriteWait *wait) {
        if (wait->generation > written)
            return false;
        ready.push_back(wait);
        return true;
    });
    for (WriteWait *wait : ready) {
        wait->error = error;
        // Queued, so that a resumed caller, which may change the store again, does not run inside
        // this loop.
        QMetaObject::invokeMethod(this, [handle = wait->handle] { handle.resume(); }, Qt::QueuedConnection);
    }
}

void PreferenceStore::startWrite() {
    m_writing = true;
    const std::int64_t generation = m_changeGeneration;
    // The I/O thread encodes this copy and never touches m_values, which may change while the
    // write runs.
    const QHash<QString, QVariant> snapshot = m_values;
    const QString path = m_path;
    // Everything is passed as a parameter because parameters are kept in the coroutine frame,
    // while captures would vanish with the lambda when startWrite returns.
    auto task = [](QPointer<PreferenceStore> self, std::int64_t generation, QHash<QString, QVariant> snapshot,
                   QString path, std::shared_ptr<FileOrder> order) -> QCoro::Task<> {
        std::function<QString()> work = [snapshot, path, generation, order] {
            const std::lock_guard<std::mutex> held(order->lock);
            // An exit flush may have overtaken this job: if it wrote generation 5 while this one
            // holds 3, writing now would bring back old values. Skipping counts as success.
            if (generation <= order->onDisk)
                return QString();
            QString error = storage::writeFileAtomic(path, encodeValues(snapshot));
            if (error.isEmpty())
                order->onDisk = generation;
            return error;
        };
        storage::IoJob job(std::move(work));
        const QString error = co_await job;
        // The store can be destroyed while the job runs; the QPointer is then null and no member
        // may be touched.
        if (!self)
            co_return;
        self->m_writing = false;
        if (error.isEmpty())
            self->m_writtenGeneration = std::max(self->m_writtenGeneration, generation);
        else
            KivoLog::w(kPreferenceStoreTag, QStringLiteral("preference write failed"), error);
        // Changes made meanwhile go out with the next write.
        if (self->m_changeGeneration > generation)
            self->startWrite();
        self->wakeWaiters(generation, error);
    };
    // Dropping the task object does not stop the coroutine, which runs on by itself.
    QCoro::Task<> running = task(this, generation, snapshot, path, m_fileOrder);
    Q_UNUSED(running);
}

void PreferenceStore::flushSync() {
    if (!m_loaded || m_changeGeneration <= m_writtenGeneration)
        return;
    // Waits for a write in flight, which then finds the file newer than its copy.
    const std::lock_guard<std::mutex> held(m_fileOrder->lock);
    // The I/O thread may have finished the write while its completion has not yet run here, so
    // onDisk can be ahead of m_writtenGeneration.
    if (m_changeGeneration <= m_fileOrder->onDisk) {
        m_writtenGeneration = m_changeGeneration;
        return;
    }
    const QString error = storage::writeFileAtomic(m_path, encodeValues(m_values));
    if (error.isEmpty()) {
        m_writtenGeneration = m_changeGeneration;
        m_fileOrder->onDisk = m_changeGeneration;
    } else {
        KivoLog::w(kPreferenceStoreTag, QStringLiteral("preference write on exit failed"), error);
    }
}

QCoro::Task<PreferenceStore *> PreferenceStore::obtain() {
    if (!g_instance) {
        // Registered before the load is awaited, so a second caller arriving meanwhile gets this
        // same store and does not create another.
        g_instance = new PreferenceStore(filePathForProcess());
        if (auto *app = QCoreApplication::instance()) {
            g_instance->setParent(app);
            QObject::connect(app, &QCoreApplication::aboutToQuit, g_instance, &PreferenceStore::flushSync);
        }
    }
    // Kept in a local because installInstance() may change g_instance during the load.
    PreferenceStore *store = g_instance;
    co_await store->load();
    co_return store;
}

PreferenceStore *PreferenceStore::existingInstance() { return g_instance; }

void PreferenceStore::installInstance(PreferenceStore *store) {
    g_instance = store;
}

QString PreferenceStore::filePathForProcess() {
    if (!g_processPath.isEmpty())
        return g_processPath;
    return QDir(PathProvider::current().applicationSupportPath()).filePath(kFileName);
}

void PreferenceStore::setFilePathForProcess(const QString &path) { g_processPath = path; }

} // namespace kivo
