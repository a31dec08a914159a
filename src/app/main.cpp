#include "sync_worker/sync_client.h"
#include "sync_worker/sync_worker_main.h"
#include "sync_worker/xtream_panel_dump.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>

int main(int argc, char **argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    // The sync worker is headless: decided before any GUI object exists.
    if (kivo::isKivoSyncWorkerArgs(args)) {
        QCoreApplication worker(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("Kivo"));
        QCoreApplication::setApplicationVersion(QStringLiteral(KIVO_VERSION));
        return kivo::runSyncWorkerMain(QCoreApplication::arguments().mid(1), kivo::xtreamPanelDumpFactory());
    }

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Kivo"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KIVO_VERSION));
    QTextStream out(stdout);
    if (args.contains(QStringLiteral("--version"))) {
        out << "Kivo " << KIVO_VERSION << Qt::endl;
        return 0;
    }
    out << "Kivo " << KIVO_VERSION << ": the player's window is not built yet; try --version." << Qt::endl;
    return 0;
}
