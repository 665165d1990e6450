/*
 * Writes the contents to a temp file in the target's own folder, then renames it over the target,
 * which is atomic because both are on one file system. Each failure after the temp file is opened
 * removes it before throwing.
 */
#include "platform/replace_file.h"

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace {

[[noreturn]] void fail(const QString& path, const char* step, int error)
{
    throw ReplaceFileError("Cannot " + std::string(step) + " " + path.toStdString() + ": " + std::strerror(error));
}

}  // namespace

void replaceFile(const QString& path, const QByteArray& contents)
{
    const QByteArray target = QFile::encodeName(path);
    // A name node_exporter and its like skip (not *.prom), unique per process
    // and thread: two writers never share a temp file.
    const QByteArray temp = target + ".tmp." + QByteArray::number(::getpid()) + '.' +
                            QByteArray::number(static_cast<qulonglong>(::gettid()));
    // O_NOFOLLOW makes the open fail if the temp name is a symbolic link; O_TRUNC empties a
    // leftover of the same name.
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) fail(path, "create a temp file for", errno);
    qsizetype written = 0;
    while (written < contents.size()) {
        const ssize_t n = ::write(fd, contents.constData() + written, contents.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved first, because close and unlink may overwrite errno.
            const int error = errno;
            ::close(fd);
            ::unlink(temp.constData());
            fail(path, "write", error);
        }
        // A write may take only part of the data; the loop goes on from there.
        written += n;
    }
    // Some file systems report a write error only at close, so the rename must wait for its
    // result.
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temp.constData());
        fail(path, "write", error);
    }
    if (::rename(temp.constData(), target.constData()) != 0) {
        const int error = errno;
        ::unlink(temp.constData());
        fail(path, "replace", error);
    }
}

}  // namespace platform
