/*
 * Stands in for the library behind the source forms, so a test can see what a form asked for and
 * choose the answer. The add, update and colour calls turn their arguments into texts and pass
 * through record(), which appends them to calls, waits if hold is set, then throws the next queued
 * failure or completes. A test fills list, mediaServers, failures and hold first, drives the form,
 * and compares calls with what it expects.
 */
#pragma once

#include "screens/sources/source_form_library.h"

#include <QStringList>
#include <QTimer>
#include <exception>
#include <qcoro/qcorosignal.h>
#include <vector>

namespace kivo::test {

// One call the form made, with its arguments in the order of the call.
struct SourceFormCall {
    QString op;
    QStringList args;
    // guide and details keep their defaults for calls that carry none, so the defaulted comparison
    // covers them too.
    SourceGuideValues guide;
    SourceDetailsUpdate details;
    bool operator==(const SourceFormCall &) const = default;
};

// The quotes keep a present text apart from an absent one: the text none gives 'none', an absent
// text gives none, and an empty text gives ''.
inline QString shown(const std::optional<QString> &text) {
    return text ? QStringLiteral("'") + *text + QStringLiteral("'") : QStringLiteral("none");
}
inline QString shown(bool flag) {
    return flag ? QStringLiteral("true") : QStringLiteral("false");
}

// Records every call and answers each with the next queued failure, or with
// success when none is queued. A call can be held until released.
class RecordingSourceLibrary : public SourceFormLibrary {
public:
    QList<IptvSource> list;
    bool mediaServers = false;
    std::vector<SourceFormCall> calls;
    std::vector<std::exception_ptr> failures;
    // While set, calls wait until release().
    bool hold = false;
    // The 0 ms timer fires from the event loop, so held calls go on only after the caller lets
    // events run. One timeout wakes all calls waiting then; hold stays set, so a later call waits
    // for another release().
    void release() { m_release.start(0); }

    QList<IptvSource> sources() const override { return list; }
    QCoro::Task<> addM3uSource(QString name, QString playlistUrl, SourceGuideValues guide,
                               bool acceptXtreamPlaylistExport) override {
        return record(
            {QStringLiteral("addM3uSource"), {name, playlistUrl, shown(acceptXtreamPlaylistExport)}, guide});
    }
    QCoro::Task<> addXtreamSource(QString name, QString serverUrl, std::optional<QString> alternateServerUrl,
                                  QString username, QString password, SourceGuideValues guide,
                                  bool vodEnabled) override {
        return record({QStringLiteral("addXtreamSource"),
                       {name, serverUrl, shown(alternateServerUrl), username, password, shown(vodEnabled)},
                       guide});
    }
    QCoro::Task<> addStalkerSource(QString name, QString portalUrl, QString mac,
                                   std::optional<QString> serial, SourceGuideValues guide) override {
        return record({QStringLiteral("addStalkerSource"), {name, portalUrl, mac, shown(serial)}, guide});
    }
    QCoro::Task<> addXmltvSource(QString name, QString location) override {
        return record({QStringLiteral("addXmltvSource"), {name, location}});
    }
    QCoro::Task<> addCustomCatalogSource(QString name, QString location,
                                         std::optional<QString> authToken) override {
        return record({QStringLiteral("addCustomCatalogSource"), {name, location, shown(authToken)}});
    }
    bool canAddMediaServers() const override { return mediaServers; }
    QCoro::Task<> addMediaServerSource(IptvSourceType type, QString name, QString serverUrl, QString username,
                                       QString password, SourceGuideValues guide) override {
        return record({QStringLiteral("addMediaServerSource"),
                       {QString(kIptvSourceTypeNames.name(type)), name, serverUrl, username, password},
                       guide});
    }
    QCoro::Task<> updateSourceDetails(QString name, QString sourceId, SourceDetailsUpdate details) override {
        // The empty braces fill the guide's place, so that details lands in the fourth field.
        return record({QStringLiteral("updateSourceDetails"), {name, sourceId}, {}, std::move(details)});
    }
    QCoro::Task<> setSourceColor(QString sourceId, std::optional<QString> color) override {
        return record({QStringLiteral("setSourceColor"), {sourceId, shown(color)}});
    }

private:
    QTimer m_release;
    QCoro::Task<> record(SourceFormCall call) {
        // Stored before any wait, so a test can inspect a call while the form still waits for its
        // answer.
        calls.push_back(std::move(call));
        if (hold) {
            m_release.setSingleShot(true);
            co_await qCoro(&m_release, &QTimer::timeout);
        }
        if (!failures.empty()) {
            // Copied out and removed before the throw, so each failure answers one call in queue
            // order: with A and B queued, three calls get A, B and success.
            const std::exception_ptr failure = failures.front();
            failures.erase(failures.begin());
            std::rethrow_exception(failure);
        }
        co_return;
    }
};

} // namespace kivo::test
