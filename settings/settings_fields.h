#pragma once
// The texts that save and restore move between the window and the hive.

#include <QString>
#include <array>

#include "settings/registry_layout.h"

namespace settings {

struct MailFields {
    QString subject;     // Edit24
    QString body;        // Memo2, each line followed by CR LF
    QString from;        // Edit6
    QString recipients;  // Edit1
    QString host;        // Edit2
    QString username;    // Edit3
    QString password;    // Edit4, in the clear; protected only in the hive
};

// The mail values kept as they stand, in the order they are written, each
// with the field it holds. The password follows them on its own (see
// kMailPassword): it is stored protected.
struct MailValue {
    QString name;
    QString MailFields::*field;
};
inline const std::array<MailValue, 6> kPlainMailValues{{
    {QStringLiteral("Mail-Subject"), &MailFields::subject},
    {QStringLiteral("Mail-Body"), &MailFields::body},
    {QStringLiteral("Mail-From"), &MailFields::from},
    {QStringLiteral("Mail-Recipients"), &MailFields::recipients},
    {QStringLiteral("Mail-Host"), &MailFields::host},
    {QStringLiteral("Mail-Username"), &MailFields::username},
}};

struct SettingsFields {
    std::array<QString, kFileSlots> fileSlots;      // Edit14 … Edit21
    std::array<QString, kFolderSlots> folderSlots;  // Edit25 … Edit34
    MailFields mail;
};

// A memo's text as the hive keeps it: every line followed by CR LF, the
// empty text for an empty memo.
QString memoLinesText(const QString& plainText);
// Back to the memo: split at CR LF, LF or CR; a final line break adds no line.
QString memoPlainText(const QString& linesText);

}  // namespace settings
