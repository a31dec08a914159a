/*
 * Supplies the English interface texts as one shared, read-only set. The set is built on the first
 * call and handed out by reference from then on, so callers share the same strings.
 */
#include "models/record_labels.h"

namespace kivo {

const RecordLabels &RecordLabels::english() {
    // A function-local static is initialised once, even when several threads make the first call
    // together, and the reference stays valid until program exit. The designated initialisers must
    // keep the header's field order, and a field left out here would become an empty text.
    static const RecordLabels texts{
        .off = QStringLiteral("Off"),
        .autoLabel = QStringLiteral("Auto"),
        .syncBackendFolder = QStringLiteral("Synced folder"),
        .aspectFit = QStringLiteral("Fit"),
        .aspectFill = QStringLiteral("Fill"),
        .aspectZoom = QStringLiteral("Zoom"),
        .aspect16x9 = QStringLiteral("16:9"),
        .aspect4x3 = QStringLiteral("4:3"),
        .deinterlaceAlways = QStringLiteral("Always"),
        .deinterlaceAutoSubtitle = QStringLiteral("When the stream is marked interlaced"),
        .deinterlaceAlwaysSubtitle = QString::fromUtf8("Every video \u2014 use if Auto still shows combing"),
        .deinterlaceOffSubtitle = QStringLiteral("Show fields as-is"),
        .liveQualityAuto = QStringLiteral("Auto (best available)"),
        .liveQualityAsk = QStringLiteral("Ask each time"),
        .scrubModeTimeline = QStringLiteral("Timeline"),
        .scrubModeProgramme = QStringLiteral("Programme"),
        .rollingCatchupWindow = QStringLiteral("Rolling catchup window"),
        .currentEpgProgrammeLength = QStringLiteral("Current EPG programme length"),
        .qualityOriginal = QStringLiteral("Original"),
        .qualityHigh1080 = QStringLiteral("High (1080p)"),
        .qualityMedium720 = QStringLiteral("Medium (720p)"),
        .qualityLow480 = QStringLiteral("Low (480p)"),
        .qualityDataSaver360 = QStringLiteral("Data saver (360p)"),
    };
    return texts;
}

} // namespace kivo
