// The send operation against real peers: the SMTP sinks of the test script, Python's email and
// zipfile, unzip and xmllint.
#include "MailFiles.h"
#include "MailPeers.h"
#include "MailSettings.h"
#include "MailTexts.h"
#include "MailTransport.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

namespace {

using namespace MailSendTexts;
using Elements = QList<std::pair<QString, QString>>;

QString Utf8(const char* text)
{
    return QString::fromUtf8(text);
}

QString Failure(const char* text)
{
    return Utf8(ErrorPrefix) + Utf8(text);
}

struct Outcome {
    HRESULT hr = S_OK;
    QString resultPath;
    QString response;
};

class MailSendTest : public TempHomeTest {
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        m_savedTmp = qgetenv("TMPDIR");
        tmp = home() + QStringLiteral("tmp/");
        outbox = home() + QStringLiteral("outbox & co/");
        QDir().mkpath(tmp);
        QDir().mkpath(outbox);
        qputenv("TMPDIR", tmp.toUtf8());
    }
    void TearDown() override
    {
        SetUniqueNameStart(nullptr);
        qputenv("TMPDIR", m_savedTmp);
        TempHomeTest::TearDown();
    }

    void Configure(int port, int checkLogin = 0, const QString& login = {}, const QString& password = {})
    {
        CMailSettings s;
        s.smtpServer = QStringLiteral("127.0.0.1");
        s.smtpCheckLogin = checkLogin;
        s.smtpLogin = login;
        s.smtpPassword = password;
        s.Save();
        QSettings(profilePath(), QSettings::IniFormat).setValue(QStringLiteral("Transport/MAILRUNE/SMTPPort"), port);
    }

    QString Describe(const Elements& elements)
    {
        QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<forecastEnvelope>\n");
        for (const auto& [name, text] : elements)
            xml += QStringLiteral("<%1>%2</%1>\n").arg(name, text.toHtmlEscaped());
        WriteFile(outbox + QStringLiteral("send.xml"), (xml + QStringLiteral("</forecastEnvelope>\n")).toUtf8());
        return outbox + QStringLiteral("send.xml");
    }

    // A forecast document of 600 KB, or of as many megabytes as asked, as the data file.
    Elements DataEnvelope(const QString& to, int megabytes = 0)
    {
        dataFile = outbox + QStringLiteral("НСИ_2026.xml");
        QByteArray rows;
        for (int i = 0; rows.size() < (megabytes ? 1024 * 1024 : 600 * 1024); ++i)
            rows += QStringLiteral("<row product=\"%1\" name=\"Продукция %1\" sum=\"%2.45\"/>\n")
                        .arg(i)
                        .arg(i * 7919 % 100003)
                        .toUtf8();
        WriteFile(dataFile,
                  "<?xml version=\"1.0\"?>\n<forecastEnvelope>\n" + rows.repeated(std::max(megabytes, 1))
                      + "</forecastEnvelope>\n");
        return {{"fromName", "Орг-1"}, {"fromEmail", "org1@example.ru"}, {"toName", "Орг-2"},
                {"toEmail", to},       {"nameFile", dataFile},           {"typeData", "НСИ"}};
    }

    // Sends and reads the response through xmllint and libxml2.
    Outcome Send(const QString& description, int stop = -1)
    {
        CMailTransport transport;
        char16_t* result = nullptr;
        Outcome o;
        o.hr = transport.Send(reinterpret_cast<const char16_t*>(description.utf16()), &result, stop);
        if (result) {
            o.resultPath = QString::fromUtf16(result);
            std::free(result);
            o.response = Response(o.resultPath);
        }
        return o;
    }

    static QString Response(const QString& path)
    {
        if (HaveProgram(QStringLiteral("xmllint"))) {
            EXPECT_EQ(RunPeer(QStringLiteral("xmllint"), {QStringLiteral("--noout"), path}).exitCode, 0);
        }
        QString text;
        if (xmlDocPtr doc = xmlReadFile(path.toUtf8().constData(), nullptr, XML_PARSE_NONET)) {
            const xmlNode* root = xmlDocGetRootElement(doc);
            if (xmlStrEqual(root->name, BAD_CAST "mailrune_result") && root->children && root->children->next) {
                xmlChar* content = xmlNodeGetContent(root->children->next); // after the indentation
                text = QString::fromUtf8(reinterpret_cast<const char*>(content));
                xmlFree(content);
            }
            xmlFreeDoc(doc);
        }
        return text;
    }

    // The temporary folder holds the result file and nothing else; it is removed afterwards.
    void ExpectOnlyResult(const Outcome& o)
    {
        const QString name = QFileInfo(o.resultPath).fileName();
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^quillpost[0-9a-f]{1,4}\\.xml$")).match(name).hasMatch())
            << name.toStdString();
        EXPECT_EQ(QDir(tmp).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{name});
        QFile::remove(o.resultPath);
    }

    QString tmp, outbox, dataFile;

private:
    QByteArray m_savedTmp;
};

} // namespace

TEST(MailPaths, NamesOfFilesAndArchives)
{
    const std::pair<const char*, const char*> zips[] = {
        {"/out/f2026.xml", "f2026.zip"}, {"/out/data.rev2.xml", "data.rev2.zip"}, {"/out/data", "data.zip"},
        {"/out.d/data", "data.zip"},     {"НСИ_2026.xml", "НСИ_2026.zip"},        {"/out/data.", "data.zip"},
    };
    for (const auto& [path, zip] : zips)
        EXPECT_EQ(ZipNameOf(path), zip) << path;
    EXPECT_EQ(FileNameOf("c.xml"), "c.xml");
    EXPECT_TRUE(GetHostFolder().ends_with("/") && FolderExists(GetHostFolder()));
}

TEST_F(MailSendTest, BadInputFailsWithItsMessageAndLeavesOnlyTheResult)
{
    const QString broken = outbox + QStringLiteral("broken.xml");
    const QString missing = outbox + QStringLiteral("нет.xml");
    const QString pipe = outbox + QStringLiteral("pipe.xml");
    const QString doctype = outbox + QStringLiteral("doctype.xml");
    WriteFile(broken, "<forecastEnvelope><row></forecastEnvelope>");
    WriteFile(doctype,
              "<!DOCTYPE forecastEnvelope [<!ENTITY a \"Орг-2\">]><forecastEnvelope><toName>&a;</toName>"
              "<toEmail>o@x.ru</toEmail><fromName>Орг-1</fromName><fromEmail>org1@example.ru</fromEmail>"
              "<typeData>НСИ</typeData></forecastEnvelope>");
    ASSERT_EQ(::mkfifo(pipe.toUtf8().constData(), 0600), 0);
    const Elements from = {{"fromName", "Орг-1"}, {"fromEmail", "org1@example.ru"}, {"typeData", "НСИ"}};
    const struct {
        QString description; // empty: made from the elements
        Elements elements;
        QString response;
    } cases[] = {
        {missing, {}, Failure(NoDescription) + missing},
        {broken, {}, Failure(BadDescription)},
        {doctype, {}, Failure(BadDescription)},
        {{}, {{"toName", "Орг-2"}, {"fromName", "Орг-1"}}, Failure(NoTypeData)},
        {{}, from + Elements{{"toName", "Орг-2"}}, Failure(NoToEmail)},
        // TONAME fills the receiver name and the later toEmail wins: only the data file is left to fail.
        {{},
         from + Elements{{"TONAME", "Орг-2"}, {"toEmail", ""}, {"toEmail", "o@x.ru"}, {"nameFile", broken}},
         Failure(BadDataFile)},
        {{}, from + Elements{{"toName", "Орг-2"}, {"toEmail", "o@x.ru"}, {"nameFile", missing}}, Failure(BadDataFile)},
        {{}, from + Elements{{"toName", "Орг-2"}, {"toEmail", "o@x.ru"}, {"nameFile", pipe}}, Failure(BadDataFile)},
        {{}, from + Elements{{"toName", "Орг-2"}, {"toEmail", "o@x.ru"}, {"nameFile", doctype}}, Failure(BadDataFile)},
    };
    for (const auto& c : cases) {
        const Outcome o = Send(c.description.isEmpty() ? Describe(c.elements) : c.description);
        EXPECT_EQ(o.hr, E_FAIL);
        EXPECT_EQ(o.response, c.response);
        ExpectOnlyResult(o);
    }
}

TEST_F(MailSendTest, WithoutSettingsNothingIsWrittenAndTheArchiveIsGone)
{
    char16_t* result = nullptr;
    const QString description = Describe(DataEnvelope(QStringLiteral("org2@example.ru")));
    EXPECT_EQ(CMailTransport().Send(reinterpret_cast<const char16_t*>(description.utf16()), &result, -1), E_FAIL);
    EXPECT_EQ(result, nullptr);
    EXPECT_TRUE(QDir(tmp).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

TEST_F(MailSendTest, DataAndInformationMailsReachTheSinkAsSent)
{
    const auto sink = SmtpSink::FromEnvironment("SMTPTEST_");
    if (!sink)
        GTEST_SKIP() << "no SMTP sink: SMTPTEST_PORT is not set (scripts/test.sh starts one)";
    if (!HavePythonEmail())
        GTEST_SKIP() << "/usr/bin/python3 3.11 or later (email, zipfile) is not installed";
    Configure(sink->port);
    const QString tag = QString::number(::getpid());
    const QString data = QStringLiteral("org2.%1@example.ru").arg(tag);
    const QString a = QStringLiteral("a.%1@example.ru").arg(tag), b = QStringLiteral("b.%1@example.ru").arg(tag);
    const QString kPlain = QStringLiteral("text/plain; windows-1251; 8bit");
    const QString kHtml = QStringLiteral("text/html; windows-1251; 8bit");
    const struct {
        Elements envelope;
        QStringList recipients;
        QString subject;
        QStringList types;
        QString plainStart;
    } cases[] = {
        {DataEnvelope(data),
         {data},
         QStringLiteral("{Auto} АИС ЛИР. Данные:НСИ"),
         {"multipart/mixed", "multipart/alternative", kPlain, kHtml, "application/zip"},
         QStringLiteral("[From:] \"Орг-1\" <org1@example.ru> \n[To:] \"Орг-2\" <%1> \n[Data:] [АИС ЛИР]: \"НСИ\" \n ")
             .arg(data)},
        // Two receivers, no attachment, and a line that starts with a dot.
        {{{"fromName", "Орг-1"},
          {"fromEmail", "org1@example.ru"},
          {"toName", "Орг-2"},
          {"toEmail", a + ", " + b},
          {"typeData", "ИНФОРМАЦИЯ"},
          {"subject", "Сроки"},
          {"message", "Коллеги!\n.xml до 1 марта\nОтдел"}},
         {a, b},
         QStringLiteral("{Auto} АИС ЛИР. Информационное сообщение"),
         {"multipart/alternative", kPlain, kHtml},
         QStringLiteral(
             "[From:] \"Орг-1\" <org1@example.ru> \n[To:] \"Орг-2\" <%1, %2> \n[Data:] [АИС ЛИР]: \"ИНФОРМАЦИЯ\"\n"
             "[InfoSubject:]Сроки\nКоллеги!\n.xml до 1 марта\nОтдел")
             .arg(a, b)},
    };
    for (const auto& c : cases) {
        const Outcome o = Send(Describe(c.envelope));
        EXPECT_EQ(o.hr, S_OK) << o.response.toStdString();
        EXPECT_EQ(o.response, Utf8(Success));
        ExpectOnlyResult(o);

        const QList<QJsonObject> sent = sink->MessagesTo(c.recipients.first());
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent[0]["mail_from"].toString(), QStringLiteral("org1@example.ru"));
        EXPECT_EQ(sent[0]["rcpt_tos"].toVariant().toStringList(), c.recipients);
        const QJsonObject mail = CheckMail(sink->folder + u'/' + sent[0]["file"].toString(), home());
        EXPECT_EQ(UnexpectedDefects(mail), QStringList());
        EXPECT_EQ(mail["bare_line_ends"].toInt(), 0);
        EXPECT_EQ(mail["subject"].toString(), c.subject);
        EXPECT_EQ(mail["types"].toVariant().toStringList(), c.types);
        EXPECT_EQ(PartText(mail, QStringLiteral("text/plain")), c.plainStart);
        EXPECT_EQ(PartText(mail, QStringLiteral("text/html")), c.plainStart);
    }
    // The attachment: the zip's own name, unzip finds no error, its one entry is the data file.
    const QJsonObject zip =
        CheckMail(sink->folder + u'/' + sink->MessagesTo(data)[0]["file"].toString(), home())["parts"][4].toObject();
    EXPECT_EQ(zip["filename"].toString(), QStringLiteral("НСИ_2026.zip"));
    EXPECT_TRUE(zip["bad_entry"].isNull());
    const QString sha = QCryptographicHash::hash(ReadFile(dataFile), QCryptographicHash::Sha256).toHex();
    EXPECT_EQ(zip["entries"].toArray(), (QJsonArray{QJsonObject{{"name", "НСИ_2026.xml"}, {"sha256", sha}}}));
    if (HaveProgram(QStringLiteral("unzip"))) {
        EXPECT_EQ(RunPeer(QStringLiteral("unzip"), {QStringLiteral("-t"), zip["file"].toString()}).exitCode, 0);
    }
}

TEST_F(MailSendTest, SmtpFailuresReportTheStepLogAndTheirCause)
{
    const auto sink = SmtpSink::FromEnvironment("SMTPTEST_AUTH_");
    const auto pop3 = Pop3Server::FromEnvironment();
    const QString failed = Failure(MailFailed) + Utf8(Steps[0]) + Utf8(Steps[1]) + Utf8(Steps[2]);
    const QString sending =
        Utf8(Steps[11]) + Utf8(Steps[12]) + QStringLiteral("Письмо не отправлено через сервер SMTP ");
    enum class Peer { Closed, Sink, Pop3 };
    const struct {
        Peer peer;
        int checkLogin;
        const char* password;
        HRESULT hr;
        QString cause; // after the server and port
    } cases[] = {
        {Peer::Closed, 0, "", E_FAIL, QStringLiteral("сервер отказал в соединении.\n")},
        {Peer::Sink, 1, "pass", S_OK, {}},
        // The refused password goes into no text, nor does any argument of a command.
        {Peer::Sink, 1, "wrong", E_FAIL,
         QStringLiteral(
             "сервер не принял имя пользователя или пароль, ответ сервера: 535 5.7.8 Authentication credentials "
             "invalid.\n")},
        {Peer::Sink, 0, "pass", E_FAIL,
         QStringLiteral(
             "сервер требует проверки подлинности пользователя, ответ сервера: 530 5.7.0 Authentication required.\n")},
        // A POP3 server's greeting is no SMTP reply: named at once, not after the time to greet.
        {Peer::Pop3, 0, "", E_FAIL, QStringLiteral("сервер отвечает не по протоколу SMTP.\n")},
    };
    int n = 0;
    for (const auto& c : cases) {
        if ((c.peer == Peer::Sink && !sink) || (c.peer == Peer::Pop3 && !pop3))
            continue;
        const int port = c.peer == Peer::Sink ? sink->port : c.peer == Peer::Pop3 ? pop3->port : 1;
        Configure(port, c.checkLogin, QStringLiteral("user"), Utf8(c.password));
        const QString to = QStringLiteral("auth.%1.%2@example.ru").arg(::getpid()).arg(++n);
        QElapsedTimer timer;
        timer.start();
        const Outcome o = Send(Describe(DataEnvelope(to)));
        EXPECT_LT(timer.elapsed(), 10000) << "the server's time to greet is 30 s";
        EXPECT_EQ(o.hr, c.hr);
        if (c.hr == S_OK) {
            EXPECT_EQ(o.response, Utf8(Success));
        } else {
            EXPECT_TRUE(o.response.startsWith(failed)) << o.response.toStdString();
            EXPECT_TRUE(o.response.endsWith(sending + QStringLiteral("\"127.0.0.1\", порт %1: ").arg(port) + c.cause))
                << o.response.toStdString();
        }
        ExpectOnlyResult(o); // the archive is gone on failure too
        if (c.peer == Peer::Sink) {
            const QList<QJsonObject> sent = sink->MessagesTo(to);
            ASSERT_EQ(sent.size(), c.hr == S_OK ? 1 : 0);
            EXPECT_TRUE(sent.isEmpty() || sent[0]["login"].toString() == sink->user);
        }
    }
    if (!sink || !pop3)
        GTEST_SKIP() << "no SMTP sink requiring AUTH or no POP3 server: SMTPTEST_AUTH_PORT or POP3TEST_PORT is not set "
                        "(scripts/test.sh starts both)";
}

namespace {

// What this process has read so far, from files and sockets alike.
qint64 BytesRead()
{
    const QByteArray io = ReadFile(QStringLiteral("/proc/self/io"));
    return io.mid(io.indexOf("rchar: ") + 7).split('\n').value(0).toLongLong();
}

// The offset this process reads `path` at; -1 when it has it not open.
qint64 ReadingAt(const QString& path)
{
    const QString target = QFileInfo(path).canonicalFilePath();
    for (const QFileInfo& fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::Files | QDir::System))
        if (fd.symLinkTarget() == target) {
            const QByteArray info = ReadFile(QStringLiteral("/proc/self/fdinfo/") + fd.fileName());
            return info.mid(info.indexOf("pos:") + 4).split('\n').value(0).trimmed().toLongLong();
        }
    return -1;
}

// The size of the archive being written in a folder of the send's own; -1: none yet.
qint64 ArchiveWritten(const QString& tmp)
{
    for (const QFileInfo& folder : QDir(tmp).entryInfoList({QStringLiteral("quillzip.*")}, QDir::Dirs))
        for (const QFileInfo& file : QDir(folder.filePath()).entryInfoList(QDir::Files | QDir::Hidden))
            return file.size();
    return -1;
}

} // namespace

// A stop ends every step at once and leaves nothing behind; the server's time to answer is 30 s,
// far beyond the fuse. A document of 24 MB takes a while to check and to pack: stopped meanwhile,
// the rest of it is never read. Until the mail's end is sent the mail counts as not sent; once it
// is, the server's answer decides, and a stop that cuts it off leaves it unknown; a server that has
// taken the mail and is slow to say goodbye does not undo it.
TEST_F(MailSendTest, AStopEndsEveryStepAtOnceAndTellsWhatTheServerMayHold)
{
    if (!QFile::exists(QStringLiteral("/usr/bin/python3")))
        GTEST_SKIP() << "/usr/bin/python3 is not installed";
    const QString report = home() + QStringLiteral("smtp-report.txt");
    auto reported = [&report](const char* line) {
        return [&report, line] { return ReadFile(report).split('\n').contains(line); };
    };
    const int stop = TransportEventCreate(false);
    ASSERT_GE(stop, 0);
    constexpr int kLarge = 24; // MB
    const QString stopped = Failure(Stopped);
    const QString notSent =
        QStringLiteral("Письмо не отправлено через сервер SMTP \"127.0.0.1\", порт %1: отправка прервана.\n");
    const QString unknown = QStringLiteral(
        "Неизвестно, принял ли письмо сервер SMTP \"127.0.0.1\", порт %1: отправка прервана после передачи письма, до "
        "ответа сервера.\n");
    const struct {
        const char* step;
        const char* scenario;
        int megabytes;
        std::function<bool()> reached; // the stop comes once this holds
        QString response;              // the whole response, or its end after the step log (%1 the port); empty: sent
        QByteArray outcome;
    } cases[] = {
        {"checking",
         "silent",
         kLarge,
         [&] { return ReadingAt(dataFile) >= (1 << 20) && ArchiveWritten(tmp) < 0; },
         stopped,
         {}},
        {"packing", "silent", kLarge, [&] { return ArchiveWritten(tmp) >= (256 << 10); }, stopped, {}},
        {"connecting", "silent", 0, reported("connected"), notSent, {}},
        {"sending", "slowdata", 0, reported("data"), notSent, "cut"},
        {"awaiting the answer to the end", "noanswer", 0, reported("end"), unknown, "cut"},
        {"saying goodbye", "quitsilent", 0, reported("quit"), {}, "complete"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        QFile::remove(report);
        FakeServer server("smtp_fake.py", {QString::fromLatin1(c.scenario), report});
        ASSERT_GT(server.port, 0);
        Configure(server.port);
        const QString description = Describe(DataEnvelope(QStringLiteral("org2@example.ru"), c.megabytes));
        qint64 readBefore = 0;
        QElapsedTimer sinceStop;
        std::thread stopper([&] {
            for (int i = 0; i < 20000 && !c.reached(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            readBefore = BytesRead();
            sinceStop.start();
            TransportEventSet(stop);
        });
        const Outcome o = Send(description, stop);
        const qint64 readAfter = BytesRead();
        stopper.join();
        RecordProperty(std::string(c.step) + " ms", int(sinceStop.elapsed()));
        EXPECT_LT(sinceStop.elapsed(), 10000) << "a fuse: a stop takes at most a second";
        if (c.megabytes) {
            RecordProperty(std::string(c.step) + " KiB read after the stop", int((readAfter - readBefore) >> 10));
            EXPECT_LT(readAfter - readBefore, (qint64(c.megabytes) << 20) / 4) << "the step went on after the stop";
        }
        EXPECT_EQ(o.hr, c.response.isEmpty() ? S_OK : E_FAIL);
        if (c.response.isEmpty()) {
            EXPECT_EQ(o.response, Utf8(Success));
        } else if (c.response == stopped) {
            EXPECT_EQ(o.response, stopped);
        } else {
            EXPECT_TRUE(o.response.startsWith(Failure(MailFailed))) << o.response.toStdString();
            EXPECT_TRUE(o.response.endsWith(c.response.arg(server.port))) << o.response.toStdString();
        }
        ExpectOnlyResult(o);
        for (int i = 0; i < 200 && !c.outcome.isEmpty() && !ReadFile(report).endsWith(c.outcome + '\n'); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_TRUE(c.outcome.isEmpty() || ReadFile(report).endsWith(c.outcome + '\n'))
            << ReadFile(report).toStdString();
        uint64_t value = 0;
        EXPECT_EQ(::read(stop, &value, sizeof value), ssize_t(sizeof value));
    }

    TransportEventSet(stop);
    const Outcome early = Send(Describe(DataEnvelope(QStringLiteral("org2@example.ru"))), stop);
    EXPECT_EQ(early.hr, E_FAIL);
    EXPECT_EQ(early.response, stopped);
    ExpectOnlyResult(early);
    TransportEventClose(stop);
}

TEST_F(MailSendTest, ResultNamesSkipTakenOnesAndGiveUpWhenAllAreTaken)
{
    SetUniqueNameStart([] { return 0x1a2bu; });
    WriteFile(tmp + QStringLiteral("quillpost1a2b.xml"), "kept");
    char16_t* result = nullptr;
    CMailTransport::WriteResult("a & b <c>\r\n", &result);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(QString::fromUtf16(result), tmp + QStringLiteral("quillpost1a2c.xml"));
    EXPECT_EQ(Response(QString::fromUtf16(result)), QStringLiteral("Ошибка: a & b <c>\r\n"));
    std::free(result);
    EXPECT_EQ(ReadFile(tmp + QStringLiteral("quillpost1a2b.xml")), "kept");

    for (unsigned n = 0; n < 0xFFFF; ++n)
        WriteFile(tmp + QStringLiteral("quillpost%1.xml").arg(n, 0, 16), {});
    const double start = ThreadSeconds();
    CMailTransport::WriteResult({}, &result);
    EXPECT_EQ(result, nullptr);
    RecordProperty("every name taken ms", int((ThreadSeconds() - start) * 1000));
    if (kCostJudged) {
        EXPECT_LT(ThreadSeconds() - start, 1.0) << "a fuse on this thread's time";
    }
    EXPECT_EQ(QDir(tmp).count(), 0xFFFFu + 2); // with "." and ".."
    SkipWhereCostIsNotJudged();
}
