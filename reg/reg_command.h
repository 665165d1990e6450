#pragma once
// quenvard-reg: the outside editor of the hive, with the command syntax of
// the Windows registry tool:
//   query  KEY [/v NAME]
//   add    KEY /v NAME [/t REG_SZ|REG_DWORD] /d DATA [/f]
//   delete KEY /v NAME [/f]
// KEY starts with HKLM\ or HKEY_LOCAL_MACHINE\. It never asks a question.

#include <QString>
#include <QStringList>

namespace reg {

struct CommandResult {
    int exitCode = 0;
    QString out;
    QString err;
};

// arguments without the program name; the store is the default store.
CommandResult runCommand(const QStringList& arguments);

}  // namespace reg
