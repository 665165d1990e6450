#include "app/font_coverage.h"

#include <QFontDatabase>
#include <QRawFont>

namespace app {
namespace {

// Texts of the status line, the tray's menu and the log, enough to tell
// that a font draws Traditional Chinese.
const QString kSampleText = QStringLiteral("監控中...可能中毒了，請趕快關機！結束顯示隱藏郵件發送設定存檔取回成功");

}  // namespace

bool someFontCovers(const QString& text)
{
    // Only the fonts that say they draw Traditional Chinese are looked at:
    // opening every installed font would hold the start up.
    for (const QString& family : QFontDatabase::families(QFontDatabase::TraditionalChinese)) {
        const QRawFont font = QRawFont::fromFont(QFont(family));
        if (!font.isValid()) continue;
        bool all = true;
        for (const QChar c : text) all = all && (c.isSpace() || font.supportsCharacter(c));
        if (all) return true;
    }
    return false;
}

QString missingFontLine()
{
    if (someFontCovers(kSampleText)) return QString();
    // Written in Chinese and English: the Chinese half may well show as boxes.
    return QStringLiteral("找不到能顯示中文的字型，視窗和通知的中文會顯示成方框；請安裝 fonts-noto-cjk。"
                          " No installed font can show the program's Chinese texts: install fonts-noto-cjk.");
}

}  // namespace app
