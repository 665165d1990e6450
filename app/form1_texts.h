#pragma once
// Fixed texts and defaults of the window.

#include <QString>
#include <QStringList>

namespace app {

// Defaults of the mail tab and the tools tab.
inline const QString kDefaultMailHost = QStringLiteral("smtp.example.net");
inline const QString kDefaultMailFrom = QStringLiteral("monitor@example.net");
inline const QString kDefaultMailRecipients = QStringLiteral("it-desk@example.net;security@example.net");
inline const QString kDefaultLookupDomain = QStringLiteral("example.com");
inline const QString kAddressServiceButtonCaption = QStringLiteral("Ipecho.example");

QStringList instructionLines();      // Memo4
QStringList defaultMailBodyLines();  // Memo2
QStringList tcpHelpLines();          // Memo3

}  // namespace app
