/*
 * Finds the program the desktop would use for a file and builds its argument vector.
 * textEditorCommand collects the desktop-entry ids listed for text/plain, looks for each id's
 * entry on disk, reads that entry's main group and has its Exec value parsed. The first entry that
 * yields a command wins; if none does, xdg-open gets the file. Nothing is cached: a call reads the
 * environment and the files again, so the methods need no set-up order.
 */
#include "platform/desktop_apps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <optional>

namespace platform {
namespace {

// qgetenv gives an empty array for an unset variable as for an empty one, so both take the
// fallback.
QString envOr(const char* name, const QString& fallback)
{
    const QString value = QString::fromLocal8Bit(qgetenv(name));
    return value.isEmpty() ? fallback : value;
}

QString configHome() { return envOr("XDG_CONFIG_HOME", QDir::homePath() + QStringLiteral("/.config")); }
QString dataHome() { return envOr("XDG_DATA_HOME", QDir::homePath() + QStringLiteral("/.local/share")); }
// Empty parts are skipped because they would turn into "/mimeapps.list" at the root: "/a::/b"
// gives two folders.
QStringList configDirs() { return envOr("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg")).split(u':', Qt::SkipEmptyParts); }
QStringList dataDirs()
{
    return envOr("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share")).split(u':', Qt::SkipEmptyParts);
}

// The keys of one group of a desktop-entry style file (mimeapps.list, *.desktop).
QMap<QString, QString> readGroup(const QString& path, const QString& group)
{
    QMap<QString, QString> keys;
    QFile file(path);
    // Callers pass paths that need not exist: such a file reads as one without the group.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return keys;
    QTextStream in(&file);
    in.setEncoding(QStringConverter::Utf8);
    bool inGroup = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        if (line.startsWith(u'[')) {
            // The whole header must match, so "[Desktop Action new]" ends the group "Desktop
            // Entry".
            inGroup = line == u'[' + group + u']';
            continue;
        }
        // Splits at the first equals sign, so "Exec=env A=1 prog" keeps "env A=1 prog" as its
        // value. The first of two equal keys wins.
        const qsizetype equals = line.indexOf(u'=');
        if (inGroup && equals > 0 && !keys.contains(line.left(equals).trimmed()))
            keys.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    return keys;
}

QStringList mimeappsFiles()
{
    QStringList files{configHome() + QStringLiteral("/mimeapps.list")};
    for (const QString& dir : configDirs()) files << dir + QStringLiteral("/mimeapps.list");
    files << dataHome() + QStringLiteral("/applications/mimeapps.list");
    for (const QString& dir : dataDirs()) files << dir + QStringLiteral("/applications/mimeapps.list");
    return files;
}

// The user's folder comes first, so an entry there takes the place of a system one with the same
// id. Empty when no folder holds the id.
QString desktopEntryPath(const QString& id)
{
    QStringList roots{dataHome()};
    roots << dataDirs();
    for (const QString& root : roots) {
        const QString path = root + QStringLiteral("/applications/") + id;
        if (QFileInfo::exists(path)) return path;
    }
    return QString();
}

// An entry that cannot be used passes the search on to the next id instead of ending it.
std::optional<QStringList> defaultCommandFor(const QString& mimeType, const QString& file)
{
    for (const QString& id : defaultApplicationIds(mimeType)) {
        const QString path = desktopEntryPath(id);
        if (path.isEmpty()) continue;
        const auto entry = readGroup(path, QStringLiteral("Desktop Entry"));
        // Hidden=true marks an entry as deleted. In the user's folder it also masks the system
        // entry of that id, since desktopEntryPath stops at the first file found.
        if (entry.value(QStringLiteral("Terminal")) == QLatin1String("true") ||
            entry.value(QStringLiteral("Hidden")) == QLatin1String("true"))
            continue;
        const QStringList command = desktopExecCommand(entry.value(QStringLiteral("Exec")), file);
        if (!command.isEmpty()) return command;
    }
    return std::nullopt;
}

}  // namespace

QStringList defaultApplicationIds(const QString& mimeType)
{
    QStringList ids;
    for (const QString& path : mimeappsFiles()) {
        const QString value = readGroup(path, QStringLiteral("Default Applications")).value(mimeType);
        // An id keeps its first place: "a.desktop;b.desktop;" followed in a later file by
        // "b.desktop;c.desktop" gives a, b, c.
        for (const QString& id : value.split(u';', Qt::SkipEmptyParts))
            if (!ids.contains(id.trimmed())) ids << id.trimmed();
    }
    return ids;
}

// Splits first and puts the file in afterwards, so a file name with blanks or quotes stays one
// argument.
QStringList desktopExecCommand(const QString& exec, const QString& file)
{
    // Split into arguments: blanks separate, double quotes group, and inside
    // quotes a backslash escapes " ` $ and backslash.
    QStringList words;
    QString word;
    bool inWord = false;
    bool quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (quoted) {
            if (c == u'"') {
                quoted = false;
            } else if (c == u'\\' && i + 1 < exec.size()) {
                // Stepping over the escaped character keeps an escaped quote from closing the
                // group.
                word += exec[++i];
            } else {
                word += c;
            }
        } else if (c == u'"') {
            quoted = true;
            // Set at the opening quote, so that a quoted empty text still counts as an argument.
            inWord = true;
        } else if (c == u' ' || c == u'\t') {
            if (inWord) words << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quoted) return {};
    if (inWord) words << word;

    // Field codes: the file codes take the file, the others go.
    QStringList command;
    bool fileNamed = false;
    for (const QString& w : std::as_const(words)) {
        if (w == QLatin1String("%f") || w == QLatin1String("%F") || w == QLatin1String("%u") ||
            w == QLatin1String("%U")) {
            command << file;
            fileNamed = true;
            continue;
        }
        QString expanded;
        bool dropped = false;
        for (qsizetype i = 0; i < w.size(); ++i) {
            // A percent sign that ends a word has no code after it and is kept as it is.
            if (w[i] != u'%' || i + 1 >= w.size()) {
                expanded += w[i];
                continue;
            }
            const QChar code = w[++i];
            if (code == u'%') {
                expanded += u'%';
            } else if (code == u'f' || code == u'F' || code == u'u' || code == u'U') {
                expanded += file;
                fileNamed = true;
            } else {
                dropped = true;
            }
        }
        // A word goes only if a dropped code left it empty: "%i" vanishes, "--icon=%i" becomes
        // "--icon=", and an argument written as "" stays.
        if (!expanded.isEmpty() || !dropped) command << expanded;
    }
    // Must come before the file is appended: with an empty Exec, or one of just "%i", the file
    // would otherwise become the program to run.
    if (command.isEmpty()) return {};
    if (!fileNamed) command << file;
    return command;
}

QStringList textEditorCommand(const QString& file)
{
    if (auto command = defaultCommandFor(QStringLiteral("text/plain"), file)) return *command;
    return openWithDefaultCommand(file);
}

QStringList openWithDefaultCommand(const QString& target) { return {QStringLiteral("xdg-open"), target}; }

}  // namespace platform
