// The command-line fake HTTP device as a child process: its script, answers and transcript.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QHostAddress>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>

namespace {

// Owns one run of the peer: started on construction, killed on destruction, so a test that stops
// at a failed assertion leaves no child behind.
class cFakePeerProcess {
public:
  explicit cFakePeerProcess(const QStringList& args) {
    mProcess.start(ZMX_FAKE_PEER, args);
    // The result is not checked here: a peer that did not start shows up as an empty first
    // ReadLine, which fails the LISTEN assertion.
    mProcess.waitForStarted(10000);
  }
  ~cFakePeerProcess() {
    mProcess.kill();
    mProcess.waitForFinished(10000);
  }
  // The next line of standard output, or empty after timeoutMs.
  QByteArray ReadLine(int timeoutMs = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!mProcess.canReadLine()) {
      // A false wait means either that 200 ms passed without output or that the child ended. Only
      // the end of the child or the overall timeout gives up; a quiet but running peer is waited
      // for again.
      if (timer.elapsed() > timeoutMs || !mProcess.waitForReadyRead(200)) {
        if (timer.elapsed() > timeoutMs || mProcess.state() == QProcess::NotRunning) return QByteArray();
      }
    }
    return mProcess.readLine().trimmed();
  }
  QProcess mProcess;
};

// One request on an open connection; the whole answer as received.
QByteArray Exchange(QTcpSocket& socket, const QByteArray& request) {
  socket.write(request);
  socket.flush();
  QByteArray answer;
  QElapsedTimer timer;
  timer.start();
  // After ten seconds whatever has arrived is returned, so a missing or cut answer fails in the
  // caller's expectations.
  while (timer.elapsed() < 10000) {
    if (socket.waitForReadyRead(200)) answer += socket.readAll();
    const int headerEnd = answer.indexOf("\r\n\r\n");
    if (headerEnd < 0) continue;
    const int lengthAt = answer.indexOf("Content-Length: ");
    // 16 is the length of "Content-Length: ", so the slice runs from the first digit to the line's
    // end. With a length of 2, reading stops once the headers, the 4 bytes of the blank line's
    // separator and the 2 body bytes are in.
    const int length = answer.mid(lengthAt + 16, answer.indexOf("\r\n", lengthAt) - lengthAt - 16).toInt();
    if (answer.size() >= headerEnd + 4 + length) break;
  }
  return answer;
}

// Scripts live in a temporary folder that goes with the fixture, so a peer must have read its
// script before the test ends.
class cFakePeerTest : public ::testing::Test {
protected:
  QString Script(const QByteArray& content) {
    // The counter gives each script its own file (script1.json, script2.json), because one test
    // may need several at once.
    const QString path = mFolder.filePath(QString("script%1.json").arg(++mScripts));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(content);
    return path;
  }
  QTemporaryDir mFolder;
  int mScripts = 0;
};

TEST_F(cFakePeerTest, AnswersByScriptAndWritesOneTranscriptLinePerRequest) {
  cFakePeerProcess peer({"http", "--script", Script(R"([
    {"verb":"GET","path":"/power","status":200,"body":"ON","headers":{"X-Unit":"7"}},
    {"verb":"PUT","path":"/power","status":204}
  ])")});
  const QByteArray listen = peer.ReadLine();
  ASSERT_TRUE(listen.startsWith("LISTEN ")) << listen.constData();
  // The number follows the seven characters of "LISTEN ". Text that is no number converts to 0,
  // which the next assertion refuses.
  const quint16 port = quint16(listen.mid(7).toUInt());
  ASSERT_NE(port, 0);

  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, port);
  ASSERT_TRUE(socket.waitForConnected(10000));
  const QByteArray get = Exchange(socket, "GET /power HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Key: abc\r\n\r\n");
  EXPECT_TRUE(get.startsWith("HTTP/1.1 200 ")) << get.constData();
  EXPECT_TRUE(get.contains("\r\nX-Unit: 7\r\n"));
  EXPECT_TRUE(get.endsWith("\r\n\r\nON"));
  // Same connection: a body, then a request no answer names.
  const QByteArray put = Exchange(socket, "PUT /power HTTP/1.1\r\nContent-Length: 3\r\n\r\noff");
  EXPECT_TRUE(put.startsWith("HTTP/1.1 204 ")) << put.constData();
  // A request without a scripted answer gets 404 but still writes a transcript line, read further
  // down.
  const QByteArray other = Exchange(socket, "GET /nothing HTTP/1.1\r\n\r\n");
  EXPECT_TRUE(other.startsWith("HTTP/1.1 404 ")) << other.constData();

  // Transcript lines are read in the order of the requests. All three must be taken here, or the
  // later check of the second connection would read an old line.
  const QJsonObject first = QJsonDocument::fromJson(peer.ReadLine()).object();
  EXPECT_EQ(first.value("verb").toString(), "GET");
  EXPECT_EQ(first.value("path").toString(), "/power");
  // The header was sent as X-Key; the transcript holds names in lower case.
  EXPECT_EQ(first.value("headers").toObject().value("x-key").toString(), "abc");
  EXPECT_EQ(first.value("connection").toInt(), 1);
  const QJsonObject second = QJsonDocument::fromJson(peer.ReadLine()).object();
  EXPECT_EQ(second.value("verb").toString(), "PUT");
  EXPECT_EQ(second.value("body").toString(), "off");
  EXPECT_EQ(second.value("connection").toInt(), 1);
  EXPECT_EQ(QJsonDocument::fromJson(peer.ReadLine()).object().value("path").toString(), "/nothing");

  // A second connection gets the next number.
  QTcpSocket again;
  again.connectToHost(QHostAddress::LocalHost, port);
  ASSERT_TRUE(again.waitForConnected(10000));
  Exchange(again, "GET /power HTTP/1.1\r\n\r\n");
  EXPECT_EQ(QJsonDocument::fromJson(peer.ReadLine()).object().value("connection").toInt(), 2);
}

TEST_F(cFakePeerTest, RawTcpDeviceGreetsAnswersByTableAndCloses) {
  // In the raw string \r stays a backslash and an r; it becomes a carriage return when the JSON is
  // parsed.
  cFakePeerProcess peer({"tcp", "--script", Script(R"({"greeting":"HELLO\r","entries":[
    {"request":"PWR?\r","answer":"PWR=1\r"},
    {"requestHex":"02 51 03","answerHex":"06","close":true}]})")});
  const QByteArray listen = peer.ReadLine();
  ASSERT_TRUE(listen.startsWith("LISTEN ")) << listen.constData();
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, quint16(listen.mid(7).toUInt()));
  ASSERT_TRUE(socket.waitForConnected(10000));
  // Returns the first bytes to arrive, waiting at most 50 times 200 ms, and does not check that an
  // answer is complete; the expected answers are a few bytes long.
  auto readSome = [&]() {
    QByteArray got;
    for (int i = 0; i < 50 && got.isEmpty(); ++i)
      if (socket.waitForReadyRead(200)) got = socket.readAll();
    return got;
  };
  EXPECT_EQ(readSome(), "HELLO\r");
  socket.write("PWR?\r");
  EXPECT_EQ(readSome(), "PWR=1\r");
  socket.write(QByteArray::fromHex("025103"));
  EXPECT_EQ(readSome(), QByteArray::fromHex("06"));
  // The peer may have closed while the answer was being read, and waitForDisconnected returns
  // false on a socket that is already unconnected.
  if (socket.state() != QAbstractSocket::UnconnectedState) {
    EXPECT_TRUE(socket.waitForDisconnected(10000));
  }
  const QJsonObject first = QJsonDocument::fromJson(peer.ReadLine()).object();
  EXPECT_EQ(first.value("text").toString(), "PWR?\r");
  EXPECT_EQ(first.value("connection").toInt(), 1);
  EXPECT_EQ(QJsonDocument::fromJson(peer.ReadLine()).object().value("hex").toString(), "025103");
}

// A mail server run: scripted replies, and one transcript line per message.
TEST_F(cFakePeerTest, SmtpAnswersByScriptAndWritesOneLinePerMessage) {
  // Only the reply to the end of the message is scripted; the other steps are expected to get the
  // peer's own replies.
  cFakePeerProcess peer({"smtp", "--script", Script(R"({"END":{"line":"250 2.0.0 queued as 7"}})")});
  const QByteArray listen = peer.ReadLine();
  ASSERT_TRUE(listen.startsWith("LISTEN ")) << listen.constData();
  QTcpSocket socket;
  socket.connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), quint16(listen.mid(7).toUInt()));
  ASSERT_TRUE(socket.waitForConnected(10000));
  auto reply = [&](const QByteArray& command) {
    // An empty command sends nothing and just reads, which is how the greeting is fetched.
    if (!command.isEmpty()) socket.write(command + "\r\n");
    QByteArray text;
    QElapsedTimer timer;
    timer.start();
    // The last line of a reply has a blank after its code.
    while (timer.elapsed() < 10000) {
      // Searching from size - 3 skips the final line break and finds the one before it. In
      // "250-a\r\n250 b\r\n" (14 bytes) the search starts at 11 and finds 5, so the last line
      // begins at 7 and its blank ends the reply.
      const int end = text.lastIndexOf("\r\n", text.size() - 3);
      const QByteArray last = text.mid(end < 0 ? 0 : end + 2);
      if (text.endsWith("\r\n") && last.size() > 3 && last[3] == ' ') break;
      if (socket.waitForReadyRead(200)) text += socket.readAll();
    }
    return text;
  };
  EXPECT_TRUE(reply("").startsWith("220"));
  EXPECT_TRUE(reply("EHLO test").contains("250 AUTH PLAIN LOGIN"));
  EXPECT_TRUE(reply("MAIL FROM:<a@example.org>").startsWith("250"));
  EXPECT_TRUE(reply("RCPT TO:<b@example.org>").startsWith("250"));
  EXPECT_TRUE(reply("DATA").startsWith("354"));
  // The lambda adds the line break after the lone dot, which ends the message. A text line
  // starting with a dot is sent with a second one, so "..dotted" must be recorded as ".dotted".
  EXPECT_EQ(reply("Subject: hello\r\n\r\n..dotted\r\n."), QByteArray("250 2.0.0 queued as 7\r\n"));
  const QJsonObject line = QJsonDocument::fromJson(peer.ReadLine()).object();
  EXPECT_EQ(line.value("from").toString(), "a@example.org");
  EXPECT_EQ(line.value("to").toArray().at(0).toString(), "b@example.org");
  EXPECT_EQ(line.value("subject").toString(), "hello");
  EXPECT_EQ(line.value("body").toString(), ".dotted");
}

TEST_F(cFakePeerTest, UnusableArgumentsAndScriptsEndTheProgramWithAReason) {
  // The Script calls run while this table is built, so every script file exists before the first
  // program starts.
  const struct {
    const char* mName;
    QStringList mArgs;
  } rows[] = {
      {"no mode", {}},
      {"unknown mode", {"ftp"}},
      {"no script", {"http"}},
      {"missing script file", {"http", "--script", mFolder.filePath("absent.json")}},
      {"script not an array", {"http", "--script", Script(R"({"verb":"GET"})")}},
      {"answer without path", {"http", "--script", Script(R"([{"verb":"GET"}])")}},
      {"unreadable certificate", {"http", "--script", Script("[]"), "--tls", "a.pem,b.pem"}},
      {"tcp script not an object", {"tcp", "--script", Script("[]")}},
      {"tcp entry without request", {"tcp", "--script", Script(R"({"entries":[{"answer":"x"}]})")}},
      {"tcp unknown PJLink mode", {"tcp", "--script", Script(R"({"pjlink":"level3"})")}},
      {"smtp script not an object", {"smtp", "--script", Script("[]")}},
      {"smtp step without reply", {"smtp", "--script", Script(R"({"AUTH":{}})")}},
      {"smtp STARTTLS without certificate", {"smtp", "--script", Script("{}"), "--starttls"}},
  };
  for (const auto& row : rows) {
    QProcess process;
    process.start(ZMX_FAKE_PEER, row.mArgs);
    // The program must end by itself: one that accepted its arguments and kept serving would run
    // into this timeout.
    ASSERT_TRUE(process.waitForFinished(10000)) << row.mName;
    EXPECT_EQ(process.exitCode(), 2) << row.mName;
    EXPECT_TRUE(process.readAllStandardError().startsWith("fake-peer: ")) << row.mName;
    // Nothing may reach standard output, so a caller waiting for the LISTEN line cannot take a
    // refused start for a running peer.
    EXPECT_TRUE(process.readAllStandardOutput().isEmpty()) << row.mName;
  }
}

}  // namespace
