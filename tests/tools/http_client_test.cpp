// The address page fetch against a real HTTP server on loopback: the request
// as it goes out, the body as it is stored, and every way a fetch can fail.

#include <QFile>
#include <QTcpServer>
#include <gtest/gtest.h>

#include "loopback_http_server.h"
#include "support/temp_world.h"
#include "tools/address_page.h"
#include "tools/http_client.h"

namespace {

using testing_support::LoopbackHttpServer;

// Header lines of a request head, in order, as (name, value).
QList<std::pair<QByteArray, QByteArray>> headerLines(const QByteArray& head)
{
    QList<std::pair<QByteArray, QByteArray>> lines;
    const QList<QByteArray> rows = head.split('\n');
    // Row 0 is the request line, so headers start at 1. trimmed() drops the CR left by splitting
    // at LF, and the blank row that ends the head has no colon and is skipped.
    for (qsizetype i = 1; i < rows.size(); ++i) {
        const QByteArray row = rows[i].trimmed();
        const qsizetype colon = row.indexOf(':');
        if (colon > 0) lines.append({row.left(colon), row.mid(colon + 1).trimmed()});
    }
    return lines;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // A missing file gives a text of its own, so that checks for an empty file fail if it was not
    // created.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Builds 552 bytes: all 256 values, 40 bytes of line ends and markup among others, and the 256
// values again. Stopping at a NUL, converting line ends or decoding as text would change it.
QByteArray everyByte()
{
    QByteArray bytes;
    for (int i = 0; i < 256; ++i) bytes.append(static_cast<char>(i));
    return bytes + "\r\n<font color=green>192.0.2.1</font>\n\x1f\x8b\r" + bytes;
}

TEST(AddressPageFetch, SendsTheSixHeadersInOrderAndNoAcceptEncoding)
{
    LoopbackHttpServer server({{LoopbackHttpServer::answer("200 OK", "ok")}});
    testing_support::TempFolder folder;
    tools::HttpClient client;
    tools::fetchPageToFile(client, server.url(), folder.file("myip.html"), "f:\\myip.html");

    ASSERT_EQ(server.requests().size(), 1);
    const QByteArray head = server.requests().first();
    EXPECT_TRUE(head.startsWith("GET /index.php/ipv6 HTTP/1.1\r\n")) << head.constData();

    // Content-Encoding says how a message's own body is coded, so as a request header it asks for
    // nothing; Accept-Encoding would invite a compressed answer, and the saved page is to be read
    // as text.
    const QList<std::pair<QByteArray, QByteArray>> expected{
        {"User-Agent",
         "Mozilla/5.0 (Windows; U; Windows NT 6.0; pt-BR; rv:1.9.1.2) Gecko/20090729 Firefox/3.5.2 (.NET CLR "
         "3.5.30729)"},
        {"Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"},
        {"Accept-Language", "pt-br,pt;q=0.8,en-us;q=0.5,en;q=0.3"},
        {"Content-Encoding", "gzip,deflate"},
        {"Accept-Charset", "ISO-8859-1,utf-8;q=0.7,*;q=0.7"},
        {"Content-Type", "application/x-www-form-urlencoded"},
    };
    QList<std::pair<QByteArray, QByteArray>> sent;
    for (const auto& line : headerLines(head)) {
        EXPECT_NE(line.first.toLower(), "accept-encoding") << "the page must come uncompressed";
        // Picks the six out of the head in the order sent, leaving aside others such as Host.
        // Names are matched without regard to case here, but the comparison below is exact and
        // covers their spelling, and a header sent twice fails it.
        for (const auto& wanted : expected)
            if (line.first.toLower() == wanted.first.toLower()) sent.append(line);
    }
    EXPECT_EQ(sent, expected) << head.constData();
}

TEST(AddressPageFetch, StoresTheBodyByteForByteAndEmptiesAnOldFile)
{
    const QByteArray body = everyByte();
    LoopbackHttpServer server({{LoopbackHttpServer::answer("200 OK", body, "Content-Type: text/html\r\n")}});
    testing_support::TempFolder folder;
    // Longer than the new body's 552 bytes, so any leftover of the old file would show behind it.
    const QString saved = folder.write("myip.html", QByteArray(4096, 'x'));
    tools::HttpClient client;
    tools::fetchPageToFile(client, server.url(), saved, "f:\\myip.html");
    EXPECT_EQ(readFile(saved), body);
}

TEST(AddressPageFetch, KeepsTheCookiesItIsGivenForTheLifeOfTheClient)
{
    // Path=/ makes the cookie count for the whole server, so the second request to the same URL
    // must carry it.
    LoopbackHttpServer server({{LoopbackHttpServer::answer("200 OK", "one", "Set-Cookie: visit=42; Path=/\r\n")},
                               {LoopbackHttpServer::answer("200 OK", "again")}});
    testing_support::TempFolder folder;
    tools::HttpClient client;
    tools::fetchPageToFile(client, server.url(), folder.file("a.html"), "a");
    tools::fetchPageToFile(client, server.url(), folder.file("b.html"), "b");
    tools::HttpClient fresh;
    tools::fetchPageToFile(fresh, server.url(), folder.file("c.html"), "c");

    const QList<QByteArray> requests = server.requests();
    ASSERT_EQ(requests.size(), 3);
    // Gives an empty value when the head has no Cookie line, which is what the first and third
    // request are checked for.
    const auto cookieOf = [](const QByteArray& head) {
        for (const auto& line : headerLines(head))
            if (line.first.toLower() == "cookie") return line.second;
        return QByteArray();
    };
    EXPECT_EQ(cookieOf(requests[0]), QByteArray());
    EXPECT_EQ(cookieOf(requests[1]), QByteArray("visit=42"));
    EXPECT_EQ(cookieOf(requests[2]), QByteArray()) << "cookies live in memory, with their client";
    EXPECT_EQ(readFile(folder.file("b.html")), QByteArray("again"));
}

struct FailureCase {
    const char* what;
    LoopbackHttpServer::Reply reply;
    const char* errorStart;
};

TEST(AddressPageFetch, AFailedAnswerRaisesAndLeavesTheFileEmpty)
{
    // An error status ends up in the message as the status line itself; a redirect adds its target
    // there.
    const FailureCase cases[] = {
        {"error status", {LoopbackHttpServer::answer("404 Not Found", "<h1>no such page</h1>")},
         "HTTP/1.1 404 Not Found"},
        {"server error", {LoopbackHttpServer::answer("500 Internal Server Error", "boom")},
         "HTTP/1.1 500 Internal Server Error"},
        {"redirect, not followed",
         {LoopbackHttpServer::answer("302 Found", "moved", "Location: http://127.0.0.1:9/elsewhere\r\n")},
         "HTTP/1.1 302 Found (moved to http://127.0.0.1:9/elsewhere)"},
        {"not HTTP at all", {"SSH-2.0-OpenSSH\r\n"}, ""},
    };
    for (const FailureCase& c : cases) {
        LoopbackHttpServer server({c.reply});
        testing_support::TempFolder folder;
        // The old page must be gone even when the fetch fails, or its address could be taken for a
        // new one; the error page's own body is not stored either.
        const QString saved = folder.write("myip.html", "old page");
        tools::HttpClient client;
        try {
            tools::fetchPageToFile(client, server.url(), saved, "f:\\myip.html");
            ADD_FAILURE() << c.what << ": the fetch must fail";
        } catch (const tools::HttpError& error) {
            EXPECT_TRUE(QByteArray(error.what()).startsWith(c.errorStart)) << c.what << ": " << error.what();
        }
        EXPECT_EQ(server.requests().size(), 1) << c.what << ": only the one request goes out";
        EXPECT_EQ(readFile(saved), QByteArray()) << c.what;
    }
}

TEST(AddressPageFetch, ABrokenAnswerRaisesAndKeepsWhatHadArrived)
{
    // Announces 100 bytes but sends 18 and closes. Those 18 stay in the file, so a file with
    // content is no proof of a finished fetch; the raised error is what tells.
    LoopbackHttpServer server({{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n<font color=green>"}});
    testing_support::TempFolder folder;
    tools::HttpClient client;
    EXPECT_THROW(tools::fetchPageToFile(client, server.url(), folder.file("myip.html"), "f:\\myip.html"),
                 tools::HttpError);
    EXPECT_EQ(readFile(folder.file("myip.html")), QByteArray("<font color=green>"));
}

TEST(AddressPageFetch, ARefusedConnectionRaises)
{
    // Listening and closing again yields a port number that nothing answers on.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const QByteArray url = "http://127.0.0.1:" + QByteArray::number(closed.serverPort()) + "/index.php/ipv6";
    closed.close();
    testing_support::TempFolder folder;
    tools::HttpClient client;
    EXPECT_THROW(tools::fetchPageToFile(client, url, folder.file("myip.html"), "f:\\myip.html"), tools::HttpError);
    // The file is made even though no connection came about, so it exists and is empty.
    EXPECT_EQ(readFile(folder.file("myip.html")), QByteArray());
}

TEST(AddressPageFetch, OnlyWebAddressesAreFetched)
{
    testing_support::TempFolder folder;
    // A real file with text in it: if file addresses were fetched, that text would land in the
    // page and fail the check for emptiness.
    const QString secret = folder.write("secret.txt", "not for the page");
    tools::HttpClient client;
    for (const QString& url : {"file://" + secret, QStringLiteral("gopher://127.0.0.1/"), QStringLiteral("")}) {
        EXPECT_THROW(tools::fetchPageToFile(client, url, folder.file("myip.html"), "f:\\myip.html"), tools::HttpError)
            << url.toStdString();
        EXPECT_EQ(readFile(folder.file("myip.html")), QByteArray()) << url.toStdString();
    }
}

TEST(AddressPageFetch, AServerThatStopsSendingEndsTheFetchAtTheLimit)
{
    LoopbackHttpServer server({{QByteArray(), true}});
    testing_support::TempFolder folder;
    // Limits of 2000 and 300 ms are passed in, so the stall ends quickly.
    tools::HttpClient client({std::chrono::milliseconds(2000), std::chrono::milliseconds(300)});
    try {
        tools::fetchPageToFile(client, server.url(), folder.file("myip.html"), "f:\\myip.html");
        FAIL() << "a stalled answer must end the fetch";
    } catch (const tools::HttpError& error) {
        EXPECT_TRUE(QByteArray(error.what()).contains("timed out")) << error.what();
    }
}

TEST(AddressPageFetch, AFileThatCannotBeCreatedSendsNoRequest)
{
    // An answer is ready, so the empty request list at the end means that nothing was asked, not
    // that the server had no reply.
    LoopbackHttpServer server({{LoopbackHttpServer::answer("200 OK", "ok")}});
    testing_support::TempFolder folder;
    tools::HttpClient client;
    try {
        // The folder no-drive was not made, so the file cannot be created. The message shows the
        // given name instead of this path.
        tools::fetchPageToFile(client, server.url(), folder.file("no-drive/myip.html"), "f:\\myip.html");
        FAIL() << "the fetch must not go on without its file";
    } catch (const std::runtime_error& error) {
        EXPECT_TRUE(QByteArray(error.what()).startsWith("Cannot create file \"f:\\myip.html\".")) << error.what();
    }
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST(AddressPageUrl, DefaultsToTheServicePageAndFollowsTheSetting)
{
    // A value from the surrounding environment would hide the default, so it goes first.
    qunsetenv("QUENVARD_IP_PAGE_URL");
    EXPECT_EQ(tools::addressPageUrl(), QStringLiteral("http://www.ipecho.example/index.php/ipv6"));
    qputenv("QUENVARD_IP_PAGE_URL", "http://127.0.0.1:8080/x");
    // The setting counts even after an earlier call returned the default, so that first result
    // must not be kept for later calls.
    EXPECT_EQ(tools::addressPageUrl(), QStringLiteral("http://127.0.0.1:8080/x"));
    // Environment variables belong to the whole process and would reach later tests.
    qunsetenv("QUENVARD_IP_PAGE_URL");
    EXPECT_EQ(tools::fetchLogLine("Ipecho.example"), QStringLiteral("Get ipecho.example to f:\\myip.html"));
}

}  // namespace
