// Starting the editor and the opener: the argument vectors, and the record
// mode that tests (and anyone trying the program out) use instead of a real
// start.

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "platform/desktop_apps.h"
#include "platform/launcher.h"
#include "support/scoped_env.h"
#include "support/temp_world.h"

namespace {

using testing_support::ScopedEnv;

// A record that cannot be opened reads as an empty list, the same as one without lines. Skipping
// empty parts keeps the newline at the end of the record from adding an empty entry.
QStringList recordLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

TEST(LaunchRecord, EachLaunchIsOneLineHoldingItsExactArguments)
{
    testing_support::TempFolder folder;
    const QString record = folder.file("launch.record");
    ScopedEnv mode("QUENVARD_LAUNCH", ("record:" + record).toUtf8());
    // One argument full of characters a shell would act on, with quotes, a backslash and non-ASCII
    // text. It must stay one argument, with just the escapes that JSON needs.
    const QStringList tricky{"xdg-open", "/mnt/f/a b; rm -rf ~ $(reboot) `id` \"q\" \\ 漢.html"};
    platform::launchDetached({"editor", "/mnt/f/myip.html"});
    platform::launchDetached(tricky);
    // Both lines are expected in launch order, so the second launch has to append to the record
    // and not replace it.
    EXPECT_EQ(recordLines(record),
              (QStringList{R"(["editor","/mnt/f/myip.html"])",
                           R"(["xdg-open","/mnt/f/a b; rm -rf ~ $(reboot) `id` \"q\" \\ 漢.html"])"}));
}

TEST(LaunchRecord, AnyOtherSettingIsRefusedAndStartsNothing)
{
    testing_support::TempFolder folder;
    const QString record = folder.file("launch.record");
    // Near misses of the accepted form: no path after the colon, a misspelt word, a capital
    // letter, an unrelated word and a leading space. None may be taken as a request for a real
    // start, since a slip in the setting would then launch programs during a test run.
    for (const QByteArray& value : {QByteArray("record:"), "recrod:" + record.toUtf8(), "Record:" + record.toUtf8(),
                                    QByteArray("real"), QByteArray(" record:") + record.toUtf8()}) {
        ScopedEnv mode("QUENVARD_LAUNCH", value);
        try {
            platform::launchDetached({"editor", "/mnt/f/myip.html"});
            // Reached if no exception came. It records the failure without leaving the test, so
            // the remaining values are still tried.
            ADD_FAILURE() << value.constData() << " must be refused";
        } catch (const std::runtime_error& error) {
            EXPECT_TRUE(QByteArray(error.what()).contains("QUENVARD_LAUNCH")) << error.what();
        }
    }
    // Checked after all the values, three of which hold the real record path: a refusal must come
    // before anything is written.
    EXPECT_FALSE(QFile::exists(record));
}

TEST(LaunchRecord, AnUnwritableRecordIsAnError)
{
    testing_support::TempFolder folder;
    // The folder of the record does not exist, so the file cannot be created. The launch must fail
    // aloud, or a test would go on with a launch that left no trace.
    ScopedEnv mode("QUENVARD_LAUNCH", ("record:" + folder.file("no-folder/launch.record")).toUtf8());
    EXPECT_THROW(platform::launchDetached({"editor"}), std::runtime_error);
}

TEST(DesktopExecCommand, UndoesQuotingAndPlacesTheFile)
{
    // The space in the name shows that the file goes in after the command is split into arguments,
    // so it stays one argument.
    const QString file = QStringLiteral("/mnt/f/my ip.html");
    struct Case {
        const char* exec;
        QStringList command;
    };
    // The file replaces %f, %F, %u or %U, even inside an argument such as --file=%f, and goes last
    // where the command has no place for it, as with mousepad. %c, %i and %k vanish while the
    // options before them stay, and %% becomes one percent sign. A quoted empty argument is kept.
    // An unclosed quote or an empty line gives an empty list, meaning no usable command.
    const Case cases[] = {
        {"gedit %U", {"gedit", file}},
        {"kate -b %f", {"kate", "-b", file}},
        {"mousepad", {"mousepad", file}},
        {"editor --name %c --icon %i %k %F", {"editor", "--name", "--icon", file}},
        {"\"/opt/My Editor/bin/edit\" --title \"a \\\"b\\\" \\\\ c\" %f", {"/opt/My Editor/bin/edit", "--title", "a \"b\" \\ c", file}},
        {"env LANG=C edit --progress=50%% %f", {"env", "LANG=C", "edit", "--progress=50%", file}},
        {"edit --file=%f", {"edit", "--file=" + file}},
        {"edit  \t %f  ", {"edit", file}},
        {"edit \"\" %f", {"edit", "", file}},
        {"edit \"unclosed %f", {}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::desktopExecCommand(c.exec, file), c.command) << c.exec;
}

class DesktopDefaults : public ::testing::Test {
protected:
    // The keys are appended to the group opened here, so they must be whole lines; Exec and, where
    // needed, Terminal come from the caller.
    void writeEntry(const QString& dataRoot, const QString& id, const QByteArray& keys)
    {
        folder_.write(dataRoot + "/applications/" + id, "[Desktop Entry]\nType=Application\nName=x\n" + keys);
    }

    // Must be declared before the variables below, whose initialisers ask it for paths. Together
    // they turn the lookup of settings and applications to this folder, so the desktop settings of
    // the machine do not affect the result.
    testing_support::TempFolder folder_;
    ScopedEnv configHome_{"XDG_CONFIG_HOME", folder_.file("config").toUtf8()};
    ScopedEnv configDirs_{"XDG_CONFIG_DIRS", folder_.file("etc-xdg").toUtf8()};
    ScopedEnv dataHome_{"XDG_DATA_HOME", folder_.file("data").toUtf8()};
    ScopedEnv dataDirs_{"XDG_DATA_DIRS", folder_.file("usr-share").toUtf8()};
};

TEST_F(DesktopDefaults, TheEditorIsTheFirstUsableDefaultForPlainText)
{
    // Two traps in one list: added.desktop is merely an added association and not a default, and
    // gone.desktop has no entry file anywhere.
    folder_.write("config/mimeapps.list",
                  "[Added Associations]\ntext/plain=added.desktop;\n"
                  "[Default Applications]\ntext/html=browser.desktop\ntext/plain=gone.desktop;console-vi.desktop;\n");
    folder_.write("usr-share/applications/mimeapps.list",
                  "[Default Applications]\ntext/plain=system-editor.desktop;\n");
    writeEntry("data", "console-vi.desktop", "Exec=vi %F\nTerminal=true\n");
    writeEntry("usr-share", "system-editor.desktop", "Exec=system-editor --new-window %U\n");
    writeEntry("usr-share", "added.desktop", "Exec=added %f\n");

    // The ids come in order of precedence, the user's configuration before the system's list, and
    // are not yet checked: the missing entry and the terminal program are still among them.
    EXPECT_EQ(platform::defaultApplicationIds("text/plain"),
              (QStringList{"gone.desktop", "console-vi.desktop", "system-editor.desktop"}));
    // The choice is made here: gone.desktop has no entry and console-vi.desktop needs a terminal,
    // so the third id wins, with the path in place of %U.
    EXPECT_EQ(platform::textEditorCommand("/mnt/f/myip.html"),
              (QStringList{"system-editor", "--new-window", "/mnt/f/myip.html"}));
}

TEST_F(DesktopDefaults, WithoutAnEditorTheFileOpensWithItsDefaultApplication)
{
    folder_.write("config/mimeapps.list", "[Default Applications]\ntext/plain=vi.desktop\n");
    writeEntry("usr-share", "vi.desktop", "Exec=vi %f\nTerminal=true\n");
    // The single default runs in a terminal and there is no further candidate, so the command
    // falls back to xdg-open.
    EXPECT_EQ(platform::textEditorCommand("/mnt/f/myip.html"), (QStringList{"xdg-open", "/mnt/f/myip.html"}));
    EXPECT_EQ(platform::openWithDefaultCommand("/mnt/f/index.html"), (QStringList{"xdg-open", "/mnt/f/index.html"}));
}

}  // namespace
