#include "services/torrent/torrent_file_picker.h"
#include "services/torrent/torrent_stream_io.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

TEST(TorrentFilePickerTest, EpisodeScores) {
    struct Case {
        const char *name;
        int episode;
        std::optional<int> season;
        int score;
    };
    const Case cases[] = {
        {"Show.S01E02.mkv", 2, 1, 100},
        {"show.s1e2.mkv", 2, 1, 100},
        {"Show.1x02.mkv", 2, 1, 100},
        {"Show.E02.mkv", 2, 1, 80},
        {"Show Ep 2.mkv", 2, 1, 75},
        {"Show.Episode_02.mkv", 2, 1, 75},
        {"Show - 02 [1080p].mkv", 2, 1, 70},
        {"Show [02].mkv", 2, 1, 65},
        {"Show.S01E02.mkv", 2, std::nullopt, 40},
        {"Show.S01E12.mkv", 2, 1, 0},
        {"Show 10 720p.mkv", 10, std::nullopt, 0},
        {"Show 2010.mkv", 10, std::nullopt, 0},
        {"Show - 10.mkv", 10, std::nullopt, 70},
        {"Show 10 Final.mkv", 10, std::nullopt, 40},
        {"Show.007.mkv", 7, std::nullopt, 70},
        {"Show 007 x.mkv", 7, std::nullopt, 40},
        {"Show.S02E02.mkv", 2, 1, 40},
        {"Show.S01E02.mkv", 2, 0, 40},
    };
    for (const auto &c : cases)
        EXPECT_EQ(episodeMatchScore(c.episode, c.name, "Pack", c.season), c.score) << c.name << " e" << c.episode;
}

TEST(TorrentFilePickerTest, VideoExtensions) {
    for (const char *name : {"a.mkv", "B.MP4", "c.avi", "d.mov", "e.m4v", "f.webm", "g.ts", "h.M2TS"})
        EXPECT_TRUE(looksLikeVideoFile(name)) << name;
    for (const char *name : {"a.srt", "b.nfo", "c.mkv.part", "mkv", "d.jpg"})
        EXPECT_FALSE(looksLikeVideoFile(name)) << name;
}

QList<TorrentFileCandidate> candidates(std::initializer_list<std::pair<const char *, qint64>> files) {
    QList<TorrentFileCandidate> out;
    int index = 0;
    for (const auto &[path, length] : files) {
        const QString p = QString::fromUtf8(path);
        out.append({index++, p.section('/', -1), p, length, looksLikeVideoFile(p)});
    }
    return out;
}

TEST(TorrentFilePickerTest, Choices) {
    const auto pack = candidates({{"Pack/Show.S01E01.mkv", 500},
                                  {"Pack/Show.S01E02.mkv", 400},
                                  {"Pack/Show.S01E02.sample.mkv", 10},
                                  {"Pack/Show.S01E02.srt", 5},
                                  {"Pack/Extras/Making of.mkv", 900}});
    struct Case {
        const char *what;
        std::optional<int> episode;
        std::optional<QString> preferred;
        std::optional<int> season;
        std::optional<int> expected;
    };
    const Case cases[] = {
        {"episode and season", 2, std::nullopt, 1, 1},
        {"same score, larger file", 2, std::nullopt, std::nullopt, 1},
        {"preferred name beats the episode", 2, QString("show.s01e01.mkv"), 1, 0},
        {"preferred part of two names: larger", std::nullopt, QString("S01E02"), std::nullopt, 1},
        {"preferred name with folders", std::nullopt, QString("Extras/Making of.mkv"), std::nullopt, 4},
        {"preferred name unknown falls to episode", 1, QString("nothing.mkv"), 1, 0},
        {"no episode, no name", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"episode zero", 0, std::nullopt, 1, std::nullopt},
        {"no file names the episode", 9, std::nullopt, 1, std::nullopt},
        {"blank preferred name", 1, QString("  "), 1, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(pickTorrentFileIndex(c.episode, pack, c.preferred, c.season), c.expected) << c.what;

    // Subtitles never win over the one video, even without hints.
    const auto single = candidates({{"Movie/movie.en.srt", 50}, {"Movie/movie.mkv", 40}, {"Movie/movie.fr.srt", 60}});
    EXPECT_EQ(pickTorrentFileIndex(std::nullopt, single, QString("movie"), std::nullopt), 1);
    EXPECT_EQ(pickTorrentFileIndex(1, {}, std::nullopt, std::nullopt), std::nullopt);
    // A backslash path ends with the preferred name.
    const auto windows = candidates({{"a.mkv", 1}, {"b.mkv", 2}});
    auto withBackslash = windows;
    withBackslash[0].path = "Folder\\Show Special.mkv";
    withBackslash[0].name = "x";
    EXPECT_EQ(pickTorrentFileIndex(std::nullopt, withBackslash, QString("show special.mkv"), std::nullopt), 0);
}

TEST(TorrentFilePickerTest, LargestVideo) {
    QList<RqbitFile> files{{0, "a.srt", "a.srt", 900}, {1, "b.mkv", "b.mkv", 100}, {2, "c.mp4", "c.mp4", 300},
                           {3, "d.avi", "d.avi", 300}};
    EXPECT_EQ(torrent_io::largestVideoIndex(files), 2);
    QList<RqbitFile> noVideo{{0, "a.txt", "a.txt", 1}, {1, "b.txt", "b.txt", 5}};
    EXPECT_EQ(torrent_io::largestVideoIndex(noVideo), 1);
    EXPECT_EQ(torrent_io::pickFile(files, std::nullopt, QString("d.avi"), std::nullopt), 3);
}

} // namespace
} // namespace kivo
