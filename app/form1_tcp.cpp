// The TCP console: the server's start and stop, the client's connect, send
// and disconnect, and the client's two events. The steps run here in their
// order; the sockets and threads are in tcp/.

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <thread>

#include "app/form1.h"
#include "app/message_boxes.h"
#include "net/host_info.h"
#include "tcp/client_connection.h"
#include "tcp/console_texts.h"
#include "tcp/integer_text.h"
#include "tcp/log_hand_over.h"
#include "tcp/read_thread.h"
#include "tcp/server_console.h"

namespace app {
namespace {

// The host's first IPv4 address as the host information finds it (the
// lookup of its own name); empty when it has none.
QString localIPv4Address()
{
    try {
        return net::lookUpHostInfo(net::readHostName()).firstAddress;
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

void TForm1::wireTcpConsole()
{
    tcpLog_ = std::make_unique<tcp::LogHandOver>([this](const QString& line) { appendLog(line); });
    IdTCPServer1 = std::make_unique<tcp::ServerConsole>(tcpLog_->sink());
    IdTCPClient1 = std::make_unique<tcp::ClientConnection>();
    IdTCPClient1->onConnected = [this] { IdTCPClient1Connected(); };
    IdTCPClient1->onDisconnected = [this] { IdTCPClient1Disconnected(); };
    onClick(Button22, &TForm1::Button22Click);
    onClick(Button23, &TForm1::Button23Click);
    onClick(Button20, &TForm1::Button20Click);
    onClick(Button21, &TForm1::Button21Click);
    onClick(Button24, &TForm1::Button24Click);
}

quint16 TForm1::tcpServerPort() const { return IdTCPServer1->port(); }

void TForm1::Button22Click()
{
    if (IdTCPServer1->running()) {
        showInformation(this, tcp::kServerAlreadyStarted);
        return;
    }
    IdTCPServer1->activate(tcp::portFromText(Edit10->text()));
    appendLog(tcp::serverStartLine());
    IdTCPServer1->setRunning(true);
}

void TForm1::Button23Click()
{
    if (!IdTCPServer1->running()) {
        showInformation(this, tcp::kServerAlreadyStopped);
        return;
    }
    IdTCPServer1->sendShutdownNotice();
    IdTCPServer1->setRunning(false);
    // A plain sleep, not an event loop: the window does not respond, and
    // lines handed over meanwhile are appended after this action's own.
    std::this_thread::sleep_for(tcp::kShutdownNoticeWait);
    IdTCPServer1->deactivate();
    appendLog(tcp::serverStopLine());
}

void TForm1::Button20Click()
{
    StatusBar1Panel0->setText(tcp::kNotConnectedState);
    const QString localAddress = localIPv4Address();
    Edit11->setText(localAddress);
    IdTCPClient1->host = Edit9->text().toStdString();
    IdTCPClient1->port = tcp::portFromText(Edit10->text());
    if (!IdTCPClient1->connected()) {
        // A reader left over from a connection the server closed takes
        // nothing more; it ends before the new connection gets its own.
        if (ReadThread) ReadThread->Terminate();
        ReadThread.reset();
        try {
            IdTCPClient1->connect();
        } catch (const std::exception&) {
            showInformation(this, tcp::kCannotConnect);
        }
    }
    if (!IdTCPClient1->connected()) return;
    appendLog(tcp::kConfirmLine);
    StatusBar1Panel0->setText(tcp::kConnectedState);
    appendLog(tcp::endpointLine(localAddress, QString::fromStdString(IdTCPClient1->host), IdTCPClient1->port));
}

void TForm1::IdTCPClient1Connected()
{
    appendLog(tcp::kOpenedLine);
    ReadThread = std::make_unique<tcp::TReadThread>(true, tcpLog_->sink());
    ReadThread->TcpClient = IdTCPClient1.get();
    ReadThread->Start();
}

void TForm1::Button24Click()
{
    const QByteArray line = Edit12->text().toUtf8();
    IdTCPClient1->writeLine(std::string_view(line.constData(), static_cast<size_t>(line.size())));
}

void TForm1::Button21Click()
{
    if (!IdTCPClient1->connected()) return;
    if (ReadThread) ReadThread->Terminate();
    // The reader ends at once; only then is its descriptor closed.
    ReadThread.reset();
    IdTCPClient1->disconnect();
    appendLog(tcp::clientDisconnectLine());
}

void TForm1::IdTCPClient1Disconnected() { appendLog(tcp::kClosedLine); }

}  // namespace app
