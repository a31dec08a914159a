#pragma once

#include <QRectF>
#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>

namespace kivo {

class ProcessLauncher;
class UrlOpener;

// One file handed to the platform's share sheet.
struct ShareRequest {
    QString filePath;
    QString mimeType;
    QString text;
    QString subject;
    QString title;
    // Where on screen the sheet points from (the asking page).
    QRectF anchor;
};

// Hands a file to the user's system so they can pass it on. Linux has no
// share sheet: the file is shown selected in the file manager.
class ShareService {
public:
    virtual ~ShareService() = default;
    // Throws UserFacingError when the system took nothing.
    virtual QCoro::Task<> shareFile(ShareRequest request) = 0;
};

struct SystemShareOptions {
    ProcessLauncher *launcher = nullptr;
    UrlOpener *opener = nullptr;
    // The session bus connection to ask for a file manager; "" skips it.
    QString busName = QStringLiteral("kivo-share");
};

// Linux: the file manager's ShowItems over the session bus, else its folder
// through the default handler. Windows: Explorer with the file selected.
std::unique_ptr<ShareService> makeSystemShareService(SystemShareOptions options);

} // namespace kivo
