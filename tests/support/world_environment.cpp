/*
 * Turns the world's definition into folders on disk and an edited copy of the caller's
 * environment, which is returned for the program about to be started. Lines are applied in file
 * order, so a later set or unset of a name wins over an earlier one. A line that cannot be
 * followed ends the program.
 */
#include "support/world_environment.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QtGlobal>

namespace testing_support {

QProcessEnvironment worldEnvironment(const QString& world, QProcessEnvironment base)
{
    const QString definition = QStringLiteral(QUENVARD_WORLD_DEFINITION);
    QFile file(definition);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        qFatal("cannot read the world's definition %s", qPrintable(definition));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    for (const QString& line : lines) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith('#')) continue;
        const QString verb = trimmed.section(' ', 0, 0, QString::SectionSkipEmpty);
        const QString name = trimmed.section(' ', 1, 1, QString::SectionSkipEmpty);
        const QString value = trimmed.section(' ', 2, -1, QString::SectionSkipEmpty);
        // Without a name this is false from the start, so the && below skips mkpath and the line
        // ends in qFatal.
        bool done = !name.isEmpty();
        if (verb == "folder" || verb == "private") {
            done = done && QDir().mkpath(world + "/" + name);
            if (verb == "private")
                done = done && QFile::setPermissions(world + "/" + name,
                                                     QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        } else if (verb == "set") {
            // With world /tmp/w, a value of record:@/log becomes record:/tmp/w/log.
            base.insert(name, QString(value).replace('@', world));
        } else if (verb == "unset") {
            base.remove(name);
        } else {
            done = false;
        }
        if (!done) qFatal("%s: cannot follow the line: %s", qPrintable(definition), qPrintable(trimmed));
    }
    return base;
}

}  // namespace testing_support
