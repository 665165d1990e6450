/*
 * Checks how folder and file slots become the list of watched files, and how that list is shown.
 * buildWatchList goes through the folder slots in order, taking the plain visible files directly
 * inside each, and then appends the file slots as they stand. Its entries go into WatchListModel,
 * which puts an empty row before them, so entry n is shown in row n + 1. The tests build real
 * files in a temp folder, fill the slots and compare paths, sizes and cells. The last one also
 * collects the numbers of folder slots that gave nothing and checks the line that names them.
 */
#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_world.h"
#include "watch/watch_list.h"
#include "watch/watch_list_model.h"

using namespace watch;

namespace {

QStringList paths(const std::vector<WatchEntry>& entries)
{
    QStringList out;
    for (const auto& e : entries) out << e.path;
    return out;
}

// Each test gets a fresh fixture, so every slot it does not set is empty.
class WatchListTest : public ::testing::Test {
protected:
    testing_support::TempFolder folder;
    FolderSlots folders;
    FileSlots files;
};

TEST_F(WatchListTest, FolderFilesFirstWithSizesThenFileSlots)
{
    const QString bait = folder.mkdir("bait");
    folder.write("bait/a.docx", "12345");
    folder.write("bait/b.xlsx", "");
    folder.write("bait/c.pdf", QByteArray(70000, 'x'));
    folder.mkdir("bait/sub");
    folder.write("bait/sub/inner.txt");
    const QString single = folder.file("elsewhere/report.doc");  // need not exist
    folders[0] = bait;
    files[0] = single;

    const auto entries = buildWatchList(folders, files);
    // Three files from the folder and one from the slot; bait/sub and the file inside it add
    // nothing.
    ASSERT_EQ(entries.size(), 4u);
    // Sorted first, because the order of files within one folder is not part of what is checked.
    QStringList folderPaths = paths(entries).mid(0, 3);
    folderPaths.sort();
    EXPECT_EQ(folderPaths, (QStringList{bait + "/a.docx", bait + "/b.xlsx", bait + "/c.pdf"}));
    EXPECT_EQ(entries[3].path, single);
    // A file slot carries no size: -1 stands for unknown and is shown as an empty cell further
    // down.
    EXPECT_EQ(entries[3].size, -1);
    for (int i = 0; i < 3; ++i) {
        // The size is picked by name since the order is open: 5 for the bytes 12345, 70000 for the
        // PDF, 0 for the empty workbook.
        const qint64 expected = entries[i].path.endsWith("a.docx") ? 5 : entries[i].path.endsWith("c.pdf") ? 70000 : 0;
        EXPECT_EQ(entries[i].size, expected) << entries[i].path.toStdString();
        EXPECT_EQ(entries[i].nativePath, QFile::encodeName(entries[i].path));
    }

    WatchListModel model;
    model.setEntries(entries);
    // Four entries and the empty row 0 make five.
    EXPECT_EQ(model.rowCount(), 5);
    EXPECT_EQ(model.cellText(0, 0), QString());
    EXPECT_EQ(model.cellText(0, 1), QString());
    EXPECT_EQ(model.cellText(1, 0), "1");
    EXPECT_EQ(model.cellText(4, 0), "4");
    EXPECT_EQ(model.cellText(4, 1), single);
    EXPECT_EQ(model.cellText(4, 2), QString());
    EXPECT_EQ(watchListSummary(4), QStringLiteral("檔案清單共 4 個檔案"));
}

TEST_F(WatchListTest, HiddenSpecialAndFolderEntriesAreSkipped)
{
    const QString bait = folder.mkdir("bait");
    folder.write("bait/.hidden.docx");
    folder.mkdir("bait/sub");
    // A pipe, a link to a folder and a link to nothing: names that are there but lead to no
    // regular file.
    ASSERT_EQ(mkfifo(QFile::encodeName(bait + "/pipe").constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(bait + "/sub", bait + "/link-to-folder"));
    ASSERT_TRUE(QFile::link(bait + "/gone.docx", bait + "/dangling"));
    folders[0] = bait;
    EXPECT_TRUE(buildWatchList(folders, files).empty());

    // A link that does lead to a file is listed, under the link's own path and not the target's.
    const QString target = folder.write("target.pdf", "abc");
    ASSERT_TRUE(QFile::link(target, bait + "/link-to-file"));
    const auto entries = buildWatchList(folders, files);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].path, bait + "/link-to-file");
    EXPECT_EQ(entries[0].size, 3);  // the target's size
}

TEST_F(WatchListTest, SlotOrderMissingFoldersAndDuplicates)
{
    const QString one = folder.mkdir("one");
    const QString two = folder.mkdir("two");
    folder.write("one/x.txt");
    folder.write("two/y.txt");
    folders[0] = two;
    folders[3] = folder.file("does-not-exist");
    folders[9] = one;
    files[2] = "/same/file.doc";
    files[7] = "/same/file.doc";
    // Slot order decides, not the name: two sits in slot 0 and comes before one in slot 9. The
    // missing folder adds nothing, and a file named in two slots keeps both rows.
    EXPECT_EQ(paths(buildWatchList(folders, files)),
              (QStringList{two + "/y.txt", one + "/x.txt", "/same/file.doc", "/same/file.doc"}));
}

TEST_F(WatchListTest, TheRootFolderGivesTwoSeparators)
{
    folders[0] = "/";
    // The separator is added even after a folder that already ends in one, so a file in the root
    // gets a path like //name, which still opens.
    for (const auto& entry : buildWatchList(folders, files)) {
        EXPECT_TRUE(entry.path.startsWith("//")) << entry.path.toStdString();
        EXPECT_TRUE(QFile::exists(entry.path)) << entry.path.toStdString();
    }
}

TEST_F(WatchListTest, AShorterRebuildLeavesNoOldRow)
{
    const QString bait = folder.mkdir("bait");
    for (int i = 0; i < 5; ++i) folder.write(QStringLiteral("bait/f%1.txt").arg(i), "12");
    folders[0] = bait;
    WatchListModel model;
    model.setEntries(buildWatchList(folders, files));
    ASSERT_EQ(model.rowCount(), 6);
    ASSERT_EQ(model.cellText(1, 2), "2");

    folders[0].clear();
    files[0] = "/only/slot.doc";
    model.setEntries(buildWatchList(folders, files));
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.cellText(1, 1), "/only/slot.doc");
    EXPECT_EQ(model.cellText(1, 2), QString());  // no size left from the folder file
    // Row 2 is past the end now, and asking for it gives empty text.
    EXPECT_EQ(model.cellText(2, 1), QString());
}

TEST_F(WatchListTest, NoSlotsGiveTheEmptyRowOnly)
{
    WatchListModel model;
    model.setEntries(buildWatchList(folders, files));
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(watchListSummary(0), QStringLiteral("檔案清單共 0 個檔案"));
}

}  // namespace

namespace {

TEST_F(WatchListTest, EveryFolderSlotGivingNoFileIsNamedInOneLine)
{
    const QString hiddenOnly = folder.mkdir("hidden-only");
    folder.write("hidden-only/.secret");
    folder.mkdir("hidden-only/sub");
    folder.write("hidden-only/sub/deep.docx");
    const QString full = folder.mkdir("full");
    folder.write("full/a.docx");
    folders[0] = folder.file("does-not-exist");
    folders[1] = full;
    folders[3] = hiddenOnly;
    folders[4] = folder.write("a-file-not-a-folder.docx");
    files[0] = folder.file("full/a.docx");
    std::vector<int> empty;
    // The same file counts twice here, once from its folder and once from its slot.
    EXPECT_EQ(buildWatchList(folders, files, &empty).size(), 2u);
    // Slots are numbered from 1, so indexes 0, 3 and 4 become 1, 4 and 5. A slot left blank is not
    // reported.
    EXPECT_EQ(empty, std::vector<int>({1, 4, 5}));
    EXPECT_EQ(emptyFolderSlotsLine(folders, empty),
              QStringLiteral("下列資料夾欄位沒有可監控的檔案（資料夾不存在、無法讀取，或只有隱藏檔與子資料夾）：") +
                  "Quenvard Folder01 " + folders[0] + "、Quenvard Folder04 " + hiddenOnly +
                  "、Quenvard Folder05 " + folders[4]);
    // Slots that are all fine give no line.
    folders = {};
    folders[1] = full;
    // Emptied by hand, so no number from the first call can remain in it.
    empty.clear();
    buildWatchList(folders, files, &empty);
    EXPECT_EQ(emptyFolderSlotsLine(folders, empty), QString());
}

}  // namespace
