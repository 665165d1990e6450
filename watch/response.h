#pragma once
// The parts of the response to a lost bait that need no window, written
// once for both who answer: the monitor (app/form1_watch_cycle.cpp, which
// adds its window, mail and power-off around them) and the guard service
// when no monitor answers (guard/fallback_response.cpp). The detection
// line, its alert and journal entry, and the infected flag: the same texts
// in the same order whoever writes them.

#include <QString>

#include "platform/system_journal.h"

namespace store { class Registry; }

namespace watch {

// What a bait whose name is gone is found to be.
inline const QString kNameGoneText = QStringLiteral("不存在！");

// "PATH ==> WHAT": what was found (WHAT: kNameGoneText or what destroyed
// its content).
QString foundText(const QString& path, const QString& what);
// The detection line: what was found, then the culprit's description where
// one is known.
QString detectionLine(const QString& found, const QString& culprit);

// The line as an alert to the system log, then as the journal's detection
// entry with the culprit's fields (none where the culprit is not known).
void announceDetection(const QString& line, const QString& path, const platform::JournalFields& culprit = {});

// The infected flag for path in the settings key, committed and synced
// before it returns, so a power-off that follows cannot lose it. The key is
// closed again where it was opened.
struct FlagWrite {
    enum Outcome { Written, KeyNotOpened, WriteFailed };
    Outcome outcome = Written;
    QString error;  // for WriteFailed: what the store said
};
FlagWrite writeInfectedFlag(store::Registry& registry, const QString& path);

}  // namespace watch
