#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Kivo"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KIVO_VERSION));
    QTextStream out(stdout);
    const QStringList args = QCoreApplication::arguments();
    if (args.contains(QStringLiteral("--version"))) {
        out << "Kivo " << KIVO_VERSION << Qt::endl;
        return 0;
    }
    out << "Kivo " << KIVO_VERSION << ": the player's window is not built yet; try --version."
        << Qt::endl;
    return 0;
}
