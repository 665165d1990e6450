#pragma once
// Where everything the program keeps lives in the hive.

#include <QString>

namespace settings {

inline const QString kSettingsKey = QStringLiteral("SOFTWARE\\WOW6432Node\\Quenvard Monitor");
inline const QString kRunKey = QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run");
inline const QString kRunValue = QStringLiteral("Quenvard Monitor");
inline const QString kInfectedValue = QStringLiteral("Infected");

// The infected flag's text: "PATH 中毒 Not Found! DATE-TIME".
QString infectedFlagText(const QString& path, const QString& dateTime);
// The path at its front; empty for a text of another form.
QString infectedPath(const QString& flag);

inline constexpr int kFileSlots = 8;
inline constexpr int kFolderSlots = 10;

// "Quenvard 01" … "Quenvard 08" and "Quenvard Folder01" … "Quenvard Folder10".
QString fileSlotValueName(int slot);    // slot from 1
QString folderSlotValueName(int slot);  // slot from 1

// The other mail values are named beside their fields (settings_fields.h);
// the password is kept protected, so it has a line of its own.
inline const QString kMailPassword = QStringLiteral("Mail-Password");

// The registry failure box.
inline const QString kRegistryFailureText = QStringLiteral("系統引數錯誤,不能完成設定");
inline const QString kRegistryFailureCaption = QStringLiteral("訊息視窗");

}  // namespace settings
