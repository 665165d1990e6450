#pragma once
// Fixtures for tests: a temp folder of the test's own, files in it, and the
// built programs run as real processes.

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace testing_support {

// A fresh folder under the test's world, removed at the end of the test.
class TempFolder {
public:
    TempFolder();
    QString path() const { return dir_.path(); }
    QString file(const QString& relative) const { return dir_.filePath(relative); }
    // Creates a file (and its folders) with the given bytes.
    QString write(const QString& relative, const QByteArray& bytes = "bait") const;
    QString mkdir(const QString& relative) const;

private:
    QTemporaryDir dir_;
};

QString builtProgram(const QString& name);  // build/<name>

// The file a record setting of this world names (QUENVARD_SHUTDOWN,
// QUENVARD_SYSLOG, QUENVARD_LAUNCH, QUENVARD_JOURNAL: "record:FILE"), and the lines written to it.
QString recordFile(const char* variable);
QStringList recordLines(const char* variable);

struct ProcessResult {
    int exitCode = -1;
    bool finished = false;
    QString out;
    QString err;
};

// Runs a built program to its end (killed after timeoutMs).
ProcessResult runProgram(const QString& program, const QStringList& arguments,
                         const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                         int timeoutMs = 20000);

// Every file under a folder, by relative path, with a hash of its bytes:
// two snapshots are equal when nothing in the tree was written.
QByteArray folderSnapshot(const QString& folder);

}  // namespace testing_support
