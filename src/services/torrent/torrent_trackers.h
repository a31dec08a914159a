#pragma once

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

namespace kivo {

// The public tracker list: KIVO_PUBLIC_TRACKERS_URL when set (empty turns the
// fetch off), else the community list of recommended trackers.
QString publicTrackersUrl();

// The announce URLs of the public list, in order; empty on any failure.
QCoro::Task<QStringList> fetchPublicTrackers(QString url = publicTrackersUrl());

// The magnet link with every tracker it does not hold yet appended as "&tr=".
QString injectTrackers(const QString &magnet, const QStringList &trackers);

} // namespace kivo
