// The README and the pages of doc/ hold each thing once and point at each
// other: every link between them names a file of the tree, and the
// environment settings are tabled in the monitor's manual page only (which
// tests/doc/manual_page_test.cpp holds to the settings the program reads).

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

const QString source = QStringLiteral(QUENVARD_SOURCE_DIR);

QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QStringList pages()
{
    QStringList found = {source + "/README.md"};
    for (const QString& name : QDir(source + "/doc").entryList({"*.md"}, QDir::Files)) found << source + "/doc/" + name;
    return found;
}

TEST(DocPages, TheReadmeLinksEveryPageOfDoc)
{
    const QStringList all = pages();
    ASSERT_GT(all.size(), 1);
    const QString readme = readText(source + "/README.md");
    for (const QString& page : all.mid(1))
        EXPECT_TRUE(readme.contains("(doc/" + QFileInfo(page).fileName() + ")")) << page.toStdString();
}

TEST(DocPages, EveryLinkNamesAFileOfTheTree)
{
    static const QRegularExpression link(R"(\]\(([^)#:]+)(#[^)]*)?\))");
    for (const QString& page : pages()) {
        const QString text = readText(page);
        ASSERT_FALSE(text.isEmpty()) << page.toStdString();
        for (auto it = link.globalMatch(text); it.hasNext();) {
            const QString target = it.next().captured(1);
            EXPECT_TRUE(QFileInfo::exists(QFileInfo(page).absolutePath() + "/" + target))
                << page.toStdString() << ": " << target.toStdString();
        }
    }
}

TEST(DocPages, TheSettingsAreTabledInTheManualPageOnly)
{
    static const QRegularExpression row(R"(^\|\s*`QUENVARD_)", QRegularExpression::MultilineOption);
    for (const QString& page : pages()) EXPECT_FALSE(readText(page).contains(row)) << page.toStdString();
}

}  // namespace
