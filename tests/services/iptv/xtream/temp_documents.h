#pragma once

#include "services/storage/app_documents.h"
#include "support/temp_dir.h"

namespace kivo::test {

// A documents folder of its own for the data root while it lives, so the
// databases of a profile lie in a temporary folder.
class TempDocuments {
public:
    TempDocuments() {
        AppDocuments::resetForTesting();
        const QString docs = m_dir.mkdir(QStringLiteral("Documents"));
        AppDocuments::setDocumentsFolderProvider([docs] { return docs; });
    }
    ~TempDocuments() {
        AppDocuments::setDocumentsFolderProvider(nullptr);
        AppDocuments::resetForTesting();
    }
    TempDocuments(const TempDocuments &) = delete;
    TempDocuments &operator=(const TempDocuments &) = delete;

    const TempDir &dir() const { return m_dir; }

private:
    TempDir m_dir;
};

} // namespace kivo::test
