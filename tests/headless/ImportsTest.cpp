// The reference-data and comment imports as a program without a window runs them: a document the
// writers make, read back through the exchange reader and stored, on both dialects; direct SQL and
// the files in the program folder judge what arrives.
#include "CalcTexts.h"
#include "CommentsFile.h"
#include "DbTest.h"
#include "ExchangeDocuments.h"
#include "ExchangeTestSupport.h"
#include "ForecastFile.h"
#include "NsiFile.h"
#include "RecalcCommands.h"
#include "ReceiptPermission.h"
#include "TotalForecastBuild.h"

#include "db/BulkStatement.h"
#include "db/SqliteStatement.h"
#include "tables/ForecastData.h"
#include "tables/Forecasts.h"
#include "tables/ImportEventTypes.h"
#include "tables/Prices.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <atomic>
#include <functional>
#include <latch>
#include <limits>
#include <random>
#include <thread>
#include <tuple>
#include <utility>

#include <sqlite3.h>
#include <sys/stat.h>

namespace {

constexpr int kForecast = 5;
constexpr int kSender = 3;    // the sender's own id, as "from" names it
constexpr int kRecipient = 4; // this organisation, as "to" names it

struct Check {
    const char* sql;
    qlonglong expected;
};

struct Case {
    const char* what;
    std::function<void()> arrange;
    bool stored;
    std::vector<Check> checks;
};

class HeadlessImportTest : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        if (!IsSkipped()) {
            CopySchemas(home());
            SeedImportEventTypes();
        }
    }

    // A trigger that refuses every insert into the table with the text, and the statement that drops it.
    QString Refuse(const QString& table, const QString& text)
    {
        if (!isPg()) {
            Exec(QStringLiteral("create trigger refuse before insert on %1 begin select raise(abort, '%2'); end")
                     .arg(table, text));
            return QStringLiteral("drop trigger refuse");
        }
        ExecAsAdmin(QStringLiteral("create function refuse() returns trigger language plpgsql as $$ begin "
                                   "raise exception '%1'; end $$")
                        .arg(text));
        ExecAsAdmin(QStringLiteral("create trigger refuse before insert on %1 for each row execute function refuse()")
                        .arg(table));
        return QStringLiteral("drop trigger refuse on %1").arg(table);
    }

    // The connection's waiting tables whose names start so.
    int StageTables(const char* start)
    {
        return Scalar(isPg() ? QStringLiteral("select count(*) from pg_class where relpersistence = 't' and relkind = "
                                              "'r' and relname like ?")
                             : QStringLiteral("select count(*) from sqlite_temp_master where type = 'table' and name "
                                              "like ?"),
                      {QLatin1String(start) + QStringLiteral("%")})
            .toInt();
    }
    void Drop(const QString& statement)
    {
        if (isPg())
            ExecAsAdmin(statement);
        else
            Exec(statement);
    }

    // Forecast 3 with products 40 and 41, the sender 7 ("Управление А") and this organisation 5.
    void ForecastOfTwoOrganisations()
    {
        Exec(QStringLiteral("insert into tfctprognoz (id, name, year, status) values (3, 'Прогноз', 2026, 1)"));
        for (int product : {40, 41})
            Exec(QStringLiteral("insert into tclsproduct (prognoz, id, parent, name, code, isgroup, type, position) "
                                "values (3, ?, 0, 'Товар', '', 0, 1, 0)"),
                 {product});
        Exec(QStringLiteral("insert into tclsreceiver (id, category, name, position, importedId, type, isgroup) "
                            "values (7, 0, 'Управление А', 0, 7, 1, 0), (5, 0, 'Министерство', 1, 5, 1, 0)"));
        Exec(QStringLiteral("insert into tclsreceivermap (prognoz, receiver) values (3, 7), (3, 5)"));
    }

    void ForecastWithReceiverGroups();
    // The rows of a statement through the program's connection, their columns joined by '|'.
    static QStringList RowTexts(const QString& sql)
    {
        QStringList rows;
        QSqlQuery q(GetDBConnection().GetConnection());
        EXPECT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
        while (q.next()) {
            QStringList row;
            for (int i = 0; i < q.record().count(); ++i)
                row << q.value(i).toString();
            rows << row.join(u'|');
        }
        return rows;
    }
    // Money in ten-thousandths as the dialect keeps it.
    QVariant MoneyArg(qint64 raw)
    {
        return isPg() ? QVariant(QString::number(double(raw) / 10000, 'f', 4)) : QVariant(raw);
    }

    QString Save(const XmlDocPtr& doc)
    {
        const QString path = home() + QStringLiteral("received.xml");
        EXPECT_TRUE(doc && SaveExchangeDocument(doc.get(), path));
        return path;
    }
    CCommentsFile ReadComments(const XmlDocPtr& doc)
    {
        return ReadCommentsFile(Save(doc), home() + QLatin1String(ExchangeSchemas::kComment));
    }

    void RunCases(const std::vector<Case>& cases, const std::function<bool()>& import)
    {
        for (const Case& c : cases) {
            messages.clear();
            if (c.arrange)
                c.arrange();
            EXPECT_EQ(import(), c.stored) << c.what;
            EXPECT_EQ(messages.empty(), c.stored) << c.what;
            for (const Check& check : c.checks)
                EXPECT_EQ(Scalar(QString::fromUtf8(check.sql)).toLongLong(), check.expected)
                    << c.what << ": " << check.sql;
        }
    }
};

TEST_P(HeadlessImportTest, ReferenceDataGoInWholeOrNotAtAll)
{
    // The document as the organisation above writes it: its own receiver first, prices of a product
    // it does not send and a second price of one product among them.
    const CReceiverList receivers{{kSender, 0, QStringLiteral("Управление А"), QStringLiteral("a@example.org"), 0, 77},
                                  {kRecipient, kSender, QStringLiteral("Отдел Б"), QString(), 0, kRecipient}};
    const CForecastList forecasts{{kForecast, QStringLiteral("Прогноз-2013"), 2013, -20, QStringLiteral("Минфин"), 1}};
    const CMeasurementList units{{1, "шт", "796", "шт", 1}, {2, "руб", "383", "р", 2}};
    const CMConvertList converts{{1, 2, 1, 1000.0}};
    CProductList products;
    CPriceList prices;
    for (int id : {1, 2, 3}) {
        CProductRecord& p = products.emplace_back();
        std::tie(p.id, p.prognoz, p.parent, p.isgroup) = std::tuple(id, kForecast, id == 1 ? 0 : 1, int(id == 1));
        std::tie(p.measurementNatural, p.measurementPrice, p.name) =
            std::tuple(1, 2, QStringLiteral("Товар %1").arg(id));
        prices.push_back({id, kForecast, id, Money::fromInt(1), Money::fromInt(2), Money::fromInt(3)});
    }
    prices.push_back({4, kForecast, 2, Money::fromInt(1), Money::fromInt(2), Money::fromInt(0)});
    prices.push_back({5, kForecast, 9, Money::fromInt(1), Money::fromInt(2), Money::fromInt(3)});
    const CDocumentationList documents{{1, kForecast, QStringLiteral("Методика"), 0, QStringLiteral("method.txt"), {}}};
    // Bytes of every value, in many of the parser's pieces: the stored file holds them exactly.
    QByteArray content("Методика расчёта\n");
    for (int i = 0; i < 200000; ++i)
        content += char(i * 31 % 251);
    const QString docFile = MakeDocFileName(documents[0]);
    QDir().mkpath(GetDocsFolder());
    WriteFile(docFile, content); // the writer takes the content from the sender's file
    CNsiDocument nsi{kForecast,  kSender, kRecipient, QString(), &receivers, &products,
                     &forecasts, nullptr, &documents, &units,    &converts,  &prices};
    const QString doc = Save(BuildNsiDocument(nsi));
    const QString schema = FindSchemaFile(QString::fromLatin1(ExchangeSchemas::kNsi), {});
    QFile::remove(docFile);

    const CNsiFile read = ReadNsiFile(doc, schema);
    ASSERT_TRUE(read.ok()) << read.message.toStdString();
    EXPECT_EQ(read.ReceivedName(read.from), QStringLiteral("Управление А"));
    EXPECT_EQ(read.ReceivedName(read.to), QStringLiteral("Отдел Б"));
    EXPECT_EQ(read.ReceivedName(99), NsiTexts::kNobody);

    std::vector<Check> loaded{
        {"select count(*) from tfctprognoz where id = 5 and name = 'Прогноз-2013' and year = 2013", 1},
        {"select count(*) from tclsproduct where prognoz = 5 and id in (1, 2, 3)", 3},
        {"select count(*) from tclsmeasurement", 2},
        // The first price of each product that came with a row.
        {"select count(*) from tfctprice where prognoz = 5", 3},
        {"select count(*) from tfctprice where product = 2 and priceNext > priceCur", 1},
        {"select count(*) from tclsreceiver where importedId = 3 and category = -1 and name = 'Управление А'", 1},
        {"select count(*) from tclsreceiver where importedId = 4 and category = 0", 1},
        {"select count(*) from tclsreceivermap m join tclsreceiver r on r.id = m.receiver where m.prognoz = 5", 2},
        {"select count(*) from tfctdocumentation where prognoz = 5 and filename = 'method.txt'", 1},
        {"select count(*) from tfctprognozdata", 0},
        {"select count(*) from tfcttotalprognoz", 0},
    };
    auto journal = [](qlonglong rows) {
        return Check{"select count(*) from tfctimportstatus i join tclsreceiver r on r.id = i.receiver "
                     "where r.importedId = 3 and i.event = 1 and i.comment = 'НСИ' and i.send is null "
                     "and i.received is not null",
                     rows};
    };
    // A repeated load replaces the conversion of its pair, whatever id the database gave it.
    loaded.push_back({"select count(*) from tclsmconvert where base = 2 and produce = 1", 1});
    std::vector<Check> first = loaded, again = loaded;
    first.push_back(journal(1));
    again.push_back(journal(2));
    again.push_back({"select count(*) from tclsreceiver", 2});
    QString drop;
    QString refusal;
    const std::vector<Case> cases{
        {"a refused price",
         [&] {
             refusal = QStringLiteral("no prices");
             drop = Refuse(QStringLiteral("tfctprice"), refusal);
         },
         false,
         {{"select (select count(*) from tclsproduct) + (select count(*) from tclsreceiver) + "
           "(select count(*) from tfctprognoz) + (select count(*) from tfctimportstatus) + "
           "(select count(*) from tclsmeasurement) + (select count(*) from tfctdocumentation)",
           0}}},
        {"the first load", [&] { Drop(drop); }, true, first},
        // The forecast's figures go with a repeated load; the parties stay where they are.
        {"a repeated load",
         [&] {
             Exec(QStringLiteral("insert into tfctprognozdata (prognoz, product, receiver) values (5, 2, ?)"),
                  {Scalar(QStringLiteral("select id from tclsreceiver where importedId = 4"))});
             Exec(QStringLiteral("insert into tfcttotalprognoz (prognoz, product) values (5, 2)"));
         },
         true, again},
        // Rights name a receiver below this organisation that the load would delete, and one that
        // another forecast keeps: the load names the first and changes nothing.
        {"a repeated load while rights name a receiver it deletes",
         [&] {
             const QVariant recipient = Scalar(QStringLiteral("select id from tclsreceiver where importedId = 4"));
             Exec(QStringLiteral("insert into tfctprognoz (id, name, year, status) values (6, 'Другой', 2013, 0)"));
             Exec(QStringLiteral("insert into tclsreceiver (id, category, name, position, importedId, type, isgroup) "
                                 "values (90, ?, 'Подведомственный', 0, 0, 1, 0), (91, ?, 'Общий', 0, 0, 1, 0)"),
                  {recipient, recipient});
             Exec(QStringLiteral("insert into tclsreceivermap (prognoz, receiver) values (5, 90), (5, 91), (6, 91)"));
             Exec(QStringLiteral("insert into tfctprognozdata (prognoz, product, receiver) values (5, 2, 90)"));
             Exec(QStringLiteral("insert into tfcttotalprognoz (prognoz, product) values (5, 2)"));
             for (int receiver : {90, 91})
                 Exec(QStringLiteral("insert into tfctuserrights (UserSID, ForecastID, ReceiverID) values (?, 5, ?)"),
                      {QByteArray("vera"), receiver});
             refusal = NsiTexts::kHeldByRights.arg(QStringLiteral("\"Подведомственный\" (id 90)"));
         },
         false,
         {{"select count(*) from tclsreceivermap where prognoz = 5 and receiver in (90, 91)", 2},
          {"select count(*) from tfctprognozdata where prognoz = 5", 1},
          {"select count(*) from tfcttotalprognoz where prognoz = 5", 1},
          {"select count(*) from tclsproduct where prognoz = 5", 3},
          journal(2)}},
    };
    std::vector<bool> earlier;
    RunCases(cases, [&] {
        earlier.push_back(HasEarlierReceipts(kForecast));
        const bool fileBefore = QFile::exists(docFile);
        CNsiFile file = ReadNsiFile(doc, schema);
        CNsiPlaced placed;
        const CStoreResult stored = StoreNsiFile(file, {}, &placed);
        // The dialog shows a refusal the store gives back.
        if (!stored.message.isEmpty())
            ReportComError(DbError{0, stored.message, QString()});
        if (stored.ok()) {
            EXPECT_EQ(placed.recipient, Scalar(QStringLiteral("select id from tclsreceiver where importedId = 4")));
            EXPECT_EQ(ReadFile(docFile), content) << "the document's file once the load has committed";
        } else {
            EXPECT_EQ(QFile::exists(docFile), fileBefore);
            EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [&](const RecordedMessage& m) {
                return m.text.contains(refusal);
            })) << (messages.empty() ? std::string() : messages.front().text.toStdString());
        }
        return stored.ok();
    });
    EXPECT_EQ(earlier, (std::vector<bool>{false, false, true, true}));
}

// What a document refers to that neither it nor the database holds is refused before the question,
// named as the document names it; the store judges it again and stores nothing.
TEST_P(HeadlessImportTest, ReferencesTheDatabaseDoesNotHoldAreNamedBeforeTheQuestion)
{
    Exec(QStringLiteral("insert into tfctprognoz (id, name, year, owner, ownerName, status) "
                        "values (5, 'Прогноз-2013', 2013, -20, 'Минфин', 1)"));
    Exec(QStringLiteral("insert into tclsproduct (prognoz, id, parent, name, code, isgroup, type, position) "
                        "values (5, 2, 0, 'Товар', '', 0, 1, 0)"));
    CForecastDataList rows(3);
    for (int i = 0; i < 3; ++i)
        std::tie(rows[i].id, rows[i].product, rows[i].comment) =
            std::tuple(i + 1, i ? 997 + i : 2, QStringLiteral("к"));
    EXPECT_EQ(CheckCommentsFile(ReadComments(BuildCommentDocument({kSender, kForecast, kRecipient, QString()}, rows))),
              CommentTexts::kUnknownProducts.arg(QStringLiteral("998, 999")));

    const CReceiverList receivers{{kSender, 0, QStringLiteral("Управление А"), QString(), 0, 77},
                                  {kRecipient, kSender, QStringLiteral("Отдел Б"), QString(), 0, kRecipient}};
    const CForecastList forecasts{{kForecast, QStringLiteral("Прогноз-2013"), 2013, -20, QStringLiteral("Минфин"), 1}};
    const CMeasurementList units{{1, "шт", "796", "шт", 1}};
    const CMConvertList converts{{1, 1, 78, 10.0}};
    CProductList products(2);
    for (int i = 0; i < 2; ++i) {
        CProductRecord& p = products[std::size_t(i)];
        std::tie(p.id, p.prognoz, p.parent, p.measurementNatural, p.measurementPrice) =
            std::tuple(i + 1, kForecast, 0, 1, i ? 77 : 1);
        std::tie(p.code, p.name) = std::tuple(QStringLiteral("010%1").arg(i), QStringLiteral("Бумага %1").arg(i));
    }
    const CDocumentationList documents{{1, 9, QStringLiteral("Методика"), 0, QStringLiteral("method.txt"), {}}};
    CNsiDocument document{kForecast,  kSender, kRecipient, QString(), &receivers, &products,
                          &forecasts, nullptr, &documents, &units,    &converts,  nullptr};
    CNsiFile nsi = ReadNsiFile(Save(BuildNsiDocument(document)), home() + QLatin1String(ExchangeSchemas::kNsi));
    ASSERT_TRUE(nsi.ok()) << nsi.message.toStdString();
    const QString refusal = NsiTexts::kUnknownReferences.arg(
        QStringLiteral("единица измерения с id 77 (продукция «0101 Бумага 1»); единица измерения с id 78 (пересчет "
                       "единиц 1 → 78); прогноз с id 9 (документ «Методика»)"));
    EXPECT_EQ(CheckNsiFile(nsi), refusal);
    const CStoreResult stored = StoreNsiFile(nsi);
    EXPECT_EQ(stored.outcome, StoreOutcome::Refused);
    EXPECT_EQ(stored.message, refusal);
    EXPECT_EQ(Count("tclsproduct"), 1);
    EXPECT_EQ(Count("tfctimportstatus"), 0);
    EXPECT_TRUE(messages.empty()) << messages.front().text.toStdString();
}

// Ids that the database keeps once, repeated in the document or held by another forecast's rows,
// are refused before the question, named, on every road of the rows (waiting in the database, or in
// lists when none could wait there); the store refuses them again, for good, and stores nothing. The
// old-to-new pairs replace the three kinds that the load writes.
TEST_P(HeadlessImportTest, IdsTheDatabaseKeepsOnceAreRefusedBeforeTheQuestionByName)
{
    Exec(QStringLiteral("insert into tfctprognoz (id, name, year, status) values (6, 'Другой', 2013, 0)"));
    Exec(QStringLiteral("insert into tclsproduct (prognoz, id, parent, name, isgroup, type, position) "
                        "values (6, 7, 0, 'Чужой', 0, 1, 0)"));
    Exec(QStringLiteral("insert into tfctdocumentation (id, prognoz, name, position, filename) "
                        "values (9, 6, 'Чужой', 0, 'other.txt')"));
    Exec(QStringLiteral("insert into tFctOldImportMap (entity, oldID, newID) values (1, 99, 99), (4, 7, 7)"));
    struct Document {
        CReceiverList receivers{{kSender, 0, QStringLiteral("Управление А"), QString(), 0, kSender},
                                {kRecipient, kSender, QStringLiteral("Отдел Б"), QString(), 0, kRecipient}};
        CForecastList forecasts{{kForecast, QStringLiteral("Прогноз-2013"), 2013, -20, QStringLiteral("Минфин"), 1}};
        CMeasurementList units{{1, "шт", "796", "шт", 1}, {2, "руб", "383", "р", 2}};
        CMConvertList converts{{1, 2, 1, 1000.0}};
        CProductList products;
        CDocumentationList documents{{1, kForecast, QStringLiteral("Методика"), 0, QStringLiteral("m.txt"), {}}};
        std::optional<CIdMaps> maps = CIdMaps{{{4, kForecast}}, {{10, 1}, {11, 2}}, {{8, kRecipient}}};
    };
    const auto product = [](int id, int forecast = kForecast) {
        CProductRecord p;
        std::tie(p.id, p.prognoz, p.parent, p.measurementNatural, p.name) =
            std::tuple(id, forecast, 0, 1, QStringLiteral("Товар %1").arg(id));
        return p;
    };
    const auto save = [&](const Document& d) {
        const CNsiDocument nsi{kForecast,    kSender,     kRecipient,   QString(),
                               &d.receivers, &d.products, &d.forecasts, d.maps ? &*d.maps : nullptr,
                               &d.documents, &d.units,    &d.converts,  nullptr};
        return Save(BuildNsiDocument(nsi));
    };
    const QString schema = home() + QLatin1String(ExchangeSchemas::kNsi);
    const auto pairs = [&] {
        QStringList out;
        QSqlQuery q(GetDBConnection().GetConnection());
        EXPECT_TRUE(q.exec(QStringLiteral("select entity, oldID, newID from tFctOldImportMap order by entity, oldID")));
        while (q.next())
            out << QStringLiteral("%1:%2>%3").arg(q.value(0).toInt()).arg(q.value(1).toInt()).arg(q.value(2).toInt());
        return out.join(u' ');
    };
    const auto snapshot = [&] {
        return QStringList{pairs(),
                           Scalar(QStringLiteral("select count(*) from tclsproduct")).toString(),
                           Scalar(QStringLiteral("select count(*) from tclsmeasurement")).toString(),
                           Scalar(QStringLiteral("select count(*) from tclsmconvert")).toString(),
                           Scalar(QStringLiteral("select count(*) from tfctdocumentation")).toString(),
                           Scalar(QStringLiteral("select count(*) from tfctimportstatus")).toString()};
    };
    // The rows wait in the database, or in lists when the connection was closed while the file was read.
    const auto read = [&](const QString& path, bool staged) {
        if (!staged)
            GetDBConnection().Close();
        CNsiFile file = ReadNsiFile(path, schema);
        if (!staged) {
            EXPECT_TRUE(GetDBConnection().ConnectWith(params()));
        }
        EXPECT_TRUE(file.ok()) << file.message.toStdString();
        EXPECT_EQ(bool(file.productStage), staged);
        return file;
    };

    Document sound;
    for (int id : {1, 2, 3})
        sound.products.push_back(product(id));
    // Received pairs replace the three kinds the load writes, whatever kinds they hold; without them
    // the stored pairs stay.
    const struct {
        std::optional<CIdMaps> maps;
        const char* pairs;
    } loads[] = {{sound.maps, "1:10>1 1:11>2 2:4>5 3:8>4 4:7>7"},
                 {std::nullopt, "1:10>1 1:11>2 2:4>5 3:8>4 4:7>7"},
                 {CIdMaps{{}, {{12, 3}}, {}}, "1:12>3 4:7>7"},
                 {CIdMaps{}, "4:7>7"},
                 {sound.maps, "1:10>1 1:11>2 2:4>5 3:8>4 4:7>7"}};
    for (const auto& load : loads) {
        Document d = sound;
        d.maps = load.maps;
        const QString path = save(d);
        for (bool staged : {true, false}) {
            CNsiFile file = read(path, staged);
            EXPECT_EQ(bool(file.idMapStage), staged && load.maps && !load.maps->products.empty()) << load.pairs;
            EXPECT_EQ(CheckNsiFile(file), QString()) << load.pairs;
            ASSERT_TRUE(StoreNsiFile(file).ok()) << load.pairs;
            EXPECT_EQ(pairs(), QLatin1String(load.pairs)) << staged;
        }
    }
    const QStringList stored = snapshot();
    EXPECT_TRUE(messages.empty());

    const auto repeated = [](const QString& kind, const char* ids) {
        return NsiTexts::kRepeatedIds.arg(kind.arg(QString::fromUtf8(ids)));
    };
    const auto oldIds = [](const QString& of) { return NsiTexts::kOldIds.arg(of, QStringLiteral("%1")); };
    const struct {
        const char* what;
        std::function<void(Document&)> change;
        QString refusal;
    } cases[] = {
        {"a product twice",
         [&](Document& d) {
             d.products.push_back(product(105));
             d.products.push_back(product(105));
         },
         repeated(NsiTexts::kProductIds, "105")},
        {"a unit twice", [](Document& d) { d.units.push_back(d.units[1]); }, repeated(NsiTexts::kUnitIds, "2")},
        {"a conversion twice",
         [](Document& d) {
             d.converts.push_back({1, 1, 2, 0.001});
         },
         repeated(NsiTexts::kConvertIds, "1")},
        {"a document twice", [](Document& d) { d.documents.push_back(d.documents[0]); },
         repeated(NsiTexts::kDocumentIds, "1")},
        {"an old product id twice",
         [](Document& d) {
             d.maps->products.push_back({10, 3});
         },
         repeated(oldIds(NsiTexts::kOldIdsOfProducts), "10")},
        {"twelve old forecast ids twice",
         [](Document& d) {
             for (int id = 1; id <= 12; ++id)
                 d.maps->forecasts.insert(d.maps->forecasts.end(), 2, {id + 20, kForecast});
         },
         repeated(oldIds(NsiTexts::kOldIdsOfForecasts), "21, 22, 23, 24, 25, 26, 27, 28, 29, 30 и ещё 2")},
        {"an old receiver id twice",
         [](Document& d) {
             d.maps->receivers.push_back({8, kSender});
         },
         repeated(oldIds(NsiTexts::kOldIdsOfReceivers), "8")},
        {"a product the database holds in another forecast", [&](Document& d) { d.products.push_back(product(7, 6)); },
         NsiTexts::kTakenIds.arg(NsiTexts::kProductIds.arg(7))},
        {"a document whose id another forecast's document has",
         [](Document& d) {
             d.documents.push_back({9, kForecast, QStringLiteral("Справка"), 1, QStringLiteral("s.txt"), {}});
         },
         NsiTexts::kTakenIds.arg(NsiTexts::kDocumentIds.arg(9))},
    };
    for (const auto& c : cases) {
        Document d = sound;
        c.change(d);
        const QString path = save(d);
        for (bool staged : {true, false}) {
            const std::string what = std::string(c.what) + (staged ? ", staged" : ", in lists");
            CNsiFile file = read(path, staged);
            EXPECT_EQ(bool(file.idMapStage), staged) << what;
            EXPECT_EQ(CheckNsiFile(file), c.refusal) << what;
            const CStoreResult result = StoreNsiFile(file);
            EXPECT_EQ(result.outcome, StoreOutcome::Refused) << what;
            EXPECT_EQ(result.message, c.refusal) << what;
            EXPECT_EQ(snapshot(), stored) << what;
            EXPECT_TRUE(messages.empty()) << what << ": " << messages.front().text.toStdString();
        }
    }
}

TEST_P(HeadlessImportTest, CommentsGoOnTheConsolidatedRowsWholeOrNotAtAll)
{
    Exec(QStringLiteral("insert into tfctprognoz (id, name, year, owner, ownerName, status) "
                        "values (5, 'Прогноз-2013', 2013, -20, 'Минфин', 1)"));
    for (int product : {2, 3})
        Exec(QStringLiteral("insert into tclsproduct (prognoz, id, parent, name, code, isgroup, type, position) "
                            "values (5, ?, 0, 'Товар', '', 0, 1, 0)"),
             {product});
    Exec(QStringLiteral("insert into tclsreceiver (id, category, name, position, importedId, type, isgroup) "
                        "values (77, 0, 'Управление А', 0, 3, 1, 0)"));
    Exec(QStringLiteral("insert into tfcttotalprognoz (prognoz, product, comment) values (5, 2, 'старый')"));
    CForecastDataList rows(2);
    for (int i = 0; i < 2; ++i) {
        rows[i].id = i + 1;
        rows[i].product = i + 2;
        rows[i].comment = QStringLiteral("Уточнить %1").arg(i + 2);
    }
    const CCommentsFile empty = ReadComments(BuildCommentDocument({kSender, kForecast, kRecipient, QString()}, {}));
    EXPECT_EQ(empty.status, CCommentsFile::NoData);
    EXPECT_EQ(empty.message, CommentTexts::kNoData);
    const CCommentsFile file = ReadComments(BuildCommentDocument({kSender, kForecast, kRecipient, QString()}, rows));
    ASSERT_TRUE(file.ok());
    EXPECT_EQ(std::make_tuple(file.from, file.forecast, file.to), std::make_tuple(kSender, kForecast, kRecipient));

    QString drop;
    const std::vector<Case> cases{
        {"a refused journal row",
         [&] { drop = Refuse(QStringLiteral("tfctimportstatus"), QStringLiteral("no journal")); },
         false,
         {{"select count(*) from tfcttotalprognoz", 1},
          {"select count(*) from tfcttotalprognoz where product = 2 and comment = 'старый'", 1},
          {"select count(*) from tfctimportstatus", 0}}},
        {"the comments",
         [&] { Drop(drop); },
         true,
         {{"select count(*) from tfcttotalprognoz", 2},
          {"select count(*) from tfcttotalprognoz where product = 2 and comment = 'Уточнить 2'", 1},
          {"select count(*) from tfcttotalprognoz where product = 3 and comment = 'Уточнить 3'", 1},
          // A row a comment makes holds zeros, and no time: no consolidation filled it.
          {"select count(*) from tfcttotalprognoz where product = 3 and sumLast = 0 and sumCurr = 0 and sumNext = 0 "
           "and valueLast = 0 and valueCurr = 0 and valueNext = 0 and lastUpdate is null",
           1},
          {"select count(*) from tfctimportstatus where receiver = 77 and event = 1 and prognoz = 5 "
           "and comment = 'Комментарии к прогнозу' and received is not null",
           1}}},
    };
    RunCases(cases, [&] { return StoreCommentsFile(file, 77).ok(); });
}

// Another copy of the program stores the sender's rows while the user answers the question that said
// there were none: the write waits for it, finds the rows, writes nothing and has the user asked again.
TEST_P(HeadlessImportTest, RowsStoredSinceTheQuestionHaveTheUserAskedAgain)
{
    ForecastOfTwoOrganisations();
    const QString path = Save(BuildForecastDocument({5, 7, QString(), 0}, SampleTotals()));
    CForecastFile file = ReadForecastFile(path, home() + QStringLiteral("forecast.xsd"));
    ASSERT_TRUE(file.ok()) << file.message.toStdString();
    const auto noRows = [] { return !HasForecastDataForReceiver(7, 3, OnDbError::Report); };
    ASSERT_TRUE(noRows());

    // The other copy's import, open on a connection of its own thread (on a server under the lock the
    // program's import takes), committed a moment after this one has begun to write.
    std::latch open(1);
    std::thread other([&, params = params()] {
        const QString insert =
            QStringLiteral("insert into tfctprognozdata (prognoz, product, receiver) values (3, 40, 7)");
        if (params.dialect == SqlDialect::PostgreSQL) {
            CPgAdminSession server(params.dbName);
            EXPECT_EQ(server.exec("begin"), "");
            EXPECT_EQ(server.exec("select lir_lock_derived_rows(1, 3, 7)"), "");
            EXPECT_EQ(server.exec(insert), "");
            open.count_down();
            std::this_thread::sleep_for(std::chrono::milliseconds(800));
            EXPECT_EQ(server.exec("commit"), "");
            return;
        }
        {
            EXPECT_FALSE(OpenDatabase(params, QStringLiteral("other")));
            QSqlDatabase db = QSqlDatabase::database(QStringLiteral("other"), false);
            QSqlQuery q(db);
            EXPECT_TRUE(q.exec(QStringLiteral("begin immediate")));
            EXPECT_TRUE(q.exec(insert));
            open.count_down();
            std::this_thread::sleep_for(std::chrono::milliseconds(800));
            EXPECT_TRUE(q.exec(QStringLiteral("commit")));
            q.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("other"));
    });
    open.wait();
    bool askAgain = false;
    EXPECT_FALSE(StoreForecastFile(file, {noRows, &askAgain}).ok());
    other.join();
    EXPECT_TRUE(askAgain);
    EXPECT_TRUE(messages.empty()) << messages.front().text.toStdString();
    EXPECT_EQ(Count("tfctprognozdata", "receiver = 7"), 1);
    EXPECT_EQ(Count("tfctimportstatus"), 0);

    // Asked again, with the warning this time, the user lets it replace them.
    askAgain = false;
    EXPECT_TRUE(StoreForecastFile(file, {[] { return true; }, &askAgain}).ok());
    EXPECT_FALSE(askAgain);
    EXPECT_EQ(Count("tfctprognozdata", "receiver = 7"), 2);
}

// Forecast 3 with a group of each kind below the top group (one member in a unit of its own, converted
// by the reverse pair), and receivers in groups two levels above the sender: 1 (the top) > 901 > 905 >
// 902 (the sender), with 903 beside the sender and 904 beside 905, each with rows of their own.
void HeadlessImportTest::ForecastWithReceiverGroups()
{
    Exec(QStringLiteral("insert into tfctprognoz (id, name, year, status) values (3, 'Прогноз', 2026, 0)"));
    Exec(QStringLiteral("insert into tclsmeasurement (id, name, type, code, oboznachenie) values "
                        "(61, 'руб.', 2, '383', 'руб.'), (62, 'коп.', 2, '382', 'коп.')"));
    Exec(QStringLiteral("insert into tclsmconvert (base, produce, koef) values (61, 62, 100)"));
    // id, parent, kind (groups), unit
    const int products[][4] = {{100, 0, 64, 61},  {110, 100, 96, 61}, {120, 100, 112, 61},
                               {130, 100, 1, 61}, {111, 110, 0, 61},  {112, 110, 0, 62},
                               {121, 120, 0, 61}, {122, 120, 0, 61},  {131, 130, 0, 61}};
    for (const auto& p : products) {
        Exec(QStringLiteral(
                 "insert into tclsproduct (prognoz, id, parent, measurementPrice, name, code, isgroup, offsetMin, "
                 "offsetMax, type, position) values (3, ?, ?, ?, ?, ?, ?, 0, 0, ?, ?)"),
             {p[0], p[1], p[3], QStringLiteral("Продукт %1").arg(p[0]), QString::number(p[0]), p[2] ? 1 : 0,
              p[2] ? p[2] : 1, p[0]});
        Exec(QStringLiteral("insert into tfctprice (prognoz, product, pricePrev, priceCur, priceNext) values "
                            "(3, ?, 0, 0, 0)"),
             {p[0]});
    }
    // id, parent, isgroup
    const int receivers[][3] = {{1, 0, 1}, {901, 1, 1}, {905, 901, 1}, {902, 905, 0}, {903, 905, 0}, {904, 901, 0}};
    for (const auto& r : receivers) {
        Exec(QStringLiteral("insert into tclsreceiver (id, category, name, position, importedId, type, isgroup) "
                            "values (?, ?, ?, ?, ?, 1, ?)"),
             {r[0], r[1], QStringLiteral("Получатель %1").arg(r[0]), r[0], r[0], r[2]});
        Exec(QStringLiteral("insert into tclsreceivermap (prognoz, receiver) values (3, ?)"), {r[0]});
    }
    for (int receiver : {903, 904})
        for (int product : {111, 112, 121, 131})
            Exec(QStringLiteral("insert into tfctprognozdata (prognoz, product, receiver, sumLast, sumCurr, sumNext, "
                                "valueLast, valueCurr, valueNext, comment, base, baseMethod) values "
                                "(3, ?, ?, ?, ?, ?, 1, 2, 3, '', '', 0)"),
                 {product, receiver, MoneyArg(qint64(receiver + product) * 10000), MoneyArg(product * 10000),
                  MoneyArg(receiver * 7 + 1)});
    // The receiver groups' rows as their members' sums: from here each change moves them.
    for (const auto& [group, members] :
         {std::pair(905, QStringLiteral("902, 903")), std::pair(901, QStringLiteral("905, 904"))})
        Exec(QStringLiteral("insert into tfctprognozdata (prognoz, product, receiver, sumLast, sumCurr, sumNext, "
                            "valueLast, valueCurr, valueNext, comment, base, baseMethod) select 3, product, %1, "
                            "sum(sumLast), sum(sumCurr), sum(sumNext), sum(valueLast), sum(valueCurr), sum(valueNext), "
                            "'', '', 0 from tfctprognozdata where prognoz = 3 and receiver in (%2) group by product")
                 .arg(group)
                 .arg(members));
}

// The rows of a document from the sender: each product with figures of its own, the groups' made up.
CTotalForecastList SenderRows(const std::vector<int>& products)
{
    CTotalForecastList rows;
    for (int product : products) {
        CTotalForecastRecord rec;
        rec.prognoz = 3;
        rec.product = product;
        rec.sumLast = Money::fromRaw(product * 10007);
        rec.sumCurr = Money::fromInt(product);
        rec.sumNext = Money::fromRaw(product * 3 + 5);
        rec.valueLast = Money::fromInt(7);
        rec.valueCurr = Money::fromRaw(product);
        rec.valueNext = Money::fromInt(1);
        rows.push_back(rec);
    }
    return rows;
}

// A received forecast leaves every derived row agreeing with its members once it is stored, whatever
// the sender sent of its group rows: the sender's groups by their kinds, the receiver groups above it
// by their members, nearest first; the sender's group rows that were not so are counted.
TEST_P(HeadlessImportTest, AReceivedForecastLeavesDerivedRowsThatAddUp)
{
    ForecastWithReceiverGroups();
    const QString schema = home() + QStringLiteral("forecast.xsd");
    // The leaves with the group rows as the database holds them now.
    const auto asStored = [] {
        CTotalForecastList rows = SenderRows({111, 121, 131});
        const auto stored = LoadForecastData(SqlFilter(QStringLiteral("prognoz = 3 and receiver = 902 and product in "
                                                                      "(100, 110, 120, 130)")));
        EXPECT_TRUE(stored && stored->size() == 4);
        for (const CForecastDataRecord& row : stored.value_or(CForecastDataList())) {
            CTotalForecastRecord rec;
            static_cast<CForecastRowFields&>(rec) = row;
            rows.push_back(rec);
        }
        return rows;
    };
    struct Step {
        const char* what;
        std::function<CTotalForecastList()> rows;
        int recalculated;
    };
    const Step steps[] = {
        {"every product, the groups' rows made up",
         [] {
             return SenderRows({100, 110, 120, 130, 111, 112, 121, 122, 131});
         },
         4},
        {"leaves only: the group rows come from their members",
         [] {
             return SenderRows({111, 121, 131});
         },
         4},
        {"the group rows as they add up: nothing to mend", asStored, 0},
        // Enough for a server to sum the members of a group in more memory than a session's default.
        {"ten thousand leaves more in one group",
         [] {
             std::vector<int> products{111, 112, 121, 122, 131};
             for (int p = 1001; p <= 11001; ++p)
                 products.push_back(p);
             return SenderRows(products);
         },
         4},
    };
    Exec(QStringLiteral("with recursive n(i) as (select 1001 union all select i + 1 from n where i < 11001) insert "
                        "into tclsproduct (prognoz, id, parent, measurementPrice, name, code, isgroup, offsetMin, "
                        "offsetMax, type, position) select 3, i, 120, 61, 'Продукт ' || i, i, 0, 0, 0, 1, i from n"));
    Exec(
        QStringLiteral("insert into tfctprice (prognoz, product, pricePrev, priceCur, priceNext) select 3, id, 0, 0, 0 "
                       "from tclsproduct where prognoz = 3 and id > 1000"));
    const QVariant memory = isPg() ? Scalar(QStringLiteral("select current_setting('work_mem')")) : QVariant();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        messages.clear();
        CForecastFile file = ReadForecastFile(Save(BuildForecastDocument({1, 902, QString(), 0}, step.rows())), schema);
        ASSERT_TRUE(file.ok()) << file.message.toStdString();
        EXPECT_EQ(CheckForecastFile(file), QString());
        ASSERT_TRUE(StoreForecastFile(file).ok());
        EXPECT_EQ(file.recalculated.changed, step.recalculated);
        EXPECT_TRUE(messages.empty()) << messages.front().text.toStdString();
        EXPECT_EQ(GroupRowsNotSummed(3, 902), QList<int>());
        for (int group : {905, 901})
            EXPECT_EQ(ReceiverGroupRowsNotSummed(3, group), QList<int>()) << group;
        // The group rows of the other receivers are theirs.
        EXPECT_EQ(Count("tfctprognozdata", "receiver in (903, 904)"), 8);
        EXPECT_EQ(Count("tfctprognozdata", "receiver = 902 and product in (100, 110, 120, 130)"), 4);
        if (isPg()) {
            EXPECT_EQ(Scalar(QStringLiteral("select current_setting('work_mem')")), memory);
        }
    }
    // "Прочее" of a group the document left out is what the stated sum (none) leaves after the members.
    EXPECT_EQ(Scalar(QStringLiteral("select count(*) from tfctprognozdata where receiver = 902 and product = 130 and "
                                    "sumNext = 0 and valueNext < 0"))
                  .toInt(),
              1);
}

// Receipts that replace a sender's rows (dropping some products, so deleting their rows), edits of the
// leaves with the automatic recalculation, in a random order over the three receiver levels: after each
// step every receiver group's row is the sum of its members' rows and every leaf's product groups follow
// their members, as a whole recalculation leaves them, by the database's own sums.
TEST_P(HeadlessImportTest, DerivedRowsMovedStepByStepAreTheWholeRecalculations)
{
    ForecastWithReceiverGroups();
    // Every derived row as its members make it, so that each step's moves start from sums.
    ASSERT_EQ(RecalcForecastThread({nullptr, nullptr, 3, 902}).result, RECALC_DONE);
    const QString schema = home() + QStringLiteral("forecast.xsd");
    std::mt19937 random(20261214);
    const auto pick = [&](int n) { return int(random() % unsigned(n)); };
    const int leaves[] = {902, 903, 904};
    const int products[] = {100, 110, 120, 130, 111, 112, 121, 122, 131};
    const int members[] = {111, 112, 121, 122, 131};
    const auto figure = [&] { return Money::fromRaw(qint64(random() % 20000001) - 10000000); };
    // The receiver groups' rows, and those of them that hold zeros only.
    const auto groupRows = [&](const char* condition) {
        return RowTexts(QStringLiteral("select receiver, product from tfctprognozdata where receiver in (905, 901) and "
                                       "%1 order by 1, 2")
                            .arg(QLatin1String(condition)));
    };
    const char* zeros = "sumLast = 0 and sumCurr = 0 and sumNext = 0 and valueLast = 0 and valueCurr = 0 and "
                        "valueNext = 0";
    for (int step = 0; step < 24; ++step) {
        SCOPED_TRACE(testing::Message() << "step " << step);
        const QStringList rowsBefore = groupRows("1 = 1");
        const int leaf = leaves[pick(3)];
        if (pick(3) != 0) {
            CTotalForecastList rows;
            for (int product : products)
                if (pick(3) != 0) {
                    CTotalForecastRecord rec;
                    rec.prognoz = 3;
                    rec.product = product;
                    for (const auto field : kYearFigures)
                        rec.*field = figure();
                    rows.push_back(rec);
                }
            if (rows.empty())
                continue;
            CForecastFile file = ReadForecastFile(Save(BuildForecastDocument({1, leaf, QString(), 0}, rows)), schema);
            ASSERT_TRUE(file.ok()) << file.message.toStdString();
            ASSERT_EQ(CheckForecastFile(file), QString());
            ASSERT_TRUE(StoreForecastFile(file).ok());
        } else {
            const int member = members[pick(5)];
            CForecastDataRecord row = GetOrNewForecastData({3, leaf, member});
            row.sumLast = figure();
            row.valueNext = figure();
            ASSERT_EQ(SaveEditedRow(row, member / 10 * 10, true).result, RECALC_DONE);
        }
        ASSERT_TRUE(messages.empty()) << messages.front().text.toStdString();
        for (int l : leaves)
            ASSERT_EQ(GroupRowsNotSummed(3, l), QList<int>()) << l;
        for (int group : {905, 901})
            ASSERT_EQ(ReceiverGroupRowsNotSummed(3, group), QList<int>()) << group;
        // A move makes no row of zeros.
        for (const QString& key : groupRows(zeros))
            EXPECT_TRUE(rowsBefore.contains(key)) << key.toStdString();
    }
}

// A figure the program cannot show is stored nowhere, whichever sum would reach it: the sender's own
// group before the question, a receiver group above it inside the store, the group above an edited
// member; each refused once, naming the product and the group, nothing stored.
TEST_P(HeadlessImportTest, AFigureBeyondTheMoneyRangeIsRefusedNamingWhereItWouldBe)
{
    ForecastWithReceiverGroups();
    const QString schema = home() + QStringLiteral("forecast.xsd");
    const auto rowsNow = [&] {
        return RowTexts(QStringLiteral("select receiver, product, ") + ForecastFigureColumns()
                        + QStringLiteral(" from tfctprognozdata order by receiver, product"));
    };
    const QStringList before = rowsNow();
    const Money largest = Money::fromRaw(std::numeric_limits<qint64>::max());
    const auto document = [&](std::vector<std::pair<int, Money>> sums) {
        CTotalForecastList rows;
        for (const auto& [product, sum] : sums) {
            CTotalForecastRecord rec;
            rec.prognoz = 3;
            rec.product = product;
            rec.sumLast = sum;
            rows.push_back(rec);
        }
        CForecastFile file = ReadForecastFile(Save(BuildForecastDocument({1, 902, QString(), 0}, rows)), schema);
        EXPECT_TRUE(file.ok()) << file.message.toStdString();
        return file;
    };
    using namespace ForecastImportTexts;
    // The sender's own group of 111 and 121 (members in its unit) would hold more than the range.
    CForecastFile own = document({{111, largest}, {112, Money::fromInt(1)}});
    EXPECT_EQ(CheckForecastFile(own), kGroupSumTooLarge.arg(QStringLiteral("Продукт 110")));
    // Its groups hold the largest figure; the group above the sender, with its sibling's row, would not.
    CForecastFile above = document({{111, largest}});
    EXPECT_EQ(CheckForecastFile(above), QString());
    const CStoreResult stored = StoreForecastFile(above);
    EXPECT_EQ(stored.outcome, StoreOutcome::Refused);
    EXPECT_EQ(
        stored.message,
        kNotLoaded
            + ForecastDataTexts::kGroupSumBeyond.arg(QStringLiteral("Продукт 111"), QStringLiteral("Получатель 905")));
    EXPECT_EQ(rowsNow(), before);
    EXPECT_EQ(Count("tfctimportstatus"), 0);
    EXPECT_TRUE(messages.empty()) << messages.front().text.toStdString();

    // An edit of the sibling that would take the group above it beyond the range.
    CForecastDataRecord edit = GetOrNewForecastData({3, 904, 121});
    edit.sumLast = largest;
    const RecalcOutcome outcome = SaveEditedRow(edit, 120, true);
    EXPECT_NE(outcome.result, RECALC_DONE);
    EXPECT_EQ(outcome.errors,
              QStringList{CalcTexts::kNothingStored
                          + ForecastDataTexts::kGroupSumBeyond.arg(QStringLiteral("Продукт 121"),
                                                                   QStringLiteral("Получатель 901"))});
    EXPECT_EQ(rowsNow(), before);
    // The largest figure itself is stored where it fits.
    CForecastDataRecord fits = GetOrNewForecastData({3, 904, 122});
    fits.sumLast = Money::fromRaw(std::numeric_limits<qint64>::max() - 20000000);
    EXPECT_EQ(SaveEditedRow(fits, 120, true).result, RECALC_DONE);
    EXPECT_EQ(ReceiverGroupRowsNotSummed(3, 901), QList<int>());
}

// Receipts of one sender, edits of its sibling and consolidations of the forecast at the same time,
// each on a connection of its own: none waits for another for ever, each stores what it did, and the
// derived rows add up at the end.
TEST_P(HeadlessImportTest, ReceiptsEditsAndConsolidationsAtOnceDoNotDeadlock)
{
    ForecastWithReceiverGroups();
    const QString schema = home() + QStringLiteral("forecast.xsd");
    const QString whole = home() + QStringLiteral("whole.xml"), leaves = home() + QStringLiteral("leaves.xml");
    ASSERT_TRUE(SaveExchangeDocument(
        BuildForecastDocument({1, 902, QString(), 0}, SenderRows({100, 110, 120, 130, 111, 112, 121, 122, 131})).get(),
        whole));
    ASSERT_TRUE(
        SaveExchangeDocument(BuildForecastDocument({1, 902, QString(), 0}, SenderRows({111, 121, 131})).get(), leaves));
    std::atomic<int> failures{0};
    const auto run = [&](int times, const std::function<bool(int)>& work) {
        return std::thread([&, times, work] {
            CErrorCollector errors;
            for (int i = 0; i < times; ++i)
                if (!work(i))
                    ++failures;
            failures += int(errors.take().size());
        });
    };
    std::thread receipts = run(6, [&](int i) {
        CForecastFile file = ReadForecastFile(i % 2 ? leaves : whole, schema);
        return file.ok() && CheckForecastFile(file).isEmpty() && StoreForecastFile(file).ok();
    });
    std::thread edits = run(12, [&](int i) {
        CForecastDataRecord row;
        std::tie(row.prognoz, row.receiver, row.product) = std::tuple(3, 903, 111);
        row.sumNext = Money::fromInt(i);
        return SaveEditedRow(row, 110, true).result == RECALC_DONE;
    });
    std::thread totals = run(4, [&](int) {
        struct : CCheckLog {
            void AppendLine(const QString&) override { }
        } log;
        return BuildTotalForecast(log, 3);
    });
    for (std::thread* t : {&receipts, &edits, &totals})
        t->join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(GroupRowsNotSummed(3, 902), QList<int>());
    for (int group : {905, 901})
        EXPECT_EQ(ReceiverGroupRowsNotSummed(3, group), QList<int>()) << group;
}

// The statements the program keeps prepared on its connection: a receipt after receipt adds none.
TEST_P(HeadlessImportTest, ReceiptAfterReceiptKeepsNoMoreStatements)
{
    ForecastWithReceiverGroups();
    const QString schema = home() + QStringLiteral("forecast.xsd");
    const QString path = Save(BuildForecastDocument({1, 902, QString(), 0}, SenderRows({111, 112, 121, 131})));
    const auto kept = [&] {
        if (isPg())
            return Scalar(QStringLiteral("select count(*) from pg_prepared_statements")).toLongLong();
        qlonglong n = 0;
        sqlite3* db = SqliteHandle(GetDBConnection().GetConnection());
        for (sqlite3_stmt* s = sqlite3_next_stmt(db, nullptr); s; s = sqlite3_next_stmt(db, s))
            ++n;
        return n;
    };
    const auto receive = [&](int times) {
        for (int i = 0; i < times; ++i) {
            CForecastFile file = ReadForecastFile(path, schema);
            ASSERT_TRUE(file.ok());
            ASSERT_EQ(CheckForecastFile(file), QString());
            ASSERT_TRUE(StoreForecastFile(file).ok());
        }
    };
    receive(2);
    const qlonglong before = kept();
    receive(4);
    EXPECT_EQ(kept(), before);
    EXPECT_EQ(GroupRowsNotSummed(3, 902), QList<int>());
}

// What the database cannot take is refused before the question, naming it and what to do; the rules
// that may change meanwhile are judged again inside the store, which then stores nothing.
TEST_P(HeadlessImportTest, AForecastTheDatabaseCannotTakeIsRefusedBeforeTheQuestion)
{
    ForecastWithReceiverGroups();
    const QString schema = home() + QStringLiteral("forecast.xsd");
    const auto read = [&](std::initializer_list<int> products) {
        CForecastFile file =
            ReadForecastFile(Save(BuildForecastDocument({1, 902, QString(), 0}, SenderRows(products))), schema);
        EXPECT_TRUE(file.ok()) << file.message.toStdString();
        return file;
    };
    CForecastFile unknown = read({111, 999, 121, 998});
    EXPECT_EQ(CheckForecastFile(unknown), ForecastImportTexts::kUnknownProducts.arg(QStringLiteral("998, 999")));

    // A product deleted from the reference data after the question.
    CForecastFile known = read({111, 122});
    ASSERT_EQ(CheckForecastFile(known), QString());
    Exec(QStringLiteral("delete from tfctprice where product = 122"));
    Exec(QStringLiteral("delete from tclsproduct where id = 122"));
    const CStoreResult stored = StoreForecastFile(known);
    EXPECT_EQ(stored.outcome, StoreOutcome::Refused);
    EXPECT_EQ(stored.message, ForecastImportTexts::kUnknownProducts.arg(QStringLiteral("122")));

    // A stored comment lengthened after the question, so that the received one no longer fits beside it.
    const QString commented = Save(BuildForecastDocument({1, 902, QString(), 0}, SenderRows({111})));
    WriteFile(commented, ReadFile(commented).replace("<comment></comment>", "<comment>ещё</comment>"));
    CForecastFile joined = ReadForecastFile(commented, schema);
    ASSERT_TRUE(joined.ok());
    Exec(QStringLiteral("insert into tfctprognozdata (prognoz, product, receiver, comment) values (3, 111, 902, 'а')"));
    ASSERT_EQ(CheckForecastFile(joined), QString());
    Exec(QStringLiteral("update tfctprognozdata set comment = ? where receiver = 902"), {QString(253, u'я')});
    const CStoreResult tooLong = StoreForecastFile(joined);
    EXPECT_EQ(tooLong.outcome, StoreOutcome::Refused);
    EXPECT_EQ(tooLong.message, ForecastImportTexts::kJoinedCommentTooLong.arg(QStringLiteral("Продукт 111")).arg(255));
    Exec(QStringLiteral("delete from tfctprognozdata"));

    // A member without a price unit refuses what reaches it, naming it and where its unit is set, in
    // words for the organisation that keeps the reference data or for one that receives them; a
    // document of another group is stored, its group rows right.
    Exec(QStringLiteral("update tclsproduct set measurementPrice = null where id = 131"));
    using namespace ForecastImportTexts;
    for (int owner : {-1, kOwnForecastOwner}) {
        Exec(QStringLiteral("update tfctprognoz set owner = ? where id = 3"), {owner});
        EXPECT_EQ(CheckForecastFile(read({111, 131})),
                  kNoPriceUnit.arg(QStringLiteral("Продукт 131"), QStringLiteral("Продукт 130"))
                      + (owner == kOwnForecastOwner ? kSetItHere : kAskTheKeeper).arg(kPriceUnitBook));
    }
    // The store judges what it reaches as it stands then: a unit taken away after the question, by
    // another user or by this connection, refuses the document; nothing of it is stored.
    for (const bool peer : {true, false}) {
        Exec(QStringLiteral("update tclsproduct set measurementPrice = 61 where id = 131"));
        CForecastFile asked = read({111, 131});
        ASSERT_EQ(CheckForecastFile(asked), QString());
        const QString unset = QStringLiteral("update tclsproduct set measurementPrice = null where id = 131");
        if (peer) {
            QSqlDatabase other = AddPeerConnection(QStringLiteral("unit_taker"));
            ASSERT_TRUE(other.open());
            ASSERT_TRUE(QSqlQuery(other).exec(unset));
            other.close();
        } else {
            Exec(unset);
        }
        const CStoreResult stored = StoreForecastFile(asked);
        EXPECT_EQ(stored.outcome, StoreOutcome::Refused) << (peer ? "another user" : "this connection");
        EXPECT_TRUE(
            stored.message.startsWith(kNoPriceUnit.arg(QStringLiteral("Продукт 131"), QStringLiteral("Продукт 130"))))
            << stored.message.toStdString();
        EXPECT_EQ(Count("tfctprognozdata"), 0);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("unit_taker"));
    // A conversion the reached member lacks.
    Exec(QStringLiteral("update tclsproduct set measurementPrice = 61 where id = 131"));
    Exec(QStringLiteral("delete from tclsmconvert"));
    EXPECT_EQ(CheckForecastFile(read({112})),
              kNoConversion.arg(QStringLiteral("Не задана единица пересчёта из 'коп.' в 'руб.'"),
                                QStringLiteral("Продукт 112"), QStringLiteral("Продукт 110"))
                  + kSetItHere.arg(kConversionBook));
    EXPECT_EQ(Count("tfctimportstatus"), 0);
    Exec(QStringLiteral("update tclsproduct set measurementPrice = null where id = 131"));
    CForecastFile elsewhere = read({111, 121});
    EXPECT_EQ(CheckForecastFile(elsewhere), QString());
    EXPECT_TRUE(StoreForecastFile(elsewhere).ok());
    EXPECT_EQ(GroupRowsNotSummed(3, 902), QList<int>());
    EXPECT_TRUE(messages.empty()) << messages.front().text.toStdString();
    EXPECT_EQ(Count("tfctprognozdata", "receiver = 902 and product in (111, 121, 110, 120, 100)"), 5);
}

// Products and prices wait in the database while the user is asked, seen by no other connection and
// locking nothing; once stored they are what lists held in memory store, also when the connection was
// opened again meanwhile and the file is read a second time. A declined or refused document leaves
// neither rows nor waiting tables behind.
TEST_P(HeadlessImportTest, RowsWaitingForTheAnswerAreStoredAsHeldOnesAndLockNothing)
{
    // Another forecast's priced product, which the load leaves as it is.
    Exec(QStringLiteral("insert into tfctprognoz (id, name, year, status) values (6, 'Другой', 2013, 0)"));
    Exec(QStringLiteral("insert into tclsproduct (prognoz, id, parent, name, isgroup, type, position) "
                        "values (6, 1, 0, 'Чужой', 0, 1, 0)"));
    Exec(QStringLiteral(
        "insert into tfctprice (prognoz, product, pricePrev, priceCur, priceNext) values (6, 1, 0, 0, 0)"));
    const CReceiverList receivers{{kSender, 0, QStringLiteral("Управление А"), QString(), 0, kSender},
                                  {kRecipient, kSender, QStringLiteral("Отдел Б"), QString(), 0, kRecipient}};
    const CForecastList forecasts{{kForecast, QStringLiteral("Прогноз-2013"), 2013, -20, QStringLiteral("Минфин"), 1}};
    const CMeasurementList units{{1, "шт", "796", "шт", 1}, {2, "руб", "383", "р", 2}};
    const QString odd = QStringLiteral("Группа \"А\"\t\\ {x,y}\nконец");
    CProductList products(3);
    for (int i = 0; i < 3; ++i)
        std::tie(products[i].id, products[i].prognoz, products[i].parent, products[i].type, products[i].position) =
            std::tuple(i + 1, kForecast, i == 0 ? 0 : 1, i == 0 ? kGroupSumOfMembers : 1, 3 - i);
    std::tie(products[0].name, products[0].isgroup, products[0].offsetMin, products[0].priceIdx) =
        std::tuple(odd, 1, 0.1234564, 1.07);
    std::tie(products[1].name, products[1].measurementNatural, products[1].measurementPrice, products[1].code) =
        std::tuple(QStringLiteral("Товар"), 1, 2, QStringLiteral("<01>"));
    std::tie(products[2].name, products[2].balanceTitle, products[2].offsetMax) =
        std::tuple(QStringLiteral("Топливо"), QStringLiteral("Топливо"), -2.5);
    const auto price = [](int forecast, int product, int cur) {
        return CPriceRecord{-1, forecast, product, Money::fromInt(1), Money::fromInt(cur), Money::fromXmlText(u"0.5")};
    };
    // A second price of product 2, one of a product not sent and one of the other forecast's product.
    const CPriceList prices{price(5, 3, 30), price(5, 1, 10), price(5, 2, 20),
                            price(5, 2, 21), price(5, 9, 90), price(6, 1, 60)};
    const CNsiDocument nsi{kForecast,  kSender, kRecipient, QString(), &receivers, &products,
                           &forecasts, nullptr, nullptr,    &units,    nullptr,    &prices};
    const QString doc = Save(BuildNsiDocument(nsi));
    const QString schema = home() + QLatin1String(ExchangeSchemas::kNsi);
    SetJournal(true);

    const auto rows = [](const QString& sql) {
        QSqlQuery q(GetDBConnection().GetConnection());
        EXPECT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
        QStringList out;
        while (q.next()) {
            QStringList row;
            for (int c = 0; c < q.record().count(); ++c)
                row << q.value(c).toString();
            out << row.join(u'|');
        }
        return out;
    };
    // Prices in the order they were stored.
    const auto stored = [&] {
        return rows(QStringLiteral(
                   "select prognoz, id, parent, measurementNatural, measurementPrice, measurementNatural2, "
                   "measurementPrice2, name, code, position, comment, offsetMin, offsetMax, type, isgroup, "
                   "balanceTitle, avRep, avCur, avProg, priceIdx from tclsproduct order by prognoz, id"))
            + rows(QStringLiteral(
                "select prognoz, product, pricePrev, priceCur, priceNext from tfctprice order by id"));
    };
    const auto reconnect = [&] {
        GetDBConnection().Close();
        ASSERT_TRUE(GetDBConnection().ConnectWith(params()));
    };
    struct Road {
        const char* what;
        bool closedWhileRead;
        bool reopenedBeforeStore;
    };
    // Each road loads the forecast again, as the first load left it.
    {
        CNsiFile file = ReadNsiFile(doc, schema);
        ASSERT_TRUE(StoreNsiFile(file).ok());
    }
    std::optional<QStringList> first, firstJournal;
    for (const Road& road : {Road{"rows staged while read", false, false},
                             Road{"rows held in lists, read without a connection", true, false},
                             Road{"staged rows gone with the connection, read again", false, true}}) {
        messages.clear();
        // A stored product that comes changed, and one that does not come again.
        Exec(QStringLiteral("update tclsproduct set name = 'Старое', measurementNatural = null, offsetMin = 7 "
                            "where prognoz = 5 and id = 2"));
        Exec(QStringLiteral("insert into tclsproduct (prognoz, id, parent, name, isgroup, type, position) "
                            "values (5, 4, 1, 'Снятый', 0, 1, 0)"));
        if (road.closedWhileRead)
            GetDBConnection().Close();
        CNsiFile file = ReadNsiFile(doc, schema);
        ASSERT_TRUE(file.ok()) << road.what << ": " << file.message.toStdString();
        EXPECT_EQ(bool(file.productStage), !road.closedWhileRead) << road.what;
        EXPECT_EQ(file.products.size(), road.closedWhileRead ? 3u : 0u) << road.what;
        if (road.closedWhileRead || road.reopenedBeforeStore)
            reconnect();
        const int journalBefore = int(JournalTexts().size());
        ASSERT_TRUE(StoreNsiFile(file).ok()) << road.what;
        EXPECT_TRUE(messages.empty()) << road.what << ": " << messages.front().text.toStdString();
        // The journal row's line names its new id.
        const QStringList journal =
            JournalTexts().mid(journalBefore).filter(QRegularExpression(QStringLiteral("^(?!Insert importstatus)")));
        const QStringList now = stored();
        if (!first) {
            first = now;
            firstJournal = journal;
        }
        EXPECT_EQ(now, *first) << road.what;
        EXPECT_EQ(journal, *firstJournal) << road.what;
    }
    EXPECT_TRUE(firstJournal->contains(QStringLiteral("Delete Product;  all records for prognoz")));
    EXPECT_EQ(Count("tclsproduct", "prognoz = 5"), 3);
    EXPECT_EQ(Count("tclsproduct",
                    "prognoz = 5 and id = 1 and name = ? and measurementNatural is null "
                    "and balanceTitle = ''",
                    {odd}),
              1);
    EXPECT_EQ(Count("tclsproduct",
                    "prognoz = 5 and id = 2 and balanceTitle = ? and code = '<01>' "
                    "and measurementPrice = 2",
                    {kDefaultBalanceTitle}),
              1);
    EXPECT_EQ(Count("tclsproduct", "prognoz = 6"), 1);
    for (const auto& [forecast, product, cur] :
         {std::tuple(5, 1, 10), std::tuple(5, 2, 20), std::tuple(5, 3, 30), std::tuple(6, 1, 0)}) {
        const auto p = GetPrice(product, forecast);
        ASSERT_TRUE(p) << forecast << "/" << product;
        EXPECT_EQ(p->priceCur, Money::fromInt(cur)) << forecast << "/" << product;
    }
    EXPECT_EQ(Count("tfctprice"), 4);
    EXPECT_EQ(StageTables("tmp_stage"), 0);

    // Read and not yet answered: another connection takes the tables' write lock, and sees no rows.
    {
        CNsiFile pending = ReadNsiFile(doc, schema);
        ASSERT_TRUE(pending.ok() && pending.productStage && pending.priceStage);
        EXPECT_EQ(StageTables("tmp_stage"), 2);
        if (isPg()) {
            CPgAdminSession other(params().dbName);
            EXPECT_EQ(other.exec("begin"), "");
            EXPECT_EQ(other.exec("lock table tclsproduct, tfctprice in access exclusive mode nowait"), "");
            EXPECT_EQ(other.exec("select 1 from pg_class where relpersistence = 't' and relname like 'tmp_stage%' "
                                 "and pg_table_is_visible(oid) having count(*) > 0"),
                      "");
            EXPECT_EQ(other.exec("rollback"), "");
        } else {
            {
                EXPECT_FALSE(OpenDatabase(params(), QStringLiteral("other")));
                QSqlDatabase db = QSqlDatabase::database(QStringLiteral("other"), false);
                QSqlQuery q(db);
                EXPECT_TRUE(q.exec(QStringLiteral("begin immediate"))) << q.lastError().text().toStdString();
                EXPECT_TRUE(q.exec(QStringLiteral("select count(*) from sqlite_temp_master")) && q.next()
                            && q.value(0).toInt() == 0);
                EXPECT_TRUE(q.exec(QStringLiteral("rollback")));
                q.finish();
                db.close();
            }
            QSqlDatabase::removeDatabase(QStringLiteral("other"));
        }
    }
    EXPECT_EQ(stored(), *first) << "declined";
    EXPECT_EQ(StageTables("tmp_stage"), 0) << "declined";

    // Refused by the schema once its products and some prices were read.
    QString text = QString::fromUtf8(ReadFile(doc));
    ASSERT_TRUE(text.contains(QStringLiteral("</pricies>")));
    text.replace(QStringLiteral("</pricies>"), QStringLiteral("<bogus/></pricies>"));
    const QString bad = home() + QStringLiteral("bad.xml");
    WriteFile(bad, text.toUtf8());
    EXPECT_FALSE(ReadNsiFile(bad, schema).ok());
    EXPECT_EQ(stored(), *first) << "refused";
    EXPECT_EQ(StageTables("tmp_stage"), 0) << "refused";
}

// A received forecast's rows, every figure given, with the comments of the document.
struct ReceivedRow {
    int product;
    const char* comment;
};

QString ForecastWithComments(const QString& path, const std::vector<ReceivedRow>& rows)
{
    CTotalForecastList totals;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        CTotalForecastRecord rec;
        rec.id = 100 + int(i);
        rec.prognoz = 3;
        rec.product = rows[i].product;
        int n = 0;
        for (const auto& m : kForecastMoneyColumns)
            rec.*m.field = Money::fromRaw(qint64(i) * 1000 + ++n);
        rec.base = QStringLiteral("основа %1").arg(i);
        rec.baseMethod = int(i);
        totals.push_back(rec);
    }
    XmlDocPtr doc = BuildForecastDocument({5, 7, QString(), 2}, totals);
    std::size_t i = 0;
    for (xmlNodePtr row = xmlDocGetRootElement(doc.get())->children; row; row = row->next)
        if (row->type == XML_ELEMENT_NODE) {
            for (xmlNodePtr field = row->children; field; field = field->next)
                if (field->type == XML_ELEMENT_NODE && xmlStrcmp(field->name, BAD_CAST "comment") == 0)
                    xmlNodeSetContent(field, BAD_CAST rows[i].comment);
            ++i;
        }
    EXPECT_TRUE(SaveExchangeDocument(doc.get(), path));
    return path;
}

// Whether the stage's table answers on a connection: it exists only in the one that read the rows.
bool StageAnswers(QSqlDatabase db, const QString& table, qlonglong* rows = nullptr)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("select count(*) from ") + table) || !q.next())
        return false;
    if (rows)
        *rows = q.value(0).toLongLong();
    return true;
}

// The rows of the received forecast wait in the connection until the user answers: what is stored
// then is what saving the rows one after another stores (the received comment after the stored one,
// of a repeated product the last row, an update line for a stored or repeated product), journal lines
// included; the old-style saves judge.
TEST_P(HeadlessImportTest, StagedForecastRowsStoreWhatSavesOneAfterAnotherStore)
{
    ForecastOfTwoOrganisations();
    SetJournal(true);
    const struct {
        const char* what;
        std::vector<std::pair<int, const char*>> stored; // product, comment (null: NULL)
        std::vector<ReceivedRow> received;
        const char* comment40; // the stored comment of product 40 afterwards
    } cases[] = {
        {"an empty receiver", {}, {{40, "Б"}, {41, ""}}, "Б"},
        {"stored rows: the comments appended", {{40, "А"}, {41, nullptr}}, {{40, "Б"}, {41, "В"}}, "АБ"},
        {"a repeated product over a stored row: the last wins", {{40, "А"}}, {{40, "х"}, {41, "у"}, {40, "я"}}, "Ая"},
        {"a product repeated into an empty receiver", {}, {{41, "п"}, {41, "р"}, {40, ""}}, ""},
    };
    const QString path = home() + QStringLiteral("received.xml");
    const auto arrange = [&](const auto& c) {
        Exec(QStringLiteral("delete from tfctprognozdata"));
        Exec(QStringLiteral("delete from tfctimportstatus"));
        for (const auto& [product, comment] : c.stored)
            Exec(
                QStringLiteral("insert into tfctprognozdata (prognoz, product, receiver, comment) values (3, ?, 7, ?)"),
                {product, comment ? QVariant(QString::fromUtf8(comment)) : QVariant(QMetaType(QMetaType::QString))});
        return JournalTexts().size();
    };
    const auto stored = [&](qsizetype journalFrom) {
        QStringList out =
            RowTexts(QStringLiteral("select product, comment, base, baseMethod, ") + ForecastFigureColumns()
                     + QStringLiteral(" from tfctprognozdata where receiver = 7 order by id"));
        QSqlQuery q(GetDBConnection().GetConnection());
        // An insert line names the row as stored.
        QHash<QString, QString> ids;
        EXPECT_TRUE(q.exec(QStringLiteral("select product, id from tfctprognozdata where receiver = 7")));
        while (q.next())
            ids.insert(q.value(0).toString(), q.value(1).toString());
        static const QRegularExpression inserted(
            QStringLiteral("^Insert PrognozData; id=(\\d+); prognoz=3; product=(\\d+);"));
        for (QString line : JournalTexts().mid(journalFrom))
            if (line.contains(QStringLiteral("PrognozData"))) {
                if (const auto m = inserted.match(line); m.hasMatch() && ids.value(m.captured(2)) == m.captured(1))
                    line.replace(m.capturedStart(1), m.capturedLength(1), QStringLiteral("stored"));
                out << line;
            }
        return out;
    };
    for (const auto& c : cases) {
        ForecastWithComments(path, c.received);
        // The saves one after another of the rows as the document gives them, each comment after the one
        // stored before the import.
        qsizetype from = arrange(c);
        {
            QHash<int, QString> comments;
            for (const ReceivedRow& row : c.received)
                if (const auto rec = GetForecastData({3, 7, row.product}))
                    comments.insert(row.product, rec->comment);
            CTransaction tx;
            for (int i = 0; i < int(c.received.size()); ++i) {
                CForecastDataRecord rec;
                rec.id = 100 + i;
                rec.prognoz = 3;
                rec.receiver = 7;
                rec.product = c.received[std::size_t(i)].product;
                int n = 0;
                for (const auto& m : kForecastMoneyColumns)
                    rec.*m.field = Money::fromRaw(qint64(i) * 1000 + ++n);
                rec.base = QStringLiteral("основа %1").arg(i);
                rec.baseMethod = i;
                rec.comment = comments.value(rec.product) + QString::fromUtf8(c.received[std::size_t(i)].comment);
                ASSERT_TRUE(SaveForecastData(rec, true)) << c.what;
            }
            ASSERT_TRUE(tx.commit());
        }
        const QStringList expected = stored(from);

        from = arrange(c);
        CForecastFile file = ReadForecastFile(path, home() + QStringLiteral("forecast.xsd"));
        ASSERT_TRUE(file.ok()) << c.what << ": " << file.message.toStdString();
        EXPECT_EQ(file.rowCount, int(c.received.size())) << c.what;
        EXPECT_TRUE(StoreForecastFile(file).ok()) << c.what;
        EXPECT_TRUE(messages.empty()) << c.what;
        EXPECT_EQ(stored(from), expected) << c.what;
        EXPECT_EQ(Scalar(QStringLiteral("select comment from tfctprognozdata where receiver = 7 and product = 40"))
                      .toString(),
                  QString::fromUtf8(c.comment40))
            << c.what;
        EXPECT_EQ(Count("tfctimportstatus", "receiver = 7 and event = 1"), 1) << c.what;
        EXPECT_EQ(Count("tclsreceivermap", "receiver = 7 and prognoz = 3 and subReceiverCount = 2"), 1) << c.what;
    }
}

// Before the answer the rows are nobody else's business: another connection neither sees them nor
// waits for a lock while it writes; a declined question leaves nothing behind, and so does a refused
// document; a store the database refuses keeps the rows for the next try.
TEST_P(HeadlessImportTest, ForecastRowsBeforeTheAnswerAreSeenByNoneAndLockNothing)
{
    ForecastOfTwoOrganisations();
    const QString path = ForecastWithComments(home() + QStringLiteral("received.xml"), {{40, "а"}, {41, "б"}});
    const QString schema = home() + QStringLiteral("forecast.xsd");
    const QString insert = QStringLiteral("insert into tfctprognozdata (prognoz, product, receiver) values (3, 40, 5)");
    QString table;
    const auto otherWrites = [&] {
        if (isPg()) {
            CPgAdminSession server(params().dbName);
            EXPECT_NE(server.exec(QStringLiteral("select count(*) from ") + table), "")
                << "another session sees the rows";
            EXPECT_EQ(server.exec("set lock_timeout = 2000"), "");
            EXPECT_EQ(server.exec(insert), "");
            return;
        }
        {
            EXPECT_FALSE(OpenDatabase(params(), QStringLiteral("other")));
            QSqlDatabase db = QSqlDatabase::database(QStringLiteral("other"), false);
            EXPECT_FALSE(StageAnswers(db, table)) << "another connection sees the rows";
            QSqlQuery q(db);
            EXPECT_TRUE(q.exec(QStringLiteral("pragma busy_timeout = 0")));
            EXPECT_TRUE(q.exec(QStringLiteral("begin immediate"))) << q.lastError().text().toStdString();
            EXPECT_TRUE(q.exec(insert));
            EXPECT_TRUE(q.exec(QStringLiteral("commit")));
            q.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("other"));
    };
    {
        CForecastFile file = ReadForecastFile(path, schema);
        ASSERT_TRUE(file.ok() && file.stage) << file.message.toStdString();
        table = file.stage->table();
        qlonglong staged = 0;
        EXPECT_TRUE(StageAnswers(GetDBConnection().GetConnection(), table, &staged));
        EXPECT_EQ(staged, 2);
        otherWrites(); // while the question waits
    }                  // declined
    EXPECT_EQ(StageTables("tmp_stage_forecast"), 0);
    EXPECT_EQ(Count("tfctprognozdata"), 1);
    EXPECT_EQ(Count("tfctprognozdata", "receiver = 7"), 0);
    EXPECT_EQ(Count("tfctimportstatus"), 0);

    // A document refused while it is read: rows of two forecasts.
    {
        const QString mixed = home() + QStringLiteral("mixed.xml");
        QFile in(path), out(mixed);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly));
        QByteArray text = in.readAll();
        const int last = text.lastIndexOf("<prognoz>3</prognoz>");
        ASSERT_GT(last, 0);
        out.write(text.replace(last, 20, "<prognoz>4</prognoz>"));
        out.close();
        const CForecastFile refused = ReadForecastFile(mixed, schema);
        EXPECT_EQ(refused.status, CForecastFile::Refused);
        EXPECT_EQ(StageTables("tmp_stage_forecast"), 0);
        EXPECT_EQ(Count("tfctprognozdata", "receiver = 7"), 0);
    }

    // The database refuses the journal row: nothing is stored, and the same rows go in once it takes it.
    CForecastFile file = ReadForecastFile(path, schema);
    ASSERT_TRUE(file.ok());
    const QString drop = Refuse(QStringLiteral("tfctimportstatus"), QStringLiteral("no journal"));
    EXPECT_FALSE(StoreForecastFile(file).ok());
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(Count("tfctprognozdata", "receiver = 7"), 0);
    EXPECT_EQ(Count("tclsreceivermap", "receiver = 7 and subReceiverCount = 2"), 0);
    Drop(drop);
    messages.clear();
    EXPECT_TRUE(StoreForecastFile(file).ok());
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(Count("tfctprognozdata", "receiver = 7"), 2);
    EXPECT_EQ(
        Scalar(QStringLiteral("select comment from tfctprognozdata where receiver = 7 and product = 41")).toString(),
        QStringLiteral("б"));

    // Another document read before the first one is stored has a table of its own: the first one's rows
    // stay staged.
    Exec(QStringLiteral("delete from tfctprognozdata where receiver = 7"));
    CForecastFile first = ReadForecastFile(path, schema);
    const QString other = ForecastWithComments(home() + QStringLiteral("other.xml"), {{41, "в"}});
    CForecastFile second = ReadForecastFile(other, schema);
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_TRUE(first.stage && first.stage->ready());
    EXPECT_TRUE(StoreForecastFile(first).ok());
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(Count("tfctprognozdata", "receiver = 7"), 2);
    EXPECT_EQ(
        Scalar(QStringLiteral("select comment from tfctprognozdata where receiver = 7 and product = 41")).toString(),
        QStringLiteral("б"));
}

// A received text as long as its column takes goes in whole, and a number led by as many blanks or
// zeros as its room for them; one character more refuses the document while it is read, before the question,
// naming the element, its line and the limit, and nothing is stored or left waiting, but for the
// comments document's comment, which is stored cut to its column. Characters count, not bytes: one
// outside the BMP counts once.
TEST_P(HeadlessImportTest, TextsLongerThanTheirColumnsAreRefusedWhileRead)
{
    ForecastOfTwoOrganisations();
    const CReceiverList receivers{{kSender, 0, "~rn~", QString(), 0, kSender},
                                  {kRecipient, kSender, QStringLiteral("Отдел Б"), QString(), 0, kRecipient}};
    CProductList products(1);
    std::tie(products[0].id, products[0].prognoz, products[0].name, products[0].comment, products[0].position) =
        std::tuple(1, kForecast, "~pn~", "~pk~", 77);
    const CForecastList forecasts{{kForecast, QStringLiteral("Прогноз"), 2013, -20, "~fo~", 1}};
    const CMeasurementList units{{1, QStringLiteral("штука"), "796", "~uo~", 1}};
    const CDocumentationList documents{{1, kForecast, QStringLiteral("Методика"), 0, "~df~", {}}};
    const QString nsi =
        QString::fromUtf8(
            ReadFile(Save(BuildNsiDocument(
                {kForecast, kSender, kRecipient, {}, &receivers, &products, &forecasts, nullptr, &documents, &units}))))
            .replace(QStringLiteral("<position>77<"), QStringLiteral("<position>~pp~<"));
    QString forecast = QString::fromUtf8(ReadFile(ForecastWithComments(home() + "f.xml", {{40, "~c~"}})));
    forecast.replace(QStringLiteral("основа 0"), QStringLiteral("~b~"))
        .replace(QRegularExpression(QStringLiteral("<sumlast>[^<]*<")), QStringLiteral("<sumlast>~sl~<"));
    CForecastDataList rows(1);
    std::tie(rows[0].id, rows[0].product, rows[0].comment) = std::tuple(1, 41, "~k~");
    // Its comment beyond line 65535, which a node of libxml2 cannot hold itself.
    const QString comments = QString::fromUtf8(ReadFile(Save(BuildCommentDocument({7, 3, 5, {}}, rows))))
                                 .replace(QStringLiteral("<prognozdata>"), QString(70000, u'\n') + "<prognozdata>")
                                 .replace(QStringLiteral("<product>41<"), QStringLiteral("<product>~kp~<"));

    // Each document, read from `path` and stored: the refusal, else empty.
    const struct {
        const QString* document;
        std::function<QString(const QString& path)> import;
    } kinds[] = {
        {&nsi,
         [&](const QString& path) {
             CNsiFile f = ReadNsiFile(path, home() + QLatin1String(ExchangeSchemas::kNsi));
             return f.ok() && !StoreNsiFile(f).ok() ? QStringLiteral("not stored") : f.message;
         }},
        {&forecast,
         [&](const QString& path) {
             CForecastFile f = ReadForecastFile(path, home() + QLatin1String(ExchangeSchemas::kForecast));
             return f.ok() && !StoreForecastFile(f).ok() ? QStringLiteral("not stored") : f.message;
         }},
        {&comments,
         [&](const QString& path) {
             const CCommentsFile f = ReadCommentsFile(path, home() + QLatin1String(ExchangeSchemas::kComment));
             return f.ok() && !StoreCommentsFile(f, 7).ok() ? QStringLiteral("not stored") : f.message;
         }},
    };
    const struct {
        int kind;
        const char* mark;
        const char* element;
        const char* stored;
        bool cut = false;             // a longer text is stored as its first 255 characters
        const char* number = nullptr; // a number, led by `pad`
        int most = 255;
        char pad = '0';
        const char* value = nullptr; // that `stored` gives for the number, when not the number
    } fields[] = {
        {0, "~pk~", "comment", "select comment from tclsproduct where prognoz = 5"},
        {0, "~pn~", "name", "select name from tclsproduct where prognoz = 5"},
        {0, "~rn~", "name", "select name from tclsreceiver where importedId = 3"},
        {0, "~fo~", "ownerName", "select ownerName from tfctprognoz where id = 5"},
        {0, "~uo~", "oboznachenie", "select oboznachenie from tclsmeasurement where id = 1"},
        {0, "~df~", "filename", "select filename from tfctdocumentation where prognoz = 5"},
        {1, "~c~", "comment", "select comment from tfctprognozdata where product = 40"},
        {1, "~b~", "base", "select base from tfctprognozdata where product = 40"},
        {2, "~k~", "comment", "select comment from tfcttotalprognoz where product = 41", true},
        {0, "~pp~", "position", "select position from tclsproduct where prognoz = 5", false, "77", kXmlIntMost},
        {1, "~sl~", "sumlast", "select count(*) from tfctprognozdata where product = 40 and sumlast <> 0", false,
         "12.5", kXmlMoneyMost, ' ', "1"},
        {2, "~kp~", "product", "select product from tfcttotalprognoz where product = 41", false, "41", kXmlIntMost},
    };
    const auto text = [&](std::size_t field, int length) {
        if (const char* number = fields[field].number)
            return QString(length - int(std::strlen(number)), QLatin1Char(fields[field].pad)) + QLatin1String(number);
        return QChar(u'А' + int(field)) + QString(length - 2, u'я') + QStringLiteral("\U0001D11E");
    };
    const auto atTheLimit = [&](std::size_t field) {
        const auto& f = fields[field];
        return f.number ? QString::fromLatin1(f.value ? f.value : f.number) : text(field, f.most);
    };
    // The document with every text of its marks at the limit, the one of field `longer` `length`
    // characters long (one beyond its limit: 0).
    const QString path = home() + QStringLiteral("long.xml");
    const auto write = [&](const QString& document, std::size_t longer, int length = 0) {
        QString out = document;
        for (std::size_t i = 0; i < std::size(fields); ++i)
            out.replace(QLatin1String(fields[i].mark),
                        text(i,
                             i != longer  ? fields[i].most
                                 : length ? length
                                          : fields[i].most + 1));
        WriteFile(path, out.toUtf8());
    };
    const auto stored = [&] {
        QStringList out{Scalar("select (select count(*) from tfctimportstatus) + (select count(*) from tclsproduct) "
                               "+ (select count(*) from tclsreceiver)")
                            .toString()};
        for (const auto& f : fields)
            out << Scalar(QString::fromUtf8(f.stored)).toString();
        return out;
    };
    for (const auto& kind : kinds) {
        write(*kind.document, std::size(fields));
        EXPECT_EQ(kind.import(path), "");
    }
    for (std::size_t i = 0; i < std::size(fields); ++i)
        EXPECT_EQ(Scalar(QString::fromUtf8(fields[i].stored)).toString(), atTheLimit(i)) << fields[i].mark;
    EXPECT_TRUE(messages.empty());

    const QStringList before = stored();
    // A comment on the organisation's figures is cut where it ends beyond the column; the one stored
    // before is put back for the cases after it.
    const auto ExpectCut = [&](std::size_t i) {
        const auto& f = fields[i];
        EXPECT_EQ(kinds[f.kind].import(path), "") << f.mark;
        EXPECT_EQ(Scalar(QString::fromUtf8(f.stored)).toString(), QChar(u'А' + int(i)) + QString(254, u'я')) << f.mark;
        Exec(QStringLiteral("update tfcttotalprognoz set comment = ? where product = 41"), {text(i, f.most)});
        Exec(QStringLiteral("delete from tfctimportstatus where id = (select max(id) from tfctimportstatus)"));
    };
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        const auto& f = fields[i];
        const QString& document = *kinds[f.kind].document;
        write(document, i);
        if (f.cut) {
            ExpectCut(i);
            continue;
        }
        const auto line = document.left(document.indexOf(QLatin1String(f.mark))).count(u'\n') + 1;
        EXPECT_EQ(kinds[f.kind].import(path),
                  QStringLiteral("Ошибка при чтении файла %1\nЭлемент «%2» в строке %3 длиннее %4 знаков.")
                      .arg(path, QLatin1String(f.element))
                      .arg(line)
                      .arg(f.most))
            << f.mark;
        EXPECT_EQ(stored(), before) << f.mark;
        EXPECT_EQ(StageTables("tmp_stage"), 0) << f.mark;
    }
    // A comment or a number of megabytes is refused alike, after a read that never holds it.
    for (const std::size_t i : {0, 6, 8, 9, 10, 11}) {
        constexpr int kLength = 4 << 20; // characters, of a comment twice as many bytes
        write(*kinds[fields[i].kind].document, i, kLength);
        ResetPeakMemory();
        const long resident = StatusKiB("VmRSS:");
        if (fields[i].cut)
            ExpectCut(i);
        else
            EXPECT_TRUE(
                kinds[fields[i].kind].import(path).endsWith(QStringLiteral("длиннее %1 знаков.").arg(fields[i].most)))
                << fields[i].mark;
        EXPECT_LT(StatusKiB("VmHWM:") - resident, kLength / 1024) << fields[i].mark << ": KiB";
        EXPECT_EQ(stored(), before) << fields[i].mark;
    }
    EXPECT_TRUE(messages.empty());
}

// However a row's texts are written (a figure led by zeros filling its room for blanks, a text in pieces of
// character data, a comment and a reference), they are stored as the plain document's are, and
// nothing of the blanks between the fields gets into them.
TEST_P(HeadlessImportTest, ARowsTextsAreStoredAsTheyReadWhateverTheirPieces)
{
    ForecastOfTwoOrganisations();
    const QString schema = home() + QStringLiteral("forecast.xsd");
    const QString path = Save(BuildForecastDocument({5, 7, QString(), 0}, SampleTotals(QStringLiteral("основа"))));
    const auto stored = [&](const QByteArray& document) {
        WriteFile(path, document);
        CForecastFile file = ReadForecastFile(path, schema);
        EXPECT_TRUE(file.ok()) << file.message.toStdString();
        EXPECT_TRUE(StoreForecastFile(file).ok());
        QStringList values;
        for (const char* column : {"sumlast", "sumnext", "valuenorm", "sumother", "basemethod", "base", "comment"})
            for (int product : {40, 41})
                values << Scalar(QStringLiteral("select %1 from tfctprognozdata where receiver = 7 and product = ?")
                                     .arg(QLatin1String(column)),
                                 {product})
                              .toString();
        return values;
    };
    const QByteArray plain = ReadFile(path);
    QStringList expected = stored(plain);
    ASSERT_EQ(expected.size(), 14);
    expected[10] += QStringLiteral(" и <&> Ж");
    QByteArray pieces = plain;
    pieces.replace("<sumlast>", "<sumlast>" + QByteArray(kXmlBlankRoom, '0'))
        .replace("<sumnext>", "<sumnext>\n  ")
        .replace("основа</base>", "осн<!-- о -->ова<![CDATA[ и <&> ]]>&#1046;</base>");
    ASSERT_NE(pieces, plain);
    EXPECT_EQ(stored(pieces), expected);
    EXPECT_TRUE(messages.empty());
}

// What SQLite's temporary files of this process hold on disk now, deleted ones included (it names
// them so and unlinks them as it opens them).
qint64 TemporaryFileBytes()
{
    qint64 bytes = 0;
    for (const QFileInfo& fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::Files | QDir::System)) {
        struct stat info;
        if (fd.symLinkTarget().contains(QLatin1String("/etilqs_"))
            && stat(QFile::encodeName(fd.filePath()).constData(), &info) == 0)
            bytes += qint64(info.st_blocks) * 512;
    }
    return bytes;
}

// Rows of products 40 and 41 in turn with long comments: several megabytes, more than the temporary
// database keeps in its cache.
QString LargeForecast(const QString& path, int rows)
{
    static const QByteArray comment = QString(250, QChar(0x0416)).toUtf8();
    std::vector<ReceivedRow> received;
    for (int i = 0; i < rows; ++i)
        received.push_back({40 + i % 2, comment.constData()});
    return ForecastWithComments(path, received);
}

// However the import ends, its waiting rows go and their room in the temporary folder with them.
TEST_P(HeadlessImportTest, AnImportEndedAnyWayGivesItsTemporaryRoomBack)
{
    ForecastOfTwoOrganisations();
    const QString path = LargeForecast(home() + QStringLiteral("received.xml"), 4000);
    const QString schema = home() + QStringLiteral("forecast.xsd");
    const struct {
        const char* what;
        bool store;
        bool refused; // the database refuses the journal row
        qlonglong rows;
    } cases[] = {{"declined", false, false, 0}, {"failed", true, true, 0}, {"answered yes", true, false, 2}};
    for (const auto& c : cases) {
        messages.clear();
        const qint64 before = TemporaryFileBytes();
        const QString drop = c.refused ? Refuse(QStringLiteral("tfctimportstatus"), QStringLiteral("no")) : QString();
        {
            CForecastFile file = ReadForecastFile(path, schema);
            ASSERT_TRUE(file.ok() && file.stage) << c.what;
            if (!isPg()) {
                EXPECT_GT(TemporaryFileBytes(), before + 2'000'000) << c.what << ": the rows are in the folder";
            }
            if (c.store) {
                EXPECT_EQ(StoreForecastFile(file).ok(), !c.refused) << c.what;
            }
        }
        if (!drop.isEmpty())
            Drop(drop);
        EXPECT_EQ(StageTables("tmp_stage"), 0) << c.what;
        EXPECT_EQ(Count("tfctprognozdata", "receiver = 7"), c.rows) << c.what;
        EXPECT_EQ(messages.size(), c.refused ? 1u : 0u) << c.what;
        // The temporary database keeps its first page, and the empty tables in which a store keeps the
        // sender's rows for the moves above it.
        if (!isPg()) {
            EXPECT_LE(TemporaryFileBytes(), std::max<qint64>(before, 16384)) << c.what;
        }
    }
}

LIR_INSTANTIATE_DB_TEST(HeadlessImportTest);

class HeadlessFileImportTest : public HeadlessImportTest { };
INSTANTIATE_TEST_SUITE_P(SQLite, HeadlessFileImportTest, ::testing::Values(SqlDialect::SQLite), DialectName);

// A temporary folder without room refuses the document, naming the folder and the cause rather than the
// document, while it is read when its rows find no room, before the question when they do but their
// store would not, and inside the store when the room went meanwhile; nothing is stored or left waiting.
// The folder is a small file system of its own, mounted where that is allowed. A file database only:
// the server's temporary tables fill the server's disk, not one the test can fill.
TEST_P(HeadlessFileImportTest, AFullTemporaryFolderIsNamedBeforeTheQuestion)
{
    ForecastOfTwoOrganisations();
    Exec(QStringLiteral("insert into tfctprognozdata (prognoz, product, receiver, comment) values (3, 41, 7, 'было')"));
    // A row of a product each: their store sorts and marks them in the folder too.
    static const QByteArray comment = QString(250, QChar(0x0416)).toUtf8();
    std::vector<ReceivedRow> received;
    {
        CTransaction tx;
        for (int product = 1000; product < 9000; ++product) {
            Exec(QStringLiteral("insert into tclsproduct (prognoz, id, parent, name, code, isgroup, type, position) "
                                "values (3, ?, 0, 'Товар', '', 0, 1, 0)"),
                 {product});
            received.push_back({product, comment.constData()});
        }
        ASSERT_TRUE(tx.commit());
    }
    const QString path = ForecastWithComments(home() + QStringLiteral("received.xml"), received);
    SetJournal(true);
    const QString folder = home() + QStringLiteral("tmp");
    const QString full = QStringLiteral("Недостаточно места во временной папке %1: диск заполнен. Освободите место на "
                                        "диске и повторите загрузку. Файл не загружен.")
                             .arg(folder);
    enum class Where { Read, Check, Store };
    for (const Where where : {Where::Read, Where::Check, Where::Store}) {
        SCOPED_TRACE(int(where));
        messages.clear();
        CSmallDisk disk(folder, where == Where::Read ? "1m" : "64m");
        if (!disk.failure().isEmpty())
            GTEST_SKIP() << disk.failure().toStdString();
        // A new connection, whose temporary database is made in the folder.
        ASSERT_TRUE(GetDBConnection().ConnectWith(params()));
        {
            CForecastFile file = ReadForecastFile(path, home() + QStringLiteral("forecast.xsd"));
            if (where == Where::Read) {
                EXPECT_EQ(file.status, CForecastFile::Refused);
                EXPECT_EQ(file.message, full);
                EXPECT_FALSE(file.stage);
            } else {
                ASSERT_TRUE(file.ok() && file.stage) << file.message.toStdString();
                // Room for a quarter of the staged rows again: less than their store takes.
                disk.Leave(file.stage->TemporaryBytes() / 4);
                if (where == Where::Check) {
                    EXPECT_EQ(CheckForecastFile(file), full);
                } else {
                    const CStoreResult stored = StoreForecastFile(file);
                    EXPECT_EQ(stored.outcome, StoreOutcome::Failed);
                    EXPECT_EQ(stored.message, full);
                }
            }
            // The rows' table goes with room to go.
            disk.Leave(64 << 20);
        }
        EXPECT_EQ(StageTables("tmp_stage"), 0);
        EXPECT_EQ(Count("tfctprognozdata", "receiver = 7"), 1);
        EXPECT_TRUE(messages.empty()) << messages.front().text.toStdString();
    }
}

// The room judged before the question is what a received forecast's store takes at its peak, and no
// more than half as much again, with the temporary folder and the database on one small file system:
// into an empty receiver with the journal off, and over the receiver's stored rows with the journal on.
TEST_P(HeadlessFileImportTest, TheRoomJudgedBeforeTheQuestionIsWhatTheStoreTakes)
{
    ForecastOfTwoOrganisations();
    constexpr int kRows = 50000;
    Exec("with recursive x(i) as (select 1 union all select i + 1 from x where i < ?) insert into tclsproduct "
         "(prognoz, id, parent, name, code, isgroup, type, position) select 3, 1000 + i, 0, 'Товар', '', 0, 1, 0 "
         "from x",
         {kRows});
    CTotalForecastList totals(kRows + 1, SampleTotals().front());
    for (int i = 1; i <= kRows; ++i)
        totals[std::size_t(i)].product = 1000 + i;
    const QString path = home() + QStringLiteral("received.xml");
    ASSERT_TRUE(WriteForecastDocument({5, 7, QString(), 0}, totals, path));
    DbConnectParams onDisk = params();
    onDisk.file = home() + QStringLiteral("disk/LIR.db");
    for (const bool over : {false, true}) {
        SCOPED_TRACE(over ? "over stored rows, the journal on" : "into an empty receiver, the journal off");
        ASSERT_TRUE(GetDBConnection().ConnectWith(params()));
        if (over)
            Exec("insert into tfctprognozdata (prognoz, product, receiver, sumLast) select 3, id, 7, 1 from "
                 "tclsproduct");
        SetJournal(over);
        Exec("pragma wal_checkpoint(truncate)");
        GetDBConnection().Close();
        CSmallDisk disk(home() + QStringLiteral("disk"), "256m");
        if (!disk.failure().isEmpty())
            GTEST_SKIP() << disk.failure().toStdString();
        // The document read into a fresh copy of the database on the small disk.
        CForecastFile file;
        const auto read = [&] {
            file = CForecastFile();
            GetDBConnection().Close();
            disk.Leave(1 << 30);
            for (const char* end : {"", "-wal", "-shm"})
                QFile::remove(onDisk.file + QLatin1String(end));
            ASSERT_TRUE(QFile::copy(params().file, onDisk.file));
            ASSERT_TRUE(GetDBConnection().ConnectWith(onDisk));
            file = ReadForecastFile(path, home() + QStringLiteral("forecast.xsd"));
            ASSERT_TRUE(file.ok() && file.stage);
        };
        read();
        if (HasFatalFailure())
            return;
        // The least free room judged enough.
        qint64 low = 0, high = disk.Free();
        while (high - low > 4096) {
            const qint64 middle = (low + high) / 2;
            disk.Leave(middle);
            (ForecastRowsRoomShortage(file.stage->TemporaryBytes(), file.rowCount, 3, 7).isEmpty() ? high : low) =
                middle;
        }
        EXPECT_GT(high, 4 << 20) << "a store of some size";
        // The store's peak, told by the disk itself (a watcher may sleep through it): the store and the
        // checkpoint that copies its log into the database fit in the room judged, not in two thirds of it.
        const qlonglong before = Count("tfctprognozdata", "receiver = 7");
        const auto fits = [&](qint64 room) {
            disk.Leave(room);
            const CStoreResult stored = StoreForecastFile(file);
            if (!stored.ok()) {
                EXPECT_TRUE(stored.message.startsWith(QStringLiteral("Недостаточно места")))
                    << stored.message.toStdString();
                disk.Leave(1 << 30);
                EXPECT_EQ(Count("tfctprognozdata", "receiver = 7"), before) << "nothing stored";
                return false;
            }
            return CSqlQuery(QStringLiteral("pragma wal_checkpoint(truncate)")).exec();
        };
        EXPECT_FALSE(fits(high * 2 / 3));
        read();
        if (HasFatalFailure())
            return;
        EXPECT_TRUE(fits(high));
        disk.Leave(1 << 30);
        EXPECT_EQ(Count("tfctprognozdata", "receiver = 7"), file.rowCount);
    }
    EXPECT_TRUE(messages.empty()) << messages.front().text.toStdString();
}

} // namespace

class HeadlessServerImportTest : public HeadlessImportTest { };
INSTANTIATE_TEST_SUITE_P(PostgreSQL, HeadlessServerImportTest, ::testing::Values(SqlDialect::PostgreSQL), DialectName);

// Before the question a login is refused what the server would refuse its store, in the program's words
// naming the sender and each right it lacks: plain logins the forecast's receiver map that a received
// forecast writes, the sender's rows unless a rights row grants them, the reference data, and the
// comments of a forecast their rights rows do not name; an expert nothing. A store the server refuses
// after all fails as not permitted, in the program's words, and stores nothing.
TEST_P(HeadlessServerImportTest, ALoginIsRefusedBeforeTheQuestionWhatTheServerWouldRefuseItsStore)
{
    ForecastOfTwoOrganisations();
    // Sender 7 and its sibling 8 below this ministry, the organisation above, and another forecast.
    Exec("update tclsreceiver set category = 5 where id = 7");
    Exec("update tclsreceiver set isgroup = 1 where id = 5");
    Exec("insert into tclsreceiver (id, category, name, position, importedId, type, isgroup) values "
         "(8, 5, 'Управление Б', 1, 8, 1, 0), (1, -1, 'Главк', 0, 1, 1, 0)");
    Exec("insert into tfctprognoz (id, name, year, status) values (4, 'Другой', 2026, 1)");
    Exec("insert into tclsreceivermap (prognoz, receiver) values (3, 8), (3, 1), (4, 5)");
    const QString forecastPath = home() + QStringLiteral("forecast.xml");
    ASSERT_TRUE(WriteForecastDocument({5, 7, QString(), 0}, SampleTotals(), forecastPath));
    CForecastDataRecord comment;
    comment.product = 40;
    comment.comment = QStringLiteral("Проверить");
    const CCommentsFile comments = ReadComments(BuildCommentDocument({1, 3, 5, QString()}, {comment}));
    CReceiverList parties{{0, 0, QStringLiteral("Главк"), QString(), 0, 1},
                          {0, 0, QStringLiteral("Министерство"), QString(), 0, 5}};
    const CForecastList forecasts = {{4, QStringLiteral("Другой"), 2026, -20, QString(), 1}};
    const QString nsi = home() + QStringLiteral("nsi.xml");
    ASSERT_TRUE(SaveExchangeDocument(BuildNsiDocument({4, 1, 5, QString(), &parties, nullptr, &forecasts}).get(), nsi));
    const auto user = [&](int forecast, int receiver) {
        const QString login = AddLogin(QStringLiteral("lir_users"));
        Exec("insert into tfctuserrights (UserSID, ForecastID, ReceiverID) values (convert_to(?, 'UTF8'), ?, ?)",
             {login, forecast, receiver});
        return login;
    };

    namespace texts = ReceiptRightsTexts;
    const struct {
        const QString* head;
        unsigned needed;
        int forecast, sender;
        QString senderName;
        std::function<CStoreResult()> store; // read and stored as the login
    } documents[] = {
        {&texts::kForecast, RR_RECEIVER_DATA | RR_FORECAST_RECEIVERS, 3, 7, QStringLiteral("Управление А"),
         [&] {
             CForecastFile file = ReadForecastFile(forecastPath, home() + QStringLiteral("forecast.xsd"));
             return StoreForecastFile(file);
         }},
        {&texts::kComments, RR_FORECAST_COMMENTS, 3, 1, QStringLiteral("Главк"),
         [&] { return StoreCommentsFile(comments, 1); }},
        // Of forecast 4, whose receivers no rights row holds.
        {&texts::kNsi, RR_REFERENCE_DATA, 4, 0, QStringLiteral("Главк"),
         [&] {
             CNsiFile file = ReadNsiFile(nsi, home() + QStringLiteral("lir.xsd"));
             return StoreNsiFile(file);
         }},
    };
    const QString map = texts::kForecastReceivers, all = texts::kReferenceData;
    const QString data =
        texts::kReceiverData.arg(QStringLiteral("Управление А"), QStringLiteral("Прогноз")) + texts::kAnd;
    const struct {
        QString login;
        QString lacking[3]; // of each document
    } logins[] = {
        {user(3, 7), {map, QString(), all}},
        {user(3, 8), {data + map, QString(), all}},
        {user(4, 5), {data + map, texts::kForecastData.arg(QStringLiteral("Прогноз")), all}},
        {AddLogin(QStringLiteral("lir_experts")), {}},
    };
    for (std::size_t d = 0; d < std::size(documents); ++d) {
        for (const auto& l : logins) {
            SCOPED_TRACE(QStringLiteral("%1: %2").arg(d).arg(l.login).toStdString());
            ASSERT_TRUE(ConnectAs(l.login));
            const auto& doc = documents[d];
            const QString refusal =
                ReceiptRightsRefusal(*doc.head, doc.needed, doc.forecast, doc.sender, doc.senderName);
            EXPECT_EQ(refusal,
                      l.lacking[d].isEmpty() ? QString() : doc.head->arg(doc.senderName, l.login, l.lacking[d]));
            const qlonglong journal = Count("tfctimportstatus");
            const CStoreResult stored = doc.store();
            EXPECT_EQ(stored.ok(), refusal.isEmpty()) << stored.message.toStdString();
            EXPECT_EQ(stored.outcome == StoreOutcome::NotPermitted && stored.message == StoreTexts::kNotPermitted,
                      !refusal.isEmpty());
            EXPECT_EQ(Count("tfctimportstatus"), journal + (stored.ok() ? 1 : 0));
        }
    }
    EXPECT_TRUE(messages.empty()) << messages.front().text.toStdString();
}

// The server ends the program's session while a received forecast is stored and its rows wait for
// another session's row lock: the program says so in its own words (never the driver's English),
// nothing is stored, and the same file goes in afterwards on a new connection.
TEST_P(HeadlessServerImportTest, AForecastWhoseSessionTheServerEndsSaysSoAndGoesInLater)
{
    ForecastOfTwoOrganisations();
    Exec(QStringLiteral("insert into tfctprognozdata (prognoz, product, receiver, comment) values (3, 41, 7, 'было')"));
    const QString path = Save(BuildForecastDocument({5, 7, QString(), 0}, SampleTotals()));
    const QString schema = home() + QStringLiteral("forecast.xsd");

    CPgAdminSession other(params().dbName);
    ASSERT_EQ(other.exec("begin"), "");
    ASSERT_EQ(other.exec("update tfctprognozdata set comment = 'занято' where receiver = 7 and product = 41"), "");
    {
        CForecastFile file = ReadForecastFile(path, schema);
        ASSERT_TRUE(file.ok()) << file.message.toStdString();
        QString failure;
        std::thread server(
            [&, pid = ServerSessionId()] { failure = TerminateOnceWaiting(params().dbName, pid, 10000); });
        EXPECT_FALSE(StoreForecastFile(file).ok());
        server.join();
        EXPECT_EQ(failure, "");
    }
    EXPECT_EQ(other.exec("rollback"), "");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.contains(QStringLiteral("Соединение с сервером базы данных потеряно.")))
        << messages[0].text.toStdString();
    EXPECT_EQ(Count("tfctprognozdata"), 1);
    EXPECT_EQ(Count("tfctimportstatus"), 0);

    messages.clear();
    CForecastFile again = ReadForecastFile(path, schema);
    ASSERT_TRUE(again.ok());
    EXPECT_TRUE(StoreForecastFile(again).ok());
    EXPECT_TRUE(messages.empty()) << messages.front().text.toStdString();
    EXPECT_EQ(Count("tfctprognozdata", "receiver = 7"), 2);
    EXPECT_EQ(Count("tfctimportstatus", "receiver = 7 and event = 1"), 1);
}
