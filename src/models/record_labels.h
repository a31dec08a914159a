#pragma once

#include <QString>

namespace kivo {

// The few interface texts the shared records show (sync targets, player
// preference labels). English until the records read the localised tables.
struct RecordLabels {
    QString off;
    QString autoLabel;
    QString syncBackendFolder;
    QString aspectFit;
    QString aspectFill;
    QString aspectZoom;
    QString aspect16x9;
    QString aspect4x3;
    QString deinterlaceAlways;
    QString deinterlaceAutoSubtitle;
    QString deinterlaceAlwaysSubtitle;
    QString deinterlaceOffSubtitle;
    QString liveQualityAuto;
    QString liveQualityAsk;
    QString scrubModeTimeline;
    QString scrubModeProgramme;
    QString rollingCatchupWindow;
    QString currentEpgProgrammeLength;
    QString qualityOriginal;
    QString qualityHigh1080;
    QString qualityMedium720;
    QString qualityLow480;
    QString qualityDataSaver360;

    static const RecordLabels &english();
};

} // namespace kivo
