#include "services/sync/sync_remote.h"
#include "services/sync/webdav_remote.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>

using namespace kivo;

// A WebDAV server's PROPFIND answer to the profile sync: the file names of
// a listing and the entity tag of a file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray body = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const QByteArray &charset : {QByteArray("utf-8"), QByteArray("iso-8859-1"), QByteArray()}) {
        try {
            WebDavRemote::parseHrefNames(body, charset);
        } catch (const SyncRemoteException &) {
        }
    }
    WebDavRemote::parseEtag(body);
    return 0;
}
