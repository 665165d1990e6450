// The TCP console's controls as the window shows them before any action.

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <gtest/gtest.h>

#include "app/form1.h"

namespace {

// Builds the window and, without clicking anything, compares the console tab's captions, default
// texts and help memo with literal values. Nothing is connected or started, so a failure here
// points to the window's initial state and not to the TCP code. Line breaks inside the help text
// are part of what is compared.
TEST(ConsoleTab, ShowsItsCaptionsDefaultsAndHelpText)
{
    app::TForm1 form{QStringList{}};
    const std::vector<std::pair<const char*, QString>> buttons = {
        {"Button22", "啟動 TCP Server"},     {"Button23", "關閉 TCP Server"},
        {"Button20", "Tcp Client 連線"},     {"Button21", "Tcp Client 中斷連線"},
        {"Button24", "Client 傳送訊息-->"},
    };
    for (const auto& [name, caption] : buttons) {
        SCOPED_TRACE(name);
        // Searching below TabSheet4 rather than the whole form also checks that the button sits on
        // this tab. A missing one stops the test before the pointer is used.
        const auto* button = form.TabSheet4->findChild<QPushButton*>(QLatin1String(name));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), caption);
    }
    const std::vector<std::pair<const char*, QString>> edits = {
        {"Edit11", "127.0.0.1"}, {"Edit9", "192.168.88.88"}, {"Edit10", "51688"}, {"Edit12", "ehlo localhost"}};
    for (const auto& [name, text] : edits) {
        SCOPED_TRACE(name);
        const auto* edit = form.TabSheet4->findChild<QLineEdit*>(QLatin1String(name));
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->text(), text);
    }
    EXPECT_EQ(form.Label4->text(), "Local ip, Server, Port :");
    EXPECT_EQ(form.StatusBar1Panel0->text(), "Panels");

    EXPECT_TRUE(form.Memo3->isReadOnly());
    EXPECT_EQ(form.Memo3->palette().color(QPalette::Text), QColor(Qt::blue));
    // Splitting at line feeds keeps the two empty entries that stand for the blank lines.
    EXPECT_EQ(form.Memo3->toPlainText().split('\n'),
              (QStringList{
                  "1. 此電腦當 Server 端時：輸入一個沒被其他程式佔用的 port ，按\"啟動TCP Server\" 即可啟動成功，接收來自client ",
                  "端的訊息會顯示於上方。",
                  "",
                  "2. 此電腦當 Client 端時：輸入Server、port ，按\"Tcp Client 連線\" 即可連線成功，然後輸入要發送的訊息後按下 ",
                  "\"Client 傳送訊息-->\" ，將訊息送出給Server，Server 回應的訊息會顯示於上方。",
                  "",
                  "3. 明碼傳輸的通訊協定例如telnet、FTP、HTTP、SMTP、Pop3...等都適用此介面操作。",
              }));
}

}  // namespace
