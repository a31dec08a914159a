#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <coroutine>
#include <memory>
#include <mutex>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

// The key-value preference store: strings, string lists and booleans, answered
// from memory and persisted as one JSON object file. Each change is written
// atomically on the storage I/O thread; changes that arrive while a write runs
// are written together by the next one. A change operation completes once the
// file holds it and throws UserFacingError when the write failed (the change
// stays in memory and goes out with the next write).
class PreferenceStore : public QObject {
    Q_OBJECT

public:
    static inline const QString kFileName = QStringLiteral("preferences.json");

    // Touches no file; load() reads it.
    explicit PreferenceStore(QString filePath, QObject *parent = nullptr);
    ~PreferenceStore() override;

    // Reads the file once (on the I/O thread); later calls do nothing. A missing
    // file gives an empty store; an unreadable one is set aside as
    // "<name>.broken" and the store starts empty. Never throws.
    QCoro::Task<> load();
    void loadSync();
    bool isLoaded() const { return m_loaded; }

    // Nothing when the key is absent or holds another kind of value.
    std::optional<QString> getString(const QString &key) const;
    std::optional<QStringList> getStringList(const QString &key) const;
    std::optional<bool> getBool(const QString &key) const;
    bool containsKey(const QString &key) const;
    QStringList keys() const;

    QCoro::Task<> setString(const QString &key, const QString &value);
    QCoro::Task<> setStringList(const QString &key, const QStringList &value);
    QCoro::Task<> setBool(const QString &key, bool value);
    QCoro::Task<> remove(const QString &key);

    // Completes when every change made so far is in the file.
    QCoro::Task<> flush();
    // Writes pending changes on the calling thread (exit path). Never throws.
    void flushSync();

    QString filePath() const { return m_path; }

    // The process-wide store, loaded: made on first call at filePathForProcess().
    static QCoro::Task<PreferenceStore *> obtain();
    // The process-wide store if one was made or installed, else null.
    static PreferenceStore *existingInstance();
    // Makes `store` the process-wide one (not owned); null clears it.
    static void installInstance(PreferenceStore *store);
    // Where obtain() puts the file: "preferences.json" in the application-support
    // folder unless a path was set (portable mode) before the first obtain().
    static QString filePathForProcess();
    static void setFilePathForProcess(const QString &path);

private:
    // A change waiting for the first write that holds its generation. Each is
    // woken once, from the store's list (a queued signal could reach a waiter
    // twice when two writes end before it runs).
    struct WriteWait {
        PreferenceStore *store = nullptr;
        std::int64_t generation = 0;
        QString error;
        std::coroutine_handle<> handle;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) {
            handle = h;
            store->m_waiters.push_back(this);
        }
        QString await_resume() { return std::move(error); }
    };

    QCoro::Task<> change(std::int64_t generation);
    void startWrite();
    void wakeWaiters(std::int64_t written, const QString &error);
    QByteArray encode() const;
    void applyLoaded(const QByteArray &bytes, bool exists);

    QString m_path;
    QHash<QString, QVariant> m_values;
    bool m_loaded = false;
    bool m_writing = false;
    std::int64_t m_changeGeneration = 0;
    std::int64_t m_writtenGeneration = 0;
    // The generation in the file, shared with the writes in flight: a write on
    // the I/O thread never replaces a newer file the exit flush wrote.
    struct FileOrder {
        std::mutex lock;
        std::int64_t onDisk = 0;
    };
    std::shared_ptr<FileOrder> m_fileOrder = std::make_shared<FileOrder>();
    QString m_lastError;
    std::int64_t m_lastErrorGeneration = 0;
    std::vector<WriteWait *> m_waiters;
};

} // namespace kivo
