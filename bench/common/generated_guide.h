/*
 * Builds the whole XMLTV text in memory, channels first and programmes after, and returns it
 * gzipped; the text depends on the count alone, so runs with the same count read the same guide.
 */
#pragma once

#include "support/gzip_data.h"

#include <QByteArray>

namespace kivo::bench {

// A gzip XMLTV guide of `programmes` hour-long programmes over 1000 channels,
// each with a title, a description and an icon.
inline QByteArray generatedGzipGuide(int programmes) {
    constexpr int kChannels = 1000;
    QByteArray doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n";
    for (int c = 0; c < kChannels; ++c)
        doc += "<channel id=\"ch" + QByteArray::number(c) + ".example\"><display-name>Channel " +
               QByteArray::number(c) + "</display-name></channel>\n";
    for (int i = 0; i < programmes; ++i) {
        // Programmes go round the channels: i = 2500 is on channel 500 in slot 2. Two programmes
        // of one channel are thus 1000 entries apart.
        const int c = i % kChannels;
        const int slot = i / kChannels;
        const QByteArray start =
            QByteArray::number(20260101000000LL + (slot / 24) * 1000000LL + (slot % 24) * 10000LL);
        doc += "<programme start=\"" + start + " +0100\" stop=\"" + start + " +0200\" channel=\"ch" +
               QByteArray::number(c) + ".example\"><title>Show " + QByteArray::number(i) +
               "</title><desc>Episode of the day on channel " + QByteArray::number(c) +
               "</desc><icon src=\"http://img.example/" + QByteArray::number(i) + ".jpg\"/></programme>\n";
    }
    doc += "</tv>\n";
    return kivo::test::gzipData(doc);
}

} // namespace kivo::bench
