// What the install tests read back from a staged root: a file's rights and
// text, and the group a staged install may hand out.
#pragma once

#include <QDirIterator>
#include <QFile>
#include <QStringList>
#include <QString>
#include <grp.h>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

namespace install_testing {

struct Rights {
    QString mode;  // octal, with the special bits
    QString owner;
    QString group;
    bool operator==(const Rights&) const = default;
};

inline void PrintTo(const Rights& rights, std::ostream* out)
{
    *out << rights.mode.toStdString() << " " << rights.owner.toStdString() << ":" << rights.group.toStdString();
}

inline Rights rightsOf(const QString& path)
{
    struct stat info{};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return {"missing", {}, {}};
    const group* g = getgrgid(info.st_gid);
    return {QString::number(info.st_mode & 07777, 8), QString::number(info.st_uid), g ? QString(g->gr_name) : QString()};
}

inline QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString("(missing)");
}

// Every file under a staged root, as paths inside it.
inline QStringList filesUnder(const QString& root)
{
    QStringList found;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) found << it.next().mid(root.size());
    found.sort();
    return found;
}

// A group of this machine that is not root's own, so the group set by the
// install is seen to come from it; nothing on the machine is changed.
inline QString stagingGroup() { return getgrnam("nogroup") ? "nogroup" : QString(getgrgid(getgid())->gr_name); }

// The rights a staged install gives: root's with the group where it runs as
// root, the caller's own otherwise.
inline Rights stagedRights(const char* mode, const QString& group, bool groupOwned = false)
{
    const bool root = geteuid() == 0;
    return {mode, root ? "0" : QString::number(geteuid()),
            root && groupOwned ? group : QString(getgrgid(getegid())->gr_name)};
}

}  // namespace install_testing
