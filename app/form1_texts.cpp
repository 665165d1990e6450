/*
 * Supplies the window's fixed wording as lists of lines: the disclaimer with the instructions, the
 * default alert mail body and the help for the TCP tool. Each function builds a new list and
 * returns it by value, so a caller may change its copy without altering what the next call gives.
 */
#include "app/form1_texts.h"

namespace app {

QStringList instructionLines()
{
    // Sentences are broken by hand, one entry per displayed line, and leading spaces mark a
    // continuation. The empty entry parts the Chinese half from the English one; nothing ties the
    // halves together, so a change of meaning must be made in both.
    return {
        QStringLiteral("[免責聲明]："),
        QStringLiteral("本程式只能盡量降低勒索軟體造成的損害，並不保證能防止任何損害，請自行承擔使用風險。"),
        QStringLiteral("請務必定期備份重要的檔案。若本程式對您有幫助，歡迎捐款支持作者繼續維護。"),
        QStringLiteral("[使用說明]："),
        QStringLiteral("一、請選擇要監控的檔案和資料夾。這些檔案必須是您平常不會開啟或修改的檔案，"),
        QStringLiteral("    例如文件、試算表、PDF、文字檔、圖片、影片及音樂檔。"),
        QStringLiteral("二、每個資料夾內至少要放5個(含)以上的檔案(放愈多檔案愈好)。"),
        QStringLiteral("    監控的資料夾可以分散在 C 槽與 D 槽。"),
        QStringLiteral("PS 3.要建立資料夾，請至少要建立01或A1的資料夾(因為0與A的順序是比較優先的)."),
        QStringLiteral("三、一旦被監控的資料夾或檔案發生變動(更改檔名或副檔名或刪除檔案)，電腦就會自動關機，"),
        QStringLiteral("以防止勒索軟體繼續加密電腦的檔案。"),
        QStringLiteral("四、自動關機之後，請不要再開機！請將硬碟拆下，接到一台乾淨的電腦上救出檔案，"),
        QStringLiteral("    再將硬碟格式化或重新安裝系統。"),
        QString(),
        QStringLiteral("Disclaimer:"),
        QStringLiteral("This program only lowers the damage ransomware can do; it does not guarantee to prevent it."),
        QStringLiteral("You use it at your own risk. Back up your important files regularly."),
        QStringLiteral("If the program helps you, a donation to its author keeps it maintained."),
        QStringLiteral("The files you choose, and those in the folders you choose, must be files you never work with."),
        QStringLiteral("Put at least five files in each watched folder; the more, the better."),
        QStringLiteral("As soon as a watched file is renamed or deleted, the computer powers off at once."),
        QStringLiteral("After such a power-off, do not start the computer again: save its files from a clean computer."),
    };
}

QStringList defaultMailBodyLines()
{
    // The second and third entries are a form for the user to fill in: plain literals, with no
    // real computer name or address put in here.
    return {
        QStringLiteral("檔案遺失自動告警："),
        QStringLiteral("公司名稱、部門、使用者、電腦名稱、IP、MAC...。"),
        QStringLiteral("Name , 192.168.1.xx"),
        QString(),
        QStringLiteral("Dear Sir/Madam,"),
        QStringLiteral("    您的電腦可能感染病毒了！請不要再開機，趕快找 Morvath 幫忙處理！"),
        QStringLiteral("    Your computer may be infected by ransomware! Please don't turn it on again, ask Morvath for help ASAP!"),
        QStringLiteral("-----------"),
        QStringLiteral("BR"),
        QStringLiteral("Quenvard Monitor.(中毒自動發送郵件告警)"),
    };
}

QStringList tcpHelpLines()
{
    // Items 1 and 2 each run over two entries, split in mid-sentence, so keep the pairs adjacent.
    // The quoted button captions are copies: renaming a button means editing them here too.
    return {
        QStringLiteral("1. 此電腦當 Server 端時：輸入一個沒被其他程式佔用的 port ，按\"啟動TCP Server\" 即可啟動成功，接收來自client "),
        QStringLiteral("端的訊息會顯示於上方。"),
        QString(),
        QStringLiteral("2. 此電腦當 Client 端時：輸入Server、port ，按\"Tcp Client 連線\" 即可連線成功，然後輸入要發送的訊息後按下 "),
        QStringLiteral("\"Client 傳送訊息-->\" ，將訊息送出給Server，Server 回應的訊息會顯示於上方。"),
        QString(),
        QStringLiteral("3. 明碼傳輸的通訊協定例如telnet、FTP、HTTP、SMTP、Pop3...等都適用此介面操作。"),
    };
}

}  // namespace app
