// The recent-file list on its own: order, size, display names, settings.
#include "app/qt/recent_file_list.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct AbbreviateCase
{
    const char* path;
    const char* shown;
};

// The limit of 30 counts the "/..." prefix and includes a result of exactly 30. Leading folders go
// one by one until the rest fits: "/.../patterns/ramp/x.bin" has 24 characters, while keeping
// "/engineer" too would make 33.
TEST(RecentFileList, AbbreviatesLongPathsToThirtyCharacters)
{
    // The 31-character name keeps its first 14 and last 13 characters around "...", which makes 30
    // again.
    const AbbreviateCase cases[] = {
        {"/short/name.bin", "/short/name.bin"},
        {"/home/engineer/data/x.bin", "/home/engineer/data/x.bin"},         // 25: as it is
        {"/home/engineer/patterns/ramp/x.bin", "/.../patterns/ramp/x.bin"}, // leading folders go
        {"/home/engineer/patterns/ramp/long_pattern.bin", "/.../ramp/long_pattern.bin"},
        {"/a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p/q.bin", "/.../g/h/i/j/k/l/m/n/o/p/q.bin"}, // exactly 30
        {"/home/engineer/a_file_name_of_thirty_one_chars",
         "a_file_name_of...rty_one_chars"}, // the name alone, and too long itself: its middle goes
        {"/home/engineer/stream_files/recording_26.bin", "/.../recording_26.bin"},
    };
    for (const auto& c : cases) {
        const QString shown = CRecentFileList::AbbreviateName(QString::fromUtf8(c.path), 30);
        EXPECT_EQ(shown.toStdString(), c.shown) << c.path;
    }
}

TEST(RecentFileList, KeepsFourNewestFirstAndMovesAReopenedFileUp)
{
    CRecentFileList list(QStringLiteral("Recent File List"), QStringLiteral("File%d"), 4);
    // After four adds the order is 4, 3, 2, 1. Adding "/d/2" again moves it to the front without a
    // second entry (2, 4, 3, 1), and "/d/5" then pushes "/d/1" off the end.
    for (const char* name : {"/d/1", "/d/2", "/d/3", "/d/4", "/d/2", "/d/5"})
        list.Add(QString::fromUtf8(name));
    ASSERT_EQ(list.count(), 4);
    EXPECT_EQ(list[0], "/d/5");
    EXPECT_EQ(list[1], "/d/2");
    EXPECT_EQ(list[2], "/d/4");
    EXPECT_EQ(list[3], "/d/3"); // "/d/1" was the oldest
    // Index 1 is "/d/2"; the entries behind it move up to close the gap.
    list.Remove(1);
    ASSERT_EQ(list.count(), 3);
    EXPECT_EQ(list[1], "/d/4");
}

TEST(RecentFileList, MenuTextNumbersEntriesAndShowsFilesOfTheCurrentFolderByName)
{
    CRecentFileList list(QStringLiteral("Recent File List"), QStringLiteral("File%d"), 4);
    list.Add(QStringLiteral("/srv/elsewhere/deeply/nested/folder/a&b.bin"));
    list.Add(QStringLiteral("/bench/here/ramp.bin"));
    // Entries are numbered from 1 though indexed from 0. The single "&" makes the digit the menu
    // mnemonic, so an "&" in a file name has to be doubled to show as itself.
    EXPECT_EQ(list.GetMenuText(0, QStringLiteral("/bench/here")), "&1 ramp.bin");
    EXPECT_EQ(list.GetMenuText(1, QStringLiteral("/bench/here")), "&2 /.../nested/folder/a&&b.bin");
}

TEST(RecentFileList, WritesEntriesFromFileOneAndDropsRemovedOnes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QSettings settings(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
    // A leftover in the last slot, beyond the two entries added below: WriteList has to erase it,
    // or a later read could bring it back.
    settings.setValue(QStringLiteral("Recent File List/File4"), QStringLiteral("/old/stale"));

    CRecentFileList list(QStringLiteral("Recent File List"), QStringLiteral("File%d"), 4);
    list.Add(QStringLiteral("/d/1"));
    list.Add(QStringLiteral("/d/2"));
    list.WriteList(settings);
    EXPECT_EQ(settings.value(QStringLiteral("Recent File List/File1")).toString(), "/d/2");
    EXPECT_EQ(settings.value(QStringLiteral("Recent File List/File2")).toString(), "/d/1");
    EXPECT_FALSE(settings.contains(QStringLiteral("Recent File List/File3")));
    EXPECT_FALSE(settings.contains(QStringLiteral("Recent File List/File4")));

    // A fresh list with the same section and entry format, so that it looks up the same keys.
    CRecentFileList read(QStringLiteral("Recent File List"), QStringLiteral("File%d"), 4);
    read.ReadList(settings);
    ASSERT_EQ(read.count(), 2);
    // File1 is the newest, so reading must keep the stored order; adding the entries in file order
    // would reverse it.
    EXPECT_EQ(read[0], "/d/2");
}

} // namespace
