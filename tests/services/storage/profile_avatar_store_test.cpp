/*
 * Checks how a picture becomes a profile avatar and how avatars are kept as files. Encoding takes
 * the bytes of an image, applies its EXIF orientation, scales the longer side to 256 and returns a
 * baseline JPEG, or nothing if the bytes do not decode. The test pictures are generated with a red
 * and a blue half, so a decoded result shows both its size and which way up it is. The store tests
 * then follow the bytes into the folder: save encodes first, while saveEncoded writes what it is
 * given.
 */
#include "services/storage/profile_avatar_store.h"

#include "core/errors.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <gtest/gtest.h>

using namespace kivo;
using kivo::test::runTask;

namespace {

const QString kAvatarA = QStringLiteral("0b6c1d2e-3f40-4a5b-8c6d-7e8f90a1b2c3");

// A failed write is recorded as a test failure, but the helper still returns whatever bytes it
// has.
QByteArray encodeImage(const QImage &image, const char *format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(QImageWriter(&buffer, format).write(image));
    return bytes;
}

// Left half red, right half blue.
QImage splitImage(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, x < w / 2 ? qRgb(230, 20, 20) : qRgb(20, 20, 230));
    return image;
}

// A JPEG with an EXIF APP1 segment holding only the orientation tag.
QByteArray jpegWithOrientation(const QImage &image, quint16 orientation) {
    QByteArray jpeg = encodeImage(image, "jpeg");
    QByteArray tiff = QByteArray::fromHex("4d4d002a00000008"         // big-endian TIFF header, IFD at 8
                                          "0001"                     // one entry
                                          "011200030000000100000000" // orientation, SHORT, 1 value
                                          "00000000");               // no next IFD
    // The orientation value sits after the 8-byte header, the 2-byte entry count, and the entry's
    // tag, type and count (2 + 2 + 4 bytes): offsets 18 and 19, high byte first. Orientation 6
    // gives 00 06.
    tiff[8 + 2 + 8] = char(orientation >> 8);
    tiff[8 + 2 + 9] = char(orientation & 0xff);
    // The explicit length keeps the two zero bytes; without it the text would end after "Exif".
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray app1 = QByteArray::fromHex("ffe1");
    // A JPEG segment length includes its own two bytes but not the marker: 6 + 26 bytes of payload
    // give 34.
    const int length = int(payload.size()) + 2;
    app1.append(char(length >> 8)).append(char(length & 0xff)).append(payload);
    // Goes right behind the two-byte start marker, ahead of the other segments.
    jpeg.insert(2, app1);
    return jpeg;
}

// The first value of the first quantisation table (the DC step of luminance).
int firstQuantStep(const QByteArray &jpeg) {
    // After the two marker bytes come two of length and one with precision and table number, so
    // the first value is 5 bytes on. It is read as unsigned because char may be signed. No table
    // gives -1.
    const int at = int(jpeg.indexOf(QByteArray::fromHex("ffdb")));
    return at < 0 ? -1 : quint8(jpeg[at + 5]);
}

QImage decode(const QByteArray &bytes) {
    return QImage::fromData(bytes, "JPEG");
}

// The limits leave room for JPEG loss around the source values 230 and 20, yet an even mix of both
// colours is neither reddish nor bluish.
bool reddish(QRgb c) {
    return qRed(c) > 150 && qBlue(c) < 100;
}
bool bluish(QRgb c) {
    return qBlue(c) > 150 && qRed(c) < 100;
}

} // namespace

TEST(ProfileAvatarEncodeTest, LongerSideBecomes256) {
    // Small pictures are enlarged as well. The shorter side is rounded: 200 × 256 / 300 is 170.67
    // and becomes 171. For 2000 × 3 it would be 0.38, so it is held at 1 to keep a valid picture.
    const struct {
        int w, h, outW, outH;
    } cases[] = {{1000, 500, 256, 128},
                 {500, 1000, 128, 256},
                 {100, 100, 256, 256},
                 {300, 200, 256, 171},
                 {2000, 3, 256, 1}};
    for (const auto &c : cases) {
        const std::optional<QByteArray> jpeg =
            ProfileAvatarStore::encodeAvatar(encodeImage(splitImage(c.w, c.h), "png"));
        ASSERT_TRUE(jpeg) << c.w << "x" << c.h;
        const QImage out = decode(*jpeg);
        EXPECT_EQ(out.size(), QSize(c.outW, c.outH)) << c.w << "x" << c.h;
    }
}

TEST(ProfileAvatarEncodeTest, BaselineJpegOfQuality85) {
    const std::optional<QByteArray> jpeg =
        ProfileAvatarStore::encodeAvatar(encodeImage(splitImage(64, 64), "png"));
    ASSERT_TRUE(jpeg);
    EXPECT_TRUE(jpeg->startsWith(QByteArray::fromHex("ffd8")));
    EXPECT_TRUE(jpeg->contains(QByteArray::fromHex("ffc0")));  // baseline frame
    EXPECT_FALSE(jpeg->contains(QByteArray::fromHex("ffc2"))); // not progressive
    // The standard luminance table starts at 16; quality 85 scales it by 30 %.
    EXPECT_EQ(firstQuantStep(*jpeg), 5);
}

TEST(ProfileAvatarEncodeTest, ExifOrientationIsApplied) {
    // Stored landscape, red on the left; orientation 6 shows it turned a
    // quarter clockwise, so upright it is portrait with red on top.
    const QByteArray rotated = jpegWithOrientation(splitImage(400, 200), 6);
    const std::optional<QByteArray> jpeg = ProfileAvatarStore::encodeAvatar(rotated);
    ASSERT_TRUE(jpeg);
    const QImage out = decode(*jpeg);
    // Turned upright, 400 × 200 is 200 × 400, which scales to 128 × 256. Scaling without the turn
    // would give 256 × 128.
    ASSERT_EQ(out.size(), QSize(128, 256));
    // Both samples lie in the middle column, well away from the colour border at half height,
    // where the colours blend.
    EXPECT_TRUE(reddish(out.pixel(64, 20)));
    EXPECT_TRUE(bluish(out.pixel(64, 235)));

    // The same picture and segment with orientation 1 must stay as it is, so the turn above comes
    // from the value and not from the segment being there.
    const std::optional<QByteArray> upright =
        ProfileAvatarStore::encodeAvatar(jpegWithOrientation(splitImage(400, 200), 1));
    ASSERT_TRUE(upright);
    const QImage plain = decode(*upright);
    ASSERT_EQ(plain.size(), QSize(256, 128));
    EXPECT_TRUE(reddish(plain.pixel(20, 64)));
    EXPECT_TRUE(bluish(plain.pixel(235, 64)));
}

TEST(ProfileAvatarEncodeTest, PaletteAndOtherFormatsDecode) {
    QImage indexed = splitImage(50, 20).convertToFormat(QImage::Format_Indexed8);
    const std::optional<QByteArray> fromPalette =
        ProfileAvatarStore::encodeAvatar(encodeImage(indexed, "png"));
    ASSERT_TRUE(fromPalette);
    // 20 × 256 / 50 is 102.4, rounded down to 102.
    EXPECT_EQ(decode(*fromPalette).size(), QSize(256, 102));
    const std::optional<QByteArray> fromBmp =
        ProfileAvatarStore::encodeAvatar(encodeImage(splitImage(10, 40), "bmp"));
    ASSERT_TRUE(fromBmp);
    EXPECT_EQ(decode(*fromBmp).size(), QSize(64, 256));
}

TEST(ProfileAvatarEncodeTest, NonPicturesGiveNothing) {
    EXPECT_FALSE(ProfileAvatarStore::encodeAvatar(QByteArray()));
    EXPECT_FALSE(ProfileAvatarStore::encodeAvatar(QByteArray("definitely not an image")));
    // Cuts inside the first chunk: 8 signature bytes, 4 of length, 4 of type and 13 of data make
    // 29, leaving one byte of the checksum. The bytes still look like a PNG but hold no pixels.
    QByteArray truncated = encodeImage(splitImage(64, 64), "png").left(30);
    EXPECT_FALSE(ProfileAvatarStore::encodeAvatar(truncated));
}

TEST(ProfileAvatarEncodeTest, Base64Decoding) {
    EXPECT_FALSE(ProfileAvatarStore::tryDecodeBase64(QStringLiteral("   ")));
    // Characters outside the alphabet make the whole text invalid; Qt's default decoding would
    // skip them and return bytes.
    EXPECT_FALSE(ProfileAvatarStore::tryDecodeBase64(QStringLiteral("not*base64!")));
    EXPECT_EQ(ProfileAvatarStore::tryDecodeBase64(QStringLiteral("  aGVsbG8=  ")), QByteArray("hello"));
}

TEST(ProfileAvatarStoreTest, SaveLoadRemoveAndKeepOnUndecodable) {
    kivo::test::TempDir dir;
    ProfileAvatarStore store(dir.path());
    EXPECT_FALSE(runTask(store.load(kAvatarA)));

    const std::optional<QByteArray> saved =
        runTask(store.save(kAvatarA, encodeImage(splitImage(80, 40), "png")));
    ASSERT_TRUE(saved);
    const QString file = dir.filePath(QStringLiteral("profile_avatars/") + kAvatarA + QStringLiteral(".jpg"));
    EXPECT_TRUE(QFile::exists(file));
    // save returns the encoded JPEG, not the PNG passed in, and load gives back exactly those
    // bytes.
    EXPECT_EQ(runTask(store.load(kAvatarA)), saved);

    // Encoding fails before the file is touched, so the earlier avatar stays.
    EXPECT_FALSE(runTask(store.save(kAvatarA, QByteArray("garbage"))));
    EXPECT_EQ(runTask(store.load(kAvatarA)), saved);

    // This text is no picture, yet it comes back unchanged: saveEncoded neither decodes nor
    // re-encodes.
    runTask(store.saveEncoded(QStringLiteral("default"), QByteArray("raw bytes from sync")));
    EXPECT_EQ(runTask(store.load(QStringLiteral("default"))), QByteArray("raw bytes from sync"));

    runTask(store.remove(kAvatarA));
    EXPECT_FALSE(QFile::exists(file));
    runTask(store.remove(kAvatarA)); // missing file: no failure
}

TEST(ProfileAvatarStoreTest, IdsFromOutsideNeverNameFiles) {
    kivo::test::TempDir dir;
    // The store sits one level below the temporary directory, so "../../evil" taken from its
    // avatar folder would land at evil.jpg in that directory, where the last line looks.
    ProfileAvatarStore store(dir.filePath(QStringLiteral("support")));
    // "Default" differs from the accepted "default" only in case, so ids are compared exactly.
    for (const QString &id : {QStringLiteral("../../evil"), QStringLiteral("a/b"), QStringLiteral(""),
                              QStringLiteral("Default")}) {
        EXPECT_THROW(runTask(store.saveEncoded(id, QByteArray("x"))), UserFacingError) << id.toStdString();
        EXPECT_THROW(runTask(store.save(id, encodeImage(splitImage(8, 8), "png"))), UserFacingError);
        // Saving reports a bad id by throwing, while load finds nothing and remove returns
        // quietly.
        EXPECT_FALSE(runTask(store.load(id)));
        runTask(store.remove(id));
    }
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("evil.jpg"))));
}
