#pragma once
// Whether an installed font can draw the window's Chinese texts: without
// one every character shows as a box, the tray's warnings included, and the
// user cannot read what the monitor says.

#include <QString>

namespace app {

// True when one installed font for Traditional Chinese holds every
// character of text.
bool someFontCovers(const QString& text);

// The line the activity log shows once at start when no installed font
// covers the program's texts; empty when one does.
QString missingFontLine();

}  // namespace app
