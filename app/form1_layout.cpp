// The window's controls at their places, with their captions and defaults.

#include <QFont>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>

#include "app/form1.h"
#include "app/form1_texts.h"
#include "watch/watch_list_model.h"

namespace app {
namespace {

// Builds the window by hand: small helpers create a control, name it and place it at fixed pixel
// coordinates, and buildLayout runs them for the frame and then for the three tab pages. The frame
// has to come first, because it creates the pages that the tab builders use as parents. The
// pointers end up in members of TForm1, through which the wiring and the settings code reach the
// controls, so that code can run only after buildLayout. Coordinates are relative to the parent,
// and no layout manager moves anything.
template <typename Widget>
Widget* place(QWidget* parent, const char* name, int left, int top, int width, int height)
{
    // The parent owns the new widget, so callers keep the returned pointer without ever deleting
    // it.
    auto* widget = new Widget(parent);
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

QPushButton* button(QWidget* parent, const char* name, const QString& caption, int left, int top, int width = 73,
                    int height = 25)
{
    auto* b = place<QPushButton>(parent, name, left, top, width, height);
    b->setText(caption);
    // In a QDialog, Enter in a line edit would otherwise click an auto-default button.
    b->setAutoDefault(false);
    return b;
}

QLineEdit* edit(QWidget* parent, const char* name, const QString& text, int left, int top, int width, int height = 21)
{
    auto* e = place<QLineEdit>(parent, name, left, top, width, height);
    e->setText(text);
    return e;
}

QLabel* label(QWidget* parent, const char* name, const QString& caption, int left, int top, int width, int height = 16)
{
    auto* l = place<QLabel>(parent, name, left, top, width, height);
    l->setText(caption);
    return l;
}

QPlainTextEdit* memo(QWidget* parent, const char* name, const QStringList& lines, int left, int top, int width,
                     int height)
{
    auto* m = place<QPlainTextEdit>(parent, name, left, top, width, height);
    // One list entry becomes one line; an empty list gives an empty memo.
    m->setPlainText(lines.join(QLatin1Char('\n')));
    // A scroll bar that is always there keeps the text width constant, so lines do not wrap anew
    // once the text outgrows the memo.
    m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return m;
}

// The size is in pixels, like the geometry, so the text keeps its proportion to the fixed boxes.
// Both colour roles are set because a label draws with WindowText and a memo with Text.
void makeBlue(QWidget* widget, int pixelHeight)
{
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(pixelHeight);
    widget->setFont(font);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, Qt::blue);
    palette.setColor(QPalette::Text, Qt::blue);
    widget->setPalette(palette);
}

}  // namespace

void TForm1::buildLayout()
{
    // FormCreate reads this title back as application name, tray tooltip and name for the instance
    // lock, so a new caption changes those too.
    setWindowTitle(QStringLiteral("Quenvard Monitor"));
    setFixedSize(934, 638);
    QFont font(QStringLiteral("Tahoma"));
    // Children inherit this font unless they set their own, as makeBlue does.
    font.setPixelSize(11);
    setFont(font);
    buildFrame();
    buildMonitoringTab();
    buildMailTab();
    buildToolsTab();
}

void TForm1::buildFrame()
{
    ButtonExit = button(this, "ButtonExit", QStringLiteral("關閉視窗"), 8, 8);
    // The window's eventFilter sees this button's events before the button does.
    ButtonExit->installEventFilter(this);
    // This prompt lasts only until FormCreate replaces it with its monitoring text, or with the
    // shutdown warning when the infected flag is set.
    Label9 = label(this, "Label9", QStringLiteral("請選檔案和資料夾，即可開始監控"), 335, 8, 435, 35);
    makeBlue(Label9, 29);
    Memo1 = memo(this, "Memo1", {}, 4, 56, 701, 141);
    PageControl1 = place<QTabWidget>(this, "PageControl1", 4, 203, 925, 438);
    // The pages start without a parent; addTab hands them to PageControl1, which owns them from
    // then on.
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    TabSheet4 = new QWidget;
    TabSheet4->setObjectName(QStringLiteral("TabSheet4"));
    // The order fixes the indexes that setTabVisible uses elsewhere: 0 is mail, 1 monitoring, 2
    // the TCP page. Inserting a page before these would make that code show or hide the wrong one.
    PageControl1->addTab(TabSheet1, QStringLiteral("郵件發送"));
    PageControl1->addTab(TabSheet2, QStringLiteral("檔案監控"));
    PageControl1->addTab(TabSheet4, QStringLiteral("TCP Server , Client"));
}

void TForm1::buildMonitoringTab()
{
    QWidget* tab = TabSheet2;
    // The tables run in parallel: entry i of each names a control of row i. The numbers are not
    // continuous, so they cannot be computed from i.
    static const char* const fileChoose[] = {"Button28", "Button29", "Button30", "Button31",
                                             "Button32", "Button33", "Button34", "Button35"};
    static const char* const fileEdit[] = {"Edit14", "Edit15", "Edit16", "Edit17", "Edit18", "Edit19", "Edit20", "Edit21"};
    static const char* const fileClear[] = {"Button8", "Button57", "Button58", "Button59",
                                            "Button60", "Button61", "Button62", "Button63"};
    // The loops over settings::kFileSlots index the same arrays, so that constant and this 8 have
    // to agree.
    for (int i = 0; i < 8; ++i) {
        // Rows are 25 pixels high with a gap of 2. The last one, i = 7, starts at 3 + 189 = 192
        // and ends at 217, just where Edit22 begins.
        const int top = 3 + 27 * i;
        fileChooseButtons[i] = button(tab, fileChoose[i], QStringLiteral("選擇檔案"), 3, top);
        fileSlotEdits[i] = edit(tab, fileEdit[i], QString(), 82, top, 151, 25);
        // Typed text would be neither saved nor watched by itself; the choose and clear buttons do
        // both after changing a slot.
        fileSlotEdits[i]->setReadOnly(true);
        fileClearButtons[i] = button(tab, fileClear[i], QStringLiteral("取消"), 239, top, 42);
    }
    static const char* const folderChoose[] = {"Button41", "Button42", "Button43", "Button44", "Button45",
                                               "Button46", "Button47", "Button48", "Button49", "Button50"};
    static const char* const folderEdit[] = {"Edit25", "Edit26", "Edit27", "Edit28", "Edit29",
                                             "Edit30", "Edit31", "Edit32", "Edit33", "Edit34"};
    static const char* const folderClear[] = {"Button10", "Button11", "Button12", "Button13", "Button14",
                                              "Button51", "Button52", "Button53", "Button54", "Button55"};
    // Same row pitch as the files, with two rows more: i = 9 starts at 246. The count has to agree
    // with settings::kFolderSlots.
    for (int i = 0; i < 10; ++i) {
        const int top = 3 + 27 * i;
        folderChooseButtons[i] = button(tab, folderChoose[i], QStringLiteral("選擇資料夾"), 306, top, 72);
        folderSlotEdits[i] = edit(tab, folderEdit[i], QString(), 384, top, 121, 25);
        folderSlotEdits[i]->setReadOnly(true);
        folderClearButtons[i] = button(tab, folderClear[i], QStringLiteral("取消"), 511, top, 42);
    }

    StringGrid1 = place<QTableView>(tab, "StringGrid1", 559, 3, 355, 267);
    // A view does not own its model, so the window is made the parent. Button56Click later refills
    // this same object.
    watchList = new watch::WatchListModel(this);
    StringGrid1->setModel(watchList);
    // Hidden headers still hold the row and column sizes set below.
    StringGrid1->horizontalHeader()->hide();
    StringGrid1->verticalHeader()->hide();
    // Fixed sizes keep the grid fast with very long lists: nothing is
    // measured per row.
    StringGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    StringGrid1->verticalHeader()->setDefaultSectionSize(24);
    StringGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The model has to be set before this, since a header ignores widths for sections it does not
    // have. The columns take 30 + 232 + 70 = 332 of the 355 pixels, which leaves 23 for frame and
    // scroll bar.
    StringGrid1->setColumnWidth(0, 30);
    StringGrid1->setColumnWidth(1, 232);
    StringGrid1->setColumnWidth(2, 70);
    StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The later control lies on top of the grid's first row.
    Edit23 = edit(tab, "Edit23", QString(), 559, 3, 355, 27);
    // Its 27 pixels cover a row of 24 and the grid's frame. Button56Click writes the summary of
    // the watch list here.
    Edit23->raise();

    Label2 = label(tab, "Label2", QStringLiteral("每隔"), 3, 220, 28);
    // Label2 and Label3 complete a sentence around this field, so the default reads as one check
    // every 3 seconds.
    Edit22 = edit(tab, "Edit22", QStringLiteral("3"), 33, 217, 27);
    Label3 = label(tab, "Label3", QStringLiteral("秒監控一次，任一檔案不存在就強制關機！"), 66, 220, 400);
    Button27 = button(tab, "Button27", QStringLiteral("開始監控"), 3, 242, 75);
    Button40 = button(tab, "Button40", QStringLiteral("停止監控"), 84, 242, 75);
    Button37 = button(tab, "Button37", QStringLiteral("隱藏圖示"), 163, 242, 75);
    Button68 = button(tab, "Button68", QStringLiteral("郵件發送設定..."), 3, 269, 120);
    Button65 = button(tab, "Button65", QStringLiteral("測試強制關機功能"), 559, 269, 140);
    Memo4 = memo(tab, "Memo4", instructionLines(), 3, 300, 838, 99);
    Memo4->setReadOnly(true);
    makeBlue(Memo4, 16);
}

// The texts set here are starting values. Button39Click passes them to the restore at start-up and
// writes the result back into the same controls. FormCreate hides the page, Button68Click opens
// it, and Button38Click saves and hides it again.
void TForm1::buildMailTab()
{
    QWidget* tab = TabSheet1;
    // Labels start 4 pixels below their edits, here 12 against 8, which brings the two texts to
    // about the same height.
    Label12 = label(tab, "Label12", QStringLiteral("Mail Server、帳號、密碼："), 8, 12, 160);
    Edit2 = edit(tab, "Edit2", kDefaultMailHost, 170, 8, 200);
    Edit3 = edit(tab, "Edit3", QStringLiteral("帳號"), 376, 8, 150);
    Edit4 = edit(tab, "Edit4", QString(), 532, 8, 150);
    // Only the display is masked; text() still returns the typed password, which
    // readSettingsFields passes on.
    Edit4->setEchoMode(QLineEdit::Password);
    Label7 = label(tab, "Label7", QStringLiteral("寄件人："), 8, 40, 60);
    Edit6 = edit(tab, "Edit6", kDefaultMailFrom, 70, 36, 250);
    Label8 = label(tab, "Label8", QStringLiteral("收件人："), 330, 40, 60);
    Edit1 = edit(tab, "Edit1", kDefaultMailRecipients, 392, 36, 500);
    Label5 = label(tab, "Label5", QStringLiteral("主旨："), 8, 68, 60);
    Edit24 = edit(tab, "Edit24", QStringLiteral("PC,可能中毒了！不要再開機，找 Tavick 處理！"), 70, 64, 822);
    Label6 = label(tab, "Label6", QStringLiteral("內文："), 8, 96, 60);
    // Unlike the two help memos this one stays editable, because its text is the body of the alert
    // mail.
    Memo2 = memo(tab, "Memo2", defaultMailBodyLines(), 70, 92, 822, 220);
    Label1 = label(tab, "Label1", QStringLiteral("mail server，帳號，密碼 -->"), 70, 320, 200);
    Button2 = button(tab, "Button2", QStringLiteral("發送郵件測試"), 70, 345, 120);
    Button38 = button(tab, "Button38", QStringLiteral("↓ 設定存檔"), 200, 345, 120);
}

// FormCreate hides this page and shows it again only for a certain first launch argument, and only
// when no infected flag is found.
void TForm1::buildToolsTab()
{
    QWidget* tab = TabSheet4;
    // Row 1: the TCP console.
    Label4 = label(tab, "Label4", QStringLiteral("Local ip, Server, Port :"), 8, 10, 140);
    // Only a starting value: Button20Click overwrites it with the host's own IPv4 address, or with
    // nothing if none is found.
    Edit11 = edit(tab, "Edit11", QStringLiteral("127.0.0.1"), 150, 6, 110);
    Edit9 = edit(tab, "Edit9", QStringLiteral("192.168.88.88"), 266, 6, 130);
    // Server start and client connect both take their port from this one field.
    Edit10 = edit(tab, "Edit10", QStringLiteral("51688"), 402, 6, 60);
    Button22 = button(tab, "Button22", QStringLiteral("啟動 TCP Server"), 470, 4, 120);
    Button23 = button(tab, "Button23", QStringLiteral("關閉 TCP Server"), 596, 4, 120);
    Button20 = button(tab, "Button20", QStringLiteral("Tcp Client 連線"), 8, 34, 130);
    Button21 = button(tab, "Button21", QStringLiteral("Tcp Client 中斷連線"), 144, 34, 150);
    Button24 = button(tab, "Button24", QStringLiteral("Client 傳送訊息-->"), 300, 34, 140);
    Edit12 = edit(tab, "Edit12", QStringLiteral("ehlo localhost"), 446, 36, 270);
    StatusBar1 = place<QStatusBar>(tab, "StatusBar1", 722, 34, 190, 25);
    // The bar sits inside the page and the window has a fixed size, so there is nothing for a grip
    // to resize.
    StatusBar1->setSizeGripEnabled(false);
    // Created without a parent; addWidget passes it to the status bar.
    StatusBar1Panel0 = new QLabel(QStringLiteral("Panels"));
    StatusBar1Panel0->setObjectName(QStringLiteral("StatusBar1Panel0"));
    StatusBar1Panel0->setMinimumWidth(50);
    StatusBar1->addWidget(StatusBar1Panel0);
    Memo3 = memo(tab, "Memo3", tcpHelpLines(), 8, 64, 904, 110);
    Memo3->setReadOnly(true);
    makeBlue(Memo3, 11);

    // Row 2: mail tools, the address page and the file tools.
    Button9 = button(tab, "Button9", QStringLiteral("本機發送郵件"), 8, 184, 110);
    Button6 = button(tab, "Button6", QStringLiteral("DNS MX查詢"), 124, 184, 100);
    Edit5 = edit(tab, "Edit5", kDefaultLookupDomain, 230, 186, 150);
    Button7 = button(tab, "Button7", QStringLiteral("Ping"), 386, 184, 60);
    Button1 = button(tab, "Button1", kAddressServiceButtonCaption, 452, 184, 110);
    Button3 = button(tab, "Button3", QStringLiteral("讀取f:\\myip.html"), 568, 184, 130);

    // Row 3.
    Button4 = button(tab, "Button4", QStringLiteral("開啟檔案"), 8, 214, 80);
    Button5 = button(tab, "Button5", QStringLiteral("存檔"), 94, 214, 60);
    Edit8 = edit(tab, "Edit8", QStringLiteral("f:\\index.html"), 160, 216, 220);
    Button15 = button(tab, "Button15", QStringLiteral("執行"), 386, 214, 60);
    Button36 = button(tab, "Button36", QStringLiteral("系統資訊"), 452, 214, 80);
    Button26 = button(tab, "Button26", QStringLiteral("取得執行參數"), 538, 214, 100);
    Edit13 = edit(tab, "Edit13", QStringLiteral("Edit13"), 644, 216, 268);

    // Row 4: window, icon and settings.
    Button16 = button(tab, "Button16", QStringLiteral("隱藏工作列"), 8, 244, 90);
    Button17 = button(tab, "Button17", QStringLiteral("顯示工作列"), 104, 244, 90);
    Button18 = button(tab, "Button18", QStringLiteral("System Tray"), 200, 244, 100);
    Button19 = button(tab, "Button19", QStringLiteral("No System Tray"), 306, 244, 110);
    Button25 = button(tab, "Button25", QStringLiteral("System Tray Icon 顯示/隱藏"), 422, 244, 190);
    Button39 = button(tab, "Button39", QStringLiteral("存檔取回 ↑"), 618, 244, 100);
    Button56 = button(tab, "Button56", QStringLiteral("產生檔案清單Button56"), 724, 244, 150);
    // No user can click this button, yet its handler is in steady use: FormCreate, Button38Click
    // and Button39Click call Button56Click directly, which does not depend on the button's state.
    Button56->setVisible(false);
    Button56->setEnabled(false);
}

}  // namespace app
