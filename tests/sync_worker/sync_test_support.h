/*
 * Gives the sync tests a temporary documents folder, fixture files and a record of received
 * events. DocumentsFolder points the process-wide AppDocuments at its folder for as long as it
 * lives, so two of them at once would undo each other. EventLog hands out a sink that appends to
 * its list, and the tests read that list back as short texts or search it by kind.
 */
#pragma once

#include "services/storage/app_documents.h"
#include "support/temp_dir.h"
#include "sync_worker/sync_protocol.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace kivo::test {

// A documents folder of the test's own; the catalogue databases of the
// profile "default" lie in <documents>/KIVO.
class DocumentsFolder {
public:
    DocumentsFolder() {
        AppDocuments::resetForTesting();
        m_documents = m_dir.mkdir(QStringLiteral("Documents"));
        // The provider captures a copy of the path, so calling it does not reach back into this
        // object.
        const QString docs = m_documents;
        AppDocuments::setDocumentsFolderProvider([docs] { return docs; });
    }
    ~DocumentsFolder() {
        // The destructor body runs before m_dir is destroyed, so the provider is gone by the time
        // the folder is.
        AppDocuments::setDocumentsFolderProvider(nullptr);
        AppDocuments::resetForTesting();
    }
    DocumentsFolder(const DocumentsFolder &) = delete;
    DocumentsFolder &operator=(const DocumentsFolder &) = delete;

    const QString &documents() const { return m_documents; }
    QString rootFile(const QString &name) const { return m_documents + QStringLiteral("/KIVO/") + name; }
    const TempDir &dir() const { return m_dir; }

private:
    TempDir m_dir;
    QString m_documents;
};

inline QByteArray syncFixture(const char *name) {
    QFile file(QStringLiteral(KIVO_TEST_DATA_DIR "/") + QString::fromLatin1(name));
    // A file that cannot be opened marks the test as failed but does not stop it; the caller then
    // gets empty bytes.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// Events as "phase/status committed/total" (counts when known) or the kind.
inline QString eventBrief(const SyncEvent &event) {
    if (!event.isProgress())
        return event.t;
    QString text = event.phase.value_or(QString()) + QLatin1Char('/') + event.status.value_or(QString());
    // One known count is enough to print both, with -1 for the unknown one: 3 committed without a
    // total gives "3/-1".
    if (event.committed || event.total)
        text += QStringLiteral(" %1/%2").arg(event.committed.value_or(-1)).arg(event.total.value_or(-1));
    return text;
}

struct EventLog {
    std::vector<SyncEvent> events;
    std::function<void(const SyncEvent &)> sink() {
        // The sink points at this log, so the log has to stay in place for as long as a client may
        // call it.
        return [this](const SyncEvent &event) { events.push_back(event); };
    }
    QStringList briefs() const {
        QStringList out;
        for (const SyncEvent &event : events)
            out << eventBrief(event);
        return out;
    }
    // Searches from the newest event back and gives null if there is none of that kind. The
    // pointer leads into the vector, so recording another event or clearing the list can make it
    // invalid.
    const SyncEvent *last(const QString &kind) const {
        for (auto it = events.rbegin(); it != events.rend(); ++it) {
            if (it->t == kind)
                return &*it;
        }
        return nullptr;
    }
};

} // namespace kivo::test
