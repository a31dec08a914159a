#pragma once

#include "support/temp_dir.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

namespace kivo::test {

// A private X server on a free display, for the tests that show the real window.
class XServer {
public:
    bool start(QString *why) {
        const QString xvfb = findProgram(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty()) {
            *why = QStringLiteral("Xvfb is not installed");
            return false;
        }
        m_process.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                               QStringLiteral("0"), QStringLiteral("1600x900x24"),
                               QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!m_process.waitForStarted(10'000)) {
            *why = QStringLiteral("Xvfb did not start: ") + m_process.errorString();
            return false;
        }
        while (!m_process.canReadLine() && m_process.state() == QProcess::Running)
            m_process.waitForReadyRead(30'000);
        const QString number = QString::fromLatin1(m_process.readLine()).trimmed();
        if (number.isEmpty()) {
            *why = QStringLiteral("Xvfb gave no display: ") +
                   QString::fromLocal8Bit(m_process.readAllStandardError());
            return false;
        }
        m_display = QLatin1Char(':') + number;
        return true;
    }
    ~XServer() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            m_process.waitForFinished(10'000);
        }
    }
    const QString &display() const { return m_display; }

private:
    QProcess m_process;
    QString m_display;
};

// A home, data and config folder of its own, so no user file is touched.
inline QProcessEnvironment isolatedEnvironment(const TempDir &dir) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name :
         {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString path = dir.filePath(QString::fromLatin1(name).toLower());
        QDir().mkpath(path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(QString::fromLatin1(name), path);
    }
    env.remove(QStringLiteral("KIVO_UI"));
    env.remove(QStringLiteral("SteamDeck"));
    return env;
}

} // namespace kivo::test
