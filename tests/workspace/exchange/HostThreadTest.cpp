// The transport host thread with the scripted plug-in through the real registry, and the old-to-new
// id maps, on both dialects.
#include "AppMessage.h"
#include "DbTest.h"
#include "ExchangeDocuments.h"
#include "ExchangeTestSupport.h"
#include "ForecastFile.h"
#include "ForecastImport.h"
#include "MailFiles.h"
#include "MailPeers.h"
#include "MailSender.h"
#include "MailSettings.h"
#include "OldIdMap.h"
#include "Settings.h"
#include "TransportHost.h"
#include "TransportRegistry.h"
#include "TransportSend.h"
#include "WorkspaceRefresh.h"
#include "tables/ImportEventTypes.h"
#include "tables/ReceiverMap.h"
#include "tables/Receivers.h"

#include "ExchangeTexts.h"
#include "ModalHook.h"
#include "ReceiptPermission.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QWidget>

#include <csignal>
#include <memory>

namespace {

// The main window as far as the host asks for it.
class ShownWindow : public QWidget, public IWorkspaceRefresh {
public:
    void FillForecastCombo() override { }
    void SelectForecast(int) override { }
    void ReloadForecastReceiver() override { }
    void ResetConsolidatedSelection() override { }
    void NotifyChildren(int) override { }
    void NotifyForecastFrame(int) override { }
    void NotifyEventJournal(int) override { }
    void UpdateTitle() override { }
};

// Reference data of forecast 5 from the organisation 3 (imported above under 77) for 4.
// The mail plug-in's settings: the mailbox of `user` (password "secret") on the loopback server,
// polled every second.
void ReceiveEverySecond(const QString& user)
{
    CMailSettings mail;
    mail.pop3Server = QStringLiteral("127.0.0.1");
    mail.pop3Login = user;
    mail.pop3Password = QStringLiteral("secret");
    mail.enableReceive = 1;
    mail.receiveTime = QStringLiteral("1");
    mail.Save();
}

XmlDocPtr NsiDocument()
{
    CReceiverList parties(2);
    parties[0].name = QStringLiteral("Управление А");
    parties[0].importedId = 77;
    parties[1].name = QStringLiteral("Отдел Б");
    parties[1].importedId = 4;
    const CForecastList forecasts = {{5, QStringLiteral("Прогноз"), 2013, -20, QString(), 1}};
    CNsiDocument nsi;
    nsi.forecastId = 5;
    nsi.from = 3;
    nsi.to = 4;
    nsi.receivers = &parties;
    nsi.forecasts = &forecasts;
    CProductList products(1);
    products[0].id = 1;
    products[0].prognoz = 5;
    products[0].parent = 0;
    products[0].name = QStringLiteral("Продукция");
    products[0].isgroup = 1;
    nsi.products = &products;
    return BuildNsiDocument(nsi);
}

class HostThreadTest : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        if (IsSkipped())
            return;
        CopySchemas(home());
        QDir().mkpath(home() + QStringLiteral("transport"));
        QDir().mkpath(home() + QStringLiteral("Import"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(LIR_TEST_PLUGIN_DIR "/FakeTransport.so"),
                                home() + QStringLiteral("transport/FakeTransport.so")));
        SetEnv("LIR_FAKE_RECEIVE", (home() + QStringLiteral("receive.txt")).toUtf8());
        SetEnv("LIR_FAKE_ACKLOG", (home() + QStringLiteral("acks.txt")).toUtf8());
        SetJournal(true);
        SeedImportEventTypes();
        Exec("insert into tfctprognoz (id, name, year, status, owner, ownername) values (5, 'Прогноз', 2013, 1, -20, "
             "'')");
        session.currentForecastId = 5;
        window.show();
        SetAppMainWindow(&window);
        SetWorkspaceRefresh(&window);
    }
    void TearDown() override
    {
        EXPECT_TRUE(StopTransportHost());
        SetWorkspaceRefresh(nullptr);
        SetAppMainWindow(nullptr);
        Settings().Transport = QStringLiteral("File");
        DbTest::TearDown();
    }
    void Start(const QString& transport, const QStringList& script)
    {
        WriteFile(home() + QStringLiteral("receive.txt"), script.join(u'\n').toUtf8());
        Settings().Transport = transport;
        registry.Load();
        InstallTransportHost(session, &ImportForecastFile);
        StartTransportThread(registry.transports(), home() + QStringLiteral("Import"));
    }
    QStringList Acks()
    {
        return QString::fromUtf8(ReadFile(home() + QStringLiteral("acks.txt"))).split(u'\n', Qt::SkipEmptyParts);
    }
    QStringList HostLines()
    {
        QStringList lines;
        CSqlQuery q(QStringLiteral("select Text from tFctOpJournal where Type = 1 order by id"));
        EXPECT_TRUE(q.exec());
        while (q.next())
            lines << q.text("Text");
        return lines;
    }
    QString Save(const QString& name, XmlDocPtr doc)
    {
        const QString path = home() + QStringLiteral("Import/") + name;
        EXPECT_TRUE(SaveExchangeDocument(doc.get(), path));
        return path;
    }

    // A forecast of another year, apart from the reference data, exported for this organisation (10)
    // by the one below it (11) into `folder`; its path.
    QString ForecastFromBelow(const QString& folder)
    {
        Exec("insert into tfctprognoz (id, name, year, status, owner, ownername) values (3, 'Прошлый', 2012, 1, -20, "
             "'')");
        CReceiverRecord upper{10, 0, QStringLiteral("Управление"), QString(), 0, 0};
        CReceiverRecord lower{11, 10, QStringLiteral("Отдел"), QString(), 0, 0};
        for (CReceiverRecord* r : {&upper, &lower})
            EXPECT_TRUE(SaveReceiver(*r) && MapReceiverToForecast(r->id, 3, 0));
        for (int product : {40, 41})
            Exec("insert into tclsproduct (id, prognoz, parent, name, position, type, isgroup) values (?, 3, 0, "
                 "'Товар', 0, 1, 0)",
                 {product});
        const QString path = folder + QStringLiteral("Прогноз_Отдел.xml");
        EXPECT_TRUE(WriteForecastDocument({10, 11, QString(), 0}, SampleTotals(), path));
        return path;
    }

    CSessionState session;
    CTransportRegistry registry;
    ShownWindow window;
};

TEST_P(HostThreadTest, FileTransportStartsNoReceiveThread)
{
    Start(QStringLiteral("File"), {QStringLiteral("8 never")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return HostLines().size() >= 3; }, 60000));
    QTest::qWait(200);
    EXPECT_EQ(HostLines(),
              (QStringList{"Dll пропущена (всего пропущено 1)", "Найдена dll, Прием включен",
                           "Просмотр и запуск модулей завершен."}));
    EXPECT_TRUE(Acks().isEmpty());
}

TEST_P(HostThreadTest, EveryCodeIsServedAndAnswered)
{
    // Reference data naming this organisation (4) below its sender (3), then comments from it.
    const QString nsiPath = Save(QStringLiteral("nsi.xml"), NsiDocument());
    CForecastDataRecord row;
    row.product = 1;
    row.comment = QStringLiteral("Проверить");
    const QString commentPath = Save(QStringLiteral("comment.xml"), BuildCommentDocument({3, 5, 4, QString()}, {row}));
    const QString forecastPath = ForecastFromBelow(home() + QStringLiteral("Import/"));

    answers = {IDOK, IDYES, IDOK, IDYES, IDOK, IDYES, IDOK, IDOK};
    Start(QStringLiteral("FAKE"),
          {"8 Журнал модуля", "1 [InfoSubject:] Тема\\r\\n[x]\\r\\nТекст\\r\\n", "2 " + forecastPath, "3 " + nsiPath,
           "2 " + commentPath, "2 " + commentPath + ".missing", "4 op|msg", "4null op", "5", "9"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return Acks().size() >= 10; }, 60000)) << Acks().join(' ').toStdString();
    EXPECT_EQ(Acks(), QString("6 6 6 6 6 6 7 7 6 6").split(' '));
    EXPECT_EQ(Scalar("select count(*) from tfctprognozdata where prognoz = 3 and receiver = 11").toInt(), 2);
    EXPECT_TRUE(HostLines().contains("Получена информация от транспортного модуля:\r\nЖурнал модуля"));
    EXPECT_EQ(Scalar("select subject || '|' || text from tFctMailing").toString(), " Тема|Текст");
    EXPECT_EQ(Scalar("select MailingDate from tFctMailing").toDateTime().time(), QTime(0, 0));
    EXPECT_EQ(Scalar("select comment from tfcttotalprognoz where prognoz = 5 and product = 1").toString(), "Проверить");
    QStringList texts;
    for (const RecordedMessage& m : messages)
        texts << m.text;
    EXPECT_EQ(texts.filter("Error!!!!").join('|'), "Error!!!!. Операция op, Сообщение msg");
    EXPECT_EQ(texts.count("Получено информационное сообщение"), 1);
    EXPECT_EQ(texts.count("НСИ успешно загружен!"), 1) << texts.join('|').toStdString();
    EXPECT_EQ(texts.count(ForecastImportTexts::kLoaded.arg(forecastPath)), 1) << texts.join('|').toStdString();
}

TEST_P(HostThreadTest, AnItemIsTakenOnlyOnceDecidedAndADeclinedOneIsJournalled)
{
    // "Нет" declines the reference data (the plug-in deletes the mail, and the journal says why); a box
    // closed without an answer, as when the program ends, decides nothing and the plug-in keeps the mail.
    const QString nsiPath = Save(QStringLiteral("nsi.xml"), NsiDocument());
    answers = {IDNO, 0, 0, IDYES, IDOK};
    Start(QStringLiteral("FAKE"), {"3 " + nsiPath, "3 " + nsiPath, "1 [InfoSubject:]Тема\\r\\nТекст", "3 " + nsiPath});
    ASSERT_TRUE(QTest::qWaitFor([&] { return Acks().size() >= 4; }, 60000)) << Acks().join(' ').toStdString();
    EXPECT_EQ(Acks(), QString("6 9 9 6").split(' '));
    EXPECT_EQ(HostLines().count(HostTexts::kDeclined.arg(nsiPath)), 1) << HostLines().join('\n').toStdString();
    EXPECT_EQ(Scalar("select count(*) from tFctMailing").toInt(), 0);
    EXPECT_EQ(Scalar("select count(*) from tfctimportstatus where event = 1 and comment = 'НСИ'").toInt(), 1);
}

// Nothing a sender sends comes back at every poll: a document refused for a cause that will not pass is
// answered as taken (the mail goes, the file stays, the journal says why), one whose store failed for a
// cause that may pass is put off (10), and an information message longer than its columns is stored cut
// and marked, kept whole in a file of the import folder that the stored text names.
TEST_P(HostThreadTest, NoItemComesBackAtEveryPoll)
{
    const QString unknown = ForecastFromBelow(home() + QStringLiteral("Import/"));
    CTotalForecastList rows = SampleTotals();
    rows[1].product = 999;
    ASSERT_TRUE(WriteForecastDocument({10, 11, QString(), 0}, rows, unknown));
    const QString failing = home() + QStringLiteral("Import/second.xml");
    ASSERT_TRUE(WriteForecastDocument({10, 11, QString(), 0}, SampleTotals(), failing));
    if (isPg()) {
        ExecAsAdmin("create function refuse() returns trigger language plpgsql as $$ begin raise exception 'занято'; "
                    "end $$");
        ExecAsAdmin("create trigger refuse before insert on tfctimportstatus for each row execute function refuse()");
    } else {
        Exec("create trigger refuse before insert on tfctimportstatus begin select raise(abort, 'занято'); end");
    }
    const QString subject(300, u'т'), text(9000, u'х');
    answers = {IDOK, IDOK, IDYES, IDOK};
    Start(QStringLiteral("FAKE"), {"1 [InfoSubject:]" + subject + "\\r\\n" + text, "2 " + unknown, "2 " + failing});
    ASSERT_TRUE(QTest::qWaitFor([&] { return Acks().size() >= 3; }, 60000)) << Acks().join(' ').toStdString();
    EXPECT_EQ(Acks(), QString("6 6 10").split(' '));

    const QString kept = home() + QStringLiteral("Import/") + HostTexts::kInfoFileName;
    EXPECT_EQ(QString::fromUtf8(ReadFile(kept)), "[InfoSubject:]" + subject + "\r\n" + text);
    EXPECT_EQ(Scalar("select subject from tFctMailing").toString(), subject.left(254) + HostTexts::kCutSubjectMark);
    const QString stored = Scalar("select text from tFctMailing").toString();
    EXPECT_EQ(stored.size(), 8000);
    EXPECT_TRUE(stored.endsWith(HostTexts::kCutTextMark.arg(kept))) << stored.right(200).toStdString();

    const QString refusal = ForecastImportTexts::kUnknownProducts.arg(QStringLiteral("999"));
    EXPECT_EQ(HostLines().count(HostTexts::kRefused.arg(unknown, refusal).left(254)), 1)
        << HostLines().join('\n').toStdString();
    EXPECT_TRUE(QFile::exists(unknown));
    QStringList texts;
    for (const RecordedMessage& m : messages)
        texts << m.text;
    EXPECT_EQ(texts.count(refusal), 1) << texts.join('|').toStdString();
    EXPECT_EQ(texts.filter(HostTexts::kInfoReceived).size(), 1);
    EXPECT_EQ(Scalar("select count(*) from tfctprognozdata").toInt(), 0);
}

// The program ends only once no thread of its own is left inside a plug-in: the stop ends a receive
// loop that would otherwise go on for ever, also one waiting for an answer the host will not give.
TEST_P(HostThreadTest, TheStopEndsThePluginsReceiveLoop)
{
    Start(QStringLiteral("FAKE"), {QStringLiteral("every 20 tick")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return Acks().size() >= 3; }, 60000));
    EXPECT_TRUE(StopTransportHost(30000)); // a fuse
    const qsizetype answered = Acks().size();
    QTest::qWait(200);
    EXPECT_EQ(Acks().size(), answered);
}

// An item that waits for the window at the stop is answered as undecided: the plug-in need not wait
// to know that it keeps the mail.
TEST_P(HostThreadTest, AnItemWaitingAtTheStopIsAnsweredKept)
{
    window.hide();
    Start(QStringLiteral("FAKE"), {QStringLiteral("1 [InfoSubject:]Тема\\r\\nТекст")});
    QTest::qWait(300);
    EXPECT_TRUE(StopTransportHost(30000)); // a fuse
    EXPECT_EQ(Acks(), QStringList{"9"});
    EXPECT_EQ(Scalar("select count(*) from tFctMailing").toInt(), 0);
}

TEST_P(HostThreadTest, ALongPluginLogTakesSeveralRowsAndLosesNothing)
{
    // Lines as the mail plug-in writes them, and one longer than a row whose characters take two
    // code units each.
    QString log;
    for (int i = 0; i < 12; ++i)
        log += QStringLiteral("\t09/12/2026 13:08:18.%1 SMTP Получено сообщениею Тема {Auto} АИС ЛИР. Данные:%2\r\n")
                   .arg(i, 3, 10, QChar(u'0'))
                   .arg(i);
    log += QStringLiteral("\tТема ") + QString(300, u'x').replace(u'x', QStringLiteral("\U0001F600")) + "\r\n";
    log += QStringLiteral("\tЦикл приема сообщений завершен\r\n");
    QString script = log;
    script.replace(u'\r', QStringLiteral("\\r")).replace(u'\n', QStringLiteral("\\n"));
    Start(QStringLiteral("FAKE"), {"8 " + script});
    ASSERT_TRUE(QTest::qWaitFor([&] { return Acks().size() >= 1; }, 60000));

    const QString heading = HostTexts::kLog.arg(QString());
    QString joined;
    int rows = 0;
    for (const QString& row : HostLines()) {
        if (!row.startsWith(heading))
            continue;
        ++rows;
        EXPECT_LE(row.size(), 255) << row.toStdString();
        const QString body = row.mid(heading.size());
        EXPECT_FALSE(body.front().isLowSurrogate()) << rows;
        // A row ends with a whole line unless the line does not fit in one.
        if (!body.contains(QStringLiteral("\U0001F600"))) {
            EXPECT_TRUE(body.endsWith("\r\n")) << body.toStdString();
        }
        joined += body;
    }
    EXPECT_EQ(joined, log);
    EXPECT_GE(rows, 8);
}

TEST_P(HostThreadTest, ReferenceDataArriveByMailThroughDovecot)
{
    const auto sink = SmtpSink::FromEnvironment("SMTPTEST_");
    const auto server = Pop3Server::FromEnvironment();
    if (!sink || !server)
        GTEST_SKIP() << "no SMTP sink or POP3 server: scripts/test.sh starts both";
    const QString user = QStringLiteral("road%1%2").arg(::getpid()).arg(isPg() ? "pg" : "lite");
    const QString maildir = server->AddUser(user, QStringLiteral("secret"));
    ReceiveEverySecond(user);
    QSettings profile(profilePath(), QSettings::IniFormat);
    profile.setValue(QStringLiteral("Transport/MAILRUNE/SMTPServer"), QStringLiteral("127.0.0.1"));
    profile.setValue(QStringLiteral("Transport/MAILRUNE/SMTPPort"), sink->port);
    profile.sync();
    SetEnv("LIR_POP3_PORT", QByteArray::number(server->port));
    ASSERT_TRUE(QFile::copy(QStringLiteral(MAILRUNE_MODULE_PATH), home() + QStringLiteral("transport/mailrune.so")));
    registry.Load();
    const auto mailer = std::find_if(registry.transports().begin(), registry.transports().end(),
                                     [](const CTransportEntry& e) { return e.code == "SMTP"; });
    ASSERT_NE(mailer, registry.transports().end());

    // The upper organisation sends its reference data, the lower one below this its forecast, both
    // through the real plug-in; the sink's mail lands in dovecot.
    const QString out = home() + QStringLiteral("out/");
    QDir().mkpath(out);
    const QString nsi = out + QStringLiteral("НСИ_Отдел_Б.xml");
    ASSERT_TRUE(SaveExchangeDocument(NsiDocument().get(), nsi));
    const QString to = user + QStringLiteral("@example.ru");
    const struct {
        QString data;
        QString type;
    } mails[] = {{nsi, ExchangeDataType::kNsi}, {ForecastFromBelow(out), ExchangeDataType::kForecast}};
    for (const auto& mail : mails) {
        const QString envelope = mail.data + QStringLiteral(".envelope.xml");
        ASSERT_TRUE(SaveExchangeDocument(
            BuildSendEnvelope({"Отдел Б", to, "Управление А", "a@example.ru", mail.data, mail.type}).get(), envelope));
        EXPECT_EQ(SendFileThroughTransport(mailer->transport, envelope), QString()) << mail.type.toStdString();
    }
    const QList<QJsonObject> sent = sink->MessagesTo(to);
    ASSERT_EQ(sent.size(), 2);
    for (const QJsonObject& m : sent)
        DeliverToMaildir(maildir, ReadFile(sink->folder + u'/' + m["file"].toString()));

    // This organisation's host thread takes both from the mailbox and imports them.
    answers = {IDYES, IDOK, IDYES, IDOK};
    Settings().Transport = QStringLiteral("SMTP");
    InstallTransportHost(session, &ImportForecastFile);
    StartTransportThread(registry.transports(), home() + QStringLiteral("Import"));
    const auto loaded = [&] {
        return std::count_if(messages.begin(), messages.end(),
                             [](const RecordedMessage& m) { return m.text.endsWith("успешно загружен!"); })
            == 2;
    };
    ASSERT_TRUE(QTest::qWaitFor(loaded, 60000)) << HostLines().join('\n').toStdString();
    EXPECT_EQ(Scalar("select count(*) from tclsreceiver where importedId <> 0").toInt(), 2);
    EXPECT_EQ(Scalar("select count(*) from tfctprognozdata where prognoz = 3 and receiver = 11").toInt(), 2);
    EXPECT_EQ(Scalar("select count(*) from tfctimportstatus where event = 1 and comment = 'Прогноз' and receiver = 11")
                  .toInt(),
              1);
    EXPECT_EQ(Scalar("select count(*) from tfctimportstatus where event = 1").toInt(), 2);
    // The plug-in's whole log reaches the journal, the lines on each mail among it, once the poll ends.
    const auto logged = [&] {
        return HostLines().join(QString()).contains("Получено сообщениею Тема {Auto} АИС ЛИР. Данные:НСИ");
    };
    EXPECT_TRUE(QTest::qWaitFor(logged, 60000)) << HostLines().join('\n').toStdString();
    // The mail goes from the server once the session that read it ends.
    EXPECT_TRUE(QTest::qWaitFor([&] { return MaildirCount(maildir) == 0; }, 60000));

    // A forecast naming a product this database does not hold, and an information message longer than
    // its columns: each is said once, taken, and does not come back in the polls after it.
    const QString unknown = out + QStringLiteral("Прогноз_999.xml");
    CTotalForecastList rows = SampleTotals();
    rows[1].product = 999;
    ASSERT_TRUE(WriteForecastDocument({10, 11, QString(), 0}, rows, unknown));
    const QString envelope = unknown + QStringLiteral(".envelope.xml");
    ASSERT_TRUE(SaveExchangeDocument(
        BuildSendEnvelope({"Отдел Б", to, "Управление А", "a@example.ru", unknown, ExchangeDataType::kForecast}).get(),
        envelope));
    EXPECT_EQ(SendFileThroughTransport(mailer->transport, envelope), QString());
    const QString info = out + QStringLiteral("info.xml");
    const QString subject(300, u'т');
    const QString text = QStringLiteral("Коллеги!\nСроки до 1 марта.");
    ASSERT_TRUE(SaveExchangeDocument(
        BuildInfoEnvelope({"Отдел Б", to, "Управление А", "a@example.ru", text, subject}).get(), info));
    EXPECT_EQ(SendFileThroughTransport(mailer->transport, info), QString());
    const QList<QJsonObject> more = sink->MessagesTo(to);
    ASSERT_EQ(more.size(), 4);
    for (const QJsonObject& m : more.mid(2))
        DeliverToMaildir(maildir, ReadFile(sink->folder + u'/' + m["file"].toString()));
    messages.clear();
    answers = {IDOK, IDOK};
    ASSERT_TRUE(QTest::qWaitFor([&] { return messages.size() >= 2 && MaildirCount(maildir) == 0; }, 60000))
        << HostLines().join('\n').toStdString();
    QTest::qWait(4000); // three polls more
    QStringList texts;
    for (const RecordedMessage& m : messages)
        texts << m.text;
    ASSERT_EQ(texts.size(), 2) << texts.join('|').toStdString();
    EXPECT_EQ(texts.count(ForecastImportTexts::kUnknownProducts.arg(QStringLiteral("999"))), 1);
    EXPECT_EQ(texts.filter(HostTexts::kInfoReceived).size(), 1);
    EXPECT_EQ(Scalar("select count(*) from tfctprognozdata where prognoz = 3 and receiver = 11").toInt(), 2);
    // The subject alone is too long: the text names the file, which holds the message as it was sent.
    EXPECT_EQ(Scalar("select length(subject) from tFctMailing").toInt(), 255);
    const QString kept = home() + QStringLiteral("Import/") + HostTexts::kInfoFileName;
    EXPECT_EQ(Scalar("select text from tFctMailing").toString(), text + "\n\n" + HostTexts::kKeptNote.arg(kept));
    EXPECT_EQ(QString::fromUtf8(ReadFile(kept)),
              QStringLiteral("[From:] \"Управление А\" <a@example.ru> \n[To:] \"Отдел Б\" <%1> \n"
                             "[Data:] [АИС ЛИР]: \"ИНФОРМАЦИЯ\"\n[InfoSubject:]%2\n%3")
                  .arg(to, subject, text));
}

LIR_INSTANTIATE_DB_TEST(HostThreadTest);

class HostFileThreadTest : public HostThreadTest { };
INSTANTIATE_TEST_SUITE_P(SQLite, HostFileThreadTest, ::testing::Values(SqlDialect::SQLite), DialectName);

// A temporary folder without room, met while the document is read, by the room estimate before the
// question and inside the store, puts the item off each time (10) with information on where it waits
// and when it comes back; once room is made it is stored, once.
TEST_P(HostFileThreadTest, AFullTemporaryFolderPutsTheItemOffWhereverItIsMet)
{
    const QString path = ForecastFromBelow(home() + QStringLiteral("Import/"));
    // Over a stored row of the sender, 20,000 rows: their store sorts and marks them in the folder.
    Exec("insert into tfctprognozdata (prognoz, product, receiver, comment) values (3, 40, 11, 'было')");
    Exec("with recursive x(i) as (select 1 union all select i + 1 from x where i < 20000) insert into tclsproduct "
         "(prognoz, id, parent, name, code, isgroup, type, position) select 3, 1000 + i, 0, 'Товар', '', 0, 1, 0 "
         "from x");
    CTotalForecastList rows(20002, SampleTotals()[1]);
    for (int i = 0; i < 20002; ++i)
        rows[std::size_t(i)].product = i < 2 ? 40 + i : 999 + i;
    ASSERT_TRUE(WriteForecastDocument({10, 11, QString(), 0}, rows, path));
    const QString folder = home() + QStringLiteral("tmp");
    CSmallDisk disk(folder, "64m");
    if (!disk.failure().isEmpty())
        GTEST_SKIP() << disk.failure().toStdString();
    ASSERT_TRUE(GetDBConnection().ConnectWith(params()));
    const qint64 staged = ReadForecastFile(path, home() + QStringLiteral("forecast.xsd")).stage->TemporaryBytes();
    // The room each item meets: none, enough for the rows but not for their store, all of it but none
    // left at the question, and all of it; each put-off box makes the next item's.
    const qint64 rooms[] = {0, staged + 64 * 1024, 1 << 30, 1 << 30};
    int item = 0;
    disk.Leave(rooms[0]);
    SetMessageBoxHandler(
        [&](const QString& text, unsigned flags, QObject*) {
            messages.push_back({text, flags});
            if (flags & MB_YESNO && item == 2)
                disk.Leave(0);
            else if (text.contains(QStringLiteral("при следующем запуске программы или через сутки")))
                disk.Leave(rooms[++item]);
            return flags & MB_YESNO ? IDYES : IDOK;
        },
        true);
    Start(QStringLiteral("FAKE"), QStringList(4, "2 " + path));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Acks().size() >= 4; }, 60000)) << Acks().join(' ').toStdString();
    EXPECT_TRUE(StopTransportHost());
    EXPECT_EQ(Acks(), QString("10 10 10 6").split(' '));
    const QString full =
        QStringLiteral("Недостаточно места во временной папке %1: диск заполнен. Освободите место на диске.")
            .arg(folder);
    const QString told = ExchangeTexts::kPutOff.arg(full, QFileInfo(path).fileName());
    QStringList texts;
    for (const RecordedMessage& m : messages)
        texts << (m.text == told && m.flags == unsigned(MB_OK | MB_ICONINFORMATION) ? QStringLiteral("put off")
                                                                                    : m.text);
    EXPECT_EQ(texts.count(QStringLiteral("put off")), 3) << texts.join('|').toStdString();
    EXPECT_EQ(texts.count(ForecastImportTexts::kLoaded.arg(path)), 1);
    EXPECT_EQ(texts.size(), 6) << "two questions besides";
    EXPECT_EQ(Scalar("select count(*) from tfctprognozdata where prognoz = 3 and receiver = 11").toInt(), 20002);
    EXPECT_EQ(Scalar("select count(*) from tfctimportstatus where receiver = 11 and event = 1").toInt(), 1);
}

class HostServerThreadTest : public HostThreadTest { };
INSTANTIATE_TEST_SUITE_P(PostgreSQL, HostServerThreadTest, ::testing::Values(SqlDialect::PostgreSQL), DialectName);

// On a server a plain login is not asked about a forecast whose store its rights do not cover: it says
// once, as information, whose forecast it is and which rights it lacks, and the plug-in keeps the mail
// for another copy of the program (11). Another session's lock held past the limit (shortened here)
// puts the forecast off (10) as information on where it waits and when it comes back, whether met in the
// store or while the forecast is judged before its question; when it holds the plug-in's log line,
// nobody is told.
TEST_P(HostServerThreadTest, ARightTheLoginLacksOrALockLeavesTheForecastOnTheServer)
{
    const QString path = ForecastFromBelow(home() + QStringLiteral("Import/"));
    Exec("insert into tfctprognozdata (prognoz, product, receiver, comment) values (3, 40, 11, 'было')");
    const QString login = AddLogin(QStringLiteral("lir_users"));
    Exec("insert into tfctuserrights (UserSID, ForecastID, ReceiverID) values (convert_to(?, 'UTF8'), 3, 11)", {login});
    ASSERT_TRUE(ConnectAs(login));
    Start(QStringLiteral("FAKE"), {"2 " + path});
    ASSERT_TRUE(QTest::qWaitFor([&] { return Acks().size() >= 1; }, 20000));
    EXPECT_TRUE(StopTransportHost());
    using namespace ReceiptRightsTexts;
    const QString refusal = kForecast.arg(QStringLiteral("Отдел"), login, kForecastReceivers);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, ExchangeTexts::kLeftForOthers.arg(refusal));
    EXPECT_EQ(messages[0].flags, unsigned(MB_OK | MB_ICONINFORMATION));
    EXPECT_TRUE(HostLines().contains(HostTexts::kLeftForOthers.arg(path, refusal).left(254)));

    ASSERT_TRUE(ConnectAs(QString()));
    Exec("select set_config('lock_timeout', '300', false)");
    CPgAdminSession other(params().dbName);
    ASSERT_EQ(other.exec("begin"), "");
    ASSERT_EQ(other.exec("lock table tfctopjournal in exclusive mode"), "");
    messages.clear();
    WriteTransportJournal(QStringLiteral("Журнал модуля"), QString());
    EXPECT_TRUE(messages.empty()) << messages.front().text.toStdString();
    ASSERT_EQ(other.exec("rollback"), "");
    ASSERT_EQ(other.exec("begin"), "");
    ASSERT_EQ(other.exec("update tfctprognozdata set comment = 'занято' where receiver = 11 and product = 40"), "");
    answers = {IDYES};
    Start(QStringLiteral("FAKE"), {"2 " + path});
    ASSERT_TRUE(QTest::qWaitFor([&] { return Acks().size() >= 2; }, 20000));
    EXPECT_EQ(other.exec("rollback"), "");
    EXPECT_EQ(Acks(), (QStringList{"11", "10"}));
    ASSERT_EQ(messages.size(), 2u);
    // The other session, or another program when its name came too late for the shortened wait.
    EXPECT_TRUE(messages[1].text.startsWith(QStringLiteral("База данных занята друг")))
        << messages[1].text.toStdString();
    EXPECT_TRUE(messages[1].text.endsWith(ExchangeTexts::kPutOff.arg(QString(), QFileInfo(path).fileName())));
    EXPECT_EQ(messages[1].flags, unsigned(MB_OK | MB_ICONINFORMATION));
    EXPECT_EQ(Scalar("select count(*) from tfctprognozdata where receiver = 11").toInt(), 1);

    // Met while the forecast is judged, before its question: put off the same way, nothing asked.
    ASSERT_EQ(other.exec("begin"), "");
    ASSERT_EQ(other.exec("lock table tclsproduct in access exclusive mode"), "");
    messages.clear();
    answers.clear();
    Start(QStringLiteral("FAKE"), {"2 " + path});
    ASSERT_TRUE(QTest::qWaitFor([&] { return Acks().size() >= 3; }, 20000));
    EXPECT_EQ(other.exec("rollback"), "");
    EXPECT_EQ(Acks().back(), QStringLiteral("10"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.endsWith(ExchangeTexts::kPutOff.arg(QString(), QFileInfo(path).fileName())))
        << messages[0].text.toStdString();
    EXPECT_EQ(messages[0].flags, unsigned(MB_OK | MB_ICONINFORMATION));
}

TEST(InfoTextTest, SubjectAndTextComeFromTheirLines)
{
    const struct {
        const char* info;
        const char* subject;
        const char* text;
    } cases[] = {
        {"[InfoSubject:] Тема\r\n[x]\r\nТекст\r\n", " Тема", "Текст"},
        {"Первая\nвторая", "", "Первая\nвторая"},
        {"", "", ""},
        {"[InfoSubject:]A\n[InfoSubject:]B\nтекст\n", "B", "текст"},
        {"[x]\n", "", ""},
    };
    for (const auto& c : cases) {
        QString subject, text;
        ParseInfoText(QString::fromUtf8(c.info), &subject, &text);
        EXPECT_EQ(subject, QString::fromUtf8(c.subject)) << c.info;
        EXPECT_EQ(text, QString::fromUtf8(c.text)) << c.info;
    }
}

// Whatever of a message is cut, its stored text names the file that keeps it whole, within the columns.
TEST(InfoTextTest, ACutMessageNamesItsFileInItsText)
{
    const QString file = QStringLiteral("/home/u/Import/Информационное сообщение.txt");
    const QString note = HostTexts::kKeptNote.arg(file);
    const QString cutText = HostTexts::kCutTextMark.arg(file);
    const struct {
        const char* what;
        QString subject, text;
        bool cut;
        QString storedSubject, storedText;
    } cases[] = {
        {"nothing too long", "Тема", "Текст", false, "Тема", "Текст"},
        {"the subject alone", QString(300, u'т'), "Коллеги!\nТекст", true, QString(254, u'т') + u'…',
         "Коллеги!\nТекст\n\n" + note},
        {"the subject alone, no text", QString(256, u'т'), "", true, QString(254, u'т') + u'…', note},
        {"the subject, the text too full for the note", QString(300, u'т'), QString(7990, u'х'), true,
         QString(254, u'т') + u'…', QString(8000 - cutText.size(), u'х') + cutText},
        {"the text alone", "Тема", QString(9000, u'х'), true, "Тема", QString(8000 - cutText.size(), u'х') + cutText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CMailingRecord mailing;
        mailing.subject = c.subject;
        mailing.text = c.text;
        EXPECT_EQ(CutInfoMessage(mailing, file), c.cut);
        EXPECT_EQ(mailing.subject, c.storedSubject);
        EXPECT_EQ(mailing.text, c.storedText);
    }
}

class IdMapTest : public DbTest {
protected:
    QString Entities()
    {
        CSqlQuery q(QStringLiteral("select entity, count(*) from tFctOldImportMap group by entity order by entity"));
        EXPECT_TRUE(q.exec());
        QStringList out;
        while (q.next())
            out << q.value(0).toString() + u'|' + q.value(1).toString();
        return out.join(u' ');
    }
};

TEST_P(IdMapTest, StoredPairsTravelWithTheirForecastsAndReceivedOnesReplaceThem)
{
    for (int f : {5, 6})
        Exec("insert into tfctprognoz (id, name, year, status, owner, ownername) values (?, 'П', 2013, 1, -20, '')",
             {f});
    Exec("insert into tclsproduct (id, prognoz, parent, name, position, type, isgroup) values (1, 6, 0, 'Продукция', "
         "0, 64, 1)");
    Exec("insert into tfctprice (prognoz, product, priceprev, pricecur, pricenext) values (6, 1, 1, 1, 1)");
    for (const auto& [entity, oldId, newId] :
         std::vector<std::tuple<int, int, int>>{{2, 1, 6}, {4, 9, 4}, {4, 8, 99}, {1, 3, 3}})
        Exec("insert into tFctOldImportMap (entity, oldID, newID) values (?, ?, ?)", {entity, oldId, newId});
    CReceiverList receivers(2);
    receivers[0].id = 3;
    receivers[1].id = 4;

    COldIdMap map;
    CPriceList prices;
    auto maps = map.WriteExchangeMaps(receivers, prices, 5);
    ASSERT_TRUE(maps);
    EXPECT_FALSE(maps->idMaps);
    ASSERT_EQ(maps->forecasts.size(), 1u);
    EXPECT_EQ(maps->forecasts[0].id, 5);
    EXPECT_TRUE(prices.empty());

    Exec("insert into tFctOldImportMap (entity, oldID, newID) values (2, 2, 5)");
    maps = map.WriteExchangeMaps(receivers, prices, 5);
    ASSERT_TRUE(maps && maps->idMaps);
    ASSERT_EQ(maps->forecasts.size(), 2u);
    EXPECT_EQ(maps->forecasts[0].id, 6);
    EXPECT_EQ(prices.size(), 1u); // forecast 6's
    ASSERT_EQ(maps->idMaps->receivers.size(), 1u);
    EXPECT_EQ(maps->idMaps->receivers[0].oldId, 9);

    // Only exactly named pairs count; a pair that fails to store leaves every stored pair.
    const auto doc = XmlParseMemory("<old2NewIDMap><products><oldID>7</oldID><newID>8</newID></products>"
                                    "<Products><oldID>1</oldID><newID>1</newID></Products>"
                                    "<products><oldID>x</oldID><newID>13</newID></products></old2NewIDMap>");
    ASSERT_TRUE(doc);
    COldIdMapSet set;
    for (const xmlNode* node = xmlDocGetRootElement(doc.get())->children; node; node = node->next)
        if (const auto pair = COldIdMap::ReadPair(node))
            set.Add(*pair);
    EXPECT_EQ(set.products, (CIdMap{{0, 13}, {7, 8}}));
    if (isPg())
        ExecAsAdmin(
            "create function refuse() returns trigger language plpgsql as $$begin raise exception 'refused'; end$$;"
            "create trigger refuse before insert on tfctoldimportmap for each row when (new.newid = 13) "
            "execute function refuse()");
    else
        Exec("create trigger refuse before insert on tFctOldImportMap when new.newID = 13 "
             "begin select raise(abort, 'refused'); end");
    EXPECT_FALSE(map.Save(set));
    EXPECT_EQ(Entities(), "1|1 2|2 4|2");
    if (isPg())
        ExecAsAdmin("drop trigger refuse on tfctoldimportmap");
    else
        Exec("drop trigger refuse");
    EXPECT_TRUE(map.Save(set));
    EXPECT_EQ(Entities(), "1|2 4|2");
}

LIR_INSTANTIATE_DB_TEST(IdMapTest);

} // namespace

namespace {

// forecast itself, started from outside with the mail plug-in on the dovecot of the test script.
class ProgramWithMailTest : public TempHomeTest { };

} // namespace

// A signal while the question on received reference data waits ends the program, and the mail stays
// on the server; "Нет" deletes it, and the journal says that the user declined it.
TEST_F(ProgramWithMailTest, ASignalDuringTheQuestionKeepsTheMailAndNoDeletesItWithAJournalLine)
{
    const auto server = Pop3Server::FromEnvironment();
    if (!server)
        GTEST_SKIP() << "no POP3 server: POP3TEST_PORT is not set (scripts/test.sh starts dovecot)";
    const QString user = QStringLiteral("hup%1").arg(::getpid());
    const QString maildir = server->AddUser(user, QStringLiteral("secret"));
    ReceiveEverySecond(user);
    QSettings profile(profilePath(), QSettings::IniFormat);
    profile.setValue(QStringLiteral("Settings/Transport"), QStringLiteral("SMTP"));
    profile.setValue(QStringLiteral("Settings/EnableOpJournal"), 1);
    profile.sync();

    const QString folder = home() + QStringLiteral("program/");
    for (const char* sub : {"transport", "Import", "run"})
        QDir().mkpath(folder + QLatin1String(sub));
    QFile::setPermissions(folder + QStringLiteral("run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ASSERT_TRUE(QFile::copy(QStringLiteral(MAILRUNE_MODULE_PATH), folder + QStringLiteral("transport/mailrune.so")));
    for (const char* file : {"LIR.db.tmpl", "LIRR.db", "lir.xsd", "forecast.xsd", "comment.xsd"})
        ASSERT_TRUE(QFile::copy(QStringLiteral(LIR_BIN_DIR "/") + QLatin1String(file), folder + QLatin1String(file)));
    const QString nsi = home() + QStringLiteral("НСИ_Отдел.xml");
    ASSERT_TRUE(SaveExchangeDocument(NsiDocument().get(), nsi));
    ASSERT_TRUE(ZipDataFile(nsi.toStdString(), (nsi + QStringLiteral(".zip")).toStdString()));
    CCdoMailSender sender;
    sender.AddFrom("a@example.ru", "Управление А");
    sender.AddTo("b@example.ru", "Отдел Б");
    sender.SetSubject("{Auto} АИС ЛИР. Данные:НСИ");
    sender.SetBody("[From:] \"Управление А\"\n");
    sender.AddAttachment((nsi + QStringLiteral(".zip")).toStdString(), "НСИ.zip");
    DeliverToMaildir(maildir, QByteArray::fromStdString(sender.Compose(NewMailStamp("a@example.ru"))));

    const auto start = [&](const QByteArray& answer) {
        auto program = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LIR_HOME"), folder);
        env.insert(QStringLiteral("LIR_POP3_PORT"), QString::number(server->port));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder + QStringLiteral("run"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("LIR_MSGBOX"));
        if (!answer.isEmpty())
            env.insert(QStringLiteral("LIR_MSGBOX"), QString::fromLatin1(answer));
        program->setProcessEnvironment(env);
        program->start(QStringLiteral(LIR_BIN_DIR "/forecast"), {});
        EXPECT_TRUE(program->waitForStarted(5000));
        return program;
    };
    const QString received = folder + QStringLiteral("Import/НСИ_Отдел.xml");
    {
        const auto program = start({});
        // The file is unpacked and handed over: the question opens and waits.
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(received); }, 60000));
        QTest::qWait(1500);
        ::kill(pid_t(program->processId()), SIGHUP);
        EXPECT_TRUE(program->waitForFinished(5000));
        EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program->exitCode(), 0);
        EXPECT_EQ(MaildirCount(maildir), 1) << "the mail is still on the server";
    }
    QFile::remove(received);
    const auto program = start("no");
    EXPECT_TRUE(QTest::qWaitFor([&] { return MaildirCount(maildir) == 0; }, 60000));
    ::kill(pid_t(program->processId()), SIGTERM);
    EXPECT_TRUE(program->waitForFinished(5000));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("child"));
        db.setDatabaseName(folder + QStringLiteral("LIR.db"));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.prepare(QStringLiteral("select count(*) from tFctOpJournal where Text = ?")));
        q.addBindValue(HostTexts::kDeclined.arg(received));
        ASSERT_TRUE(q.exec());
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toInt(), 1);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("child"));
}
