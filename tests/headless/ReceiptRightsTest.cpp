// What a login may store of a received document, judged before the question on the server with real
// logins of each group, against what the server then lets each store write.
#include "CommentsFile.h"
#include "DbTest.h"
#include "ExchangeDocuments.h"
#include "ExchangeTestSupport.h"
#include "ForecastFile.h"
#include "NsiFile.h"
#include "ReceiptPermission.h"

#include "tables/ImportEventTypes.h"

#include <functional>

namespace {

class ReceiptRightsTest : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        if (IsSkipped())
            return;
        CopySchemas(home());
        SeedImportEventTypes();
        Exec("insert into tfctprognoz (id, name, year, status) values (3, 'Прогноз-2026', 2026, 1), "
             "(4, 'Другой', 2026, 1)");
        // The organisation above (unplaced), this ministry and two of its departments.
        Exec("insert into tclsreceiver (id, category, name, position, importedId, type, isgroup) values "
             "(1, -1, 'Главк', 0, 1, 1, 0), (5, 0, 'Министерство', 0, 5, 1, 1), "
             "(902, 5, 'Управление 902', 1, 902, 1, 0), (903, 5, 'Управление 903', 2, 903, 1, 0)");
        Exec("insert into tclsreceivermap (prognoz, receiver) values (3, 1), (3, 5), (3, 902), (3, 903), (4, 5)");
        for (int product : {40, 41})
            Exec("insert into tclsproduct (prognoz, id, parent, name, code, isgroup, type, position) "
                 "values (3, ?, 0, 'Товар', '', 0, 1, 0)",
                 {product});
    }

    // A login of lir_users with a rights row of the receiver in the forecast.
    QString User(int forecast, int receiver)
    {
        const QString login = AddLogin(QStringLiteral("lir_users"));
        Exec("insert into tfctuserrights (UserSID, ForecastID, ReceiverID) values (convert_to(?, 'UTF8'), ?, ?)",
             {login, forecast, receiver});
        return login;
    }

    QString Save(const QString& name, const XmlDocPtr& doc)
    {
        const QString path = home() + name;
        EXPECT_TRUE(doc && SaveExchangeDocument(doc.get(), path));
        return path;
    }
};
INSTANTIATE_TEST_SUITE_P(Server, ReceiptRightsTest, ::testing::Values(SqlDialect::PostgreSQL), DialectName);

// Plain logins lack what the store of a forecast from 902 writes (the forecast's receiver map, and the
// sender's rows unless their rights rows grant them), the reference data, and the comments of a
// forecast their rights rows do not name; an expert lacks nothing. What the judgement says agrees with
// what the server lets each store write: a store it refused fails as not permitted, in the program's
// words, and stores nothing.
TEST_P(ReceiptRightsTest, ALoginIsRefusedBeforeTheQuestionWhatTheServerWouldRefuseItsStore)
{
    const QString forecastPath =
        Save(QStringLiteral("forecast.xml"), BuildForecastDocument({5, 902, {}, 0}, SampleTotals()));
    CForecastDataRecord comment;
    comment.product = 40;
    comment.comment = QStringLiteral("Проверить");
    const QString commentPath = Save(QStringLiteral("comment.xml"), BuildCommentDocument({1, 3, 5, {}}, {comment}));
    CReceiverList parties(2);
    parties[0] = {0, 0, QStringLiteral("Главк"), QString(), 0, 1};
    parties[1] = {0, 0, QStringLiteral("Министерство"), QString(), 0, 5};
    // Of forecast 4, whose receivers no rights row of forecast 3 holds.
    const CForecastList forecasts = {{4, QStringLiteral("Другой"), 2026, -20, QString(), 1}};
    CNsiDocument nsi{4, 1, 5, QString(), &parties, nullptr, &forecasts};
    const QString nsiPath = Save(QStringLiteral("nsi.xml"), BuildNsiDocument(nsi));

    using namespace ReceiptRightsTexts;
    const QString map = kForecastReceivers;
    const QString data902 = kReceiverData.arg(QStringLiteral("Управление 902"), QStringLiteral("Прогноз-2026"));
    const struct Document {
        const char* what;
        const QString* head;
        unsigned needed;
        int forecast;
        int sender;
        QString senderName;
        std::function<CStoreResult()> store; // the file read and stored as the login
    } documents[] = {
        {"forecast", &kForecast, RR_RECEIVER_DATA | RR_FORECAST_RECEIVERS, 3, 902, QStringLiteral("Управление 902"),
         [&] {
             CForecastFile file = ReadForecastFile(forecastPath, home() + QStringLiteral("forecast.xsd"));
             EXPECT_TRUE(file.ok()) << file.message.toStdString();
             return StoreForecastFile(file);
         }},
        {"comments", &kComments, RR_FORECAST_COMMENTS, 3, 1, QStringLiteral("Главк"),
         [&] {
             const CCommentsFile file = ReadCommentsFile(commentPath, home() + QStringLiteral("comment.xsd"));
             EXPECT_TRUE(file.ok()) << file.message.toStdString();
             return StoreCommentsFile(file, 1);
         }},
        {"reference data", &kNsi, RR_REFERENCE_DATA, 4, 0, QStringLiteral("Главк"),
         [&] {
             CNsiFile file = ReadNsiFile(nsiPath, home() + QStringLiteral("lir.xsd"));
             EXPECT_TRUE(file.ok()) << file.message.toStdString();
             return StoreNsiFile(file);
         }},
    };
    const QString u902 = User(3, 902), u903 = User(3, 903), other = User(4, 5);
    const QString expert = AddLogin(QStringLiteral("lir_experts"));
    const struct {
        QString login;
        QString lacking[3]; // of each document, in the words of the refusal
    } logins[] = {
        {u902, {map, QString(), kReferenceData}},
        {u903, {data902 + kAnd + map, QString(), kReferenceData}},
        {other, {data902 + kAnd + map, kForecastData.arg(QStringLiteral("Прогноз-2026")), kReferenceData}},
        {expert, {}},
    };
    for (std::size_t d = 0; d < std::size(documents); ++d) {
        const Document& doc = documents[d];
        for (const auto& l : logins) {
            SCOPED_TRACE(doc.what + (": " + l.login.toStdString()));
            messages.clear();
            ASSERT_TRUE(ConnectAs(l.login));
            const QString refusal =
                ReceiptRightsRefusal(*doc.head, doc.needed, doc.forecast, doc.sender, doc.senderName);
            EXPECT_EQ(refusal,
                      l.lacking[d].isEmpty() ? QString() : doc.head->arg(doc.senderName, l.login, l.lacking[d]));
            const qlonglong journal = Count("tfctimportstatus");
            const CStoreResult stored = doc.store();
            EXPECT_EQ(stored.ok(), refusal.isEmpty()) << stored.message.toStdString();
            EXPECT_EQ(Count("tfctimportstatus"), journal + (stored.ok() ? 1 : 0));
            if (!refusal.isEmpty()) {
                EXPECT_EQ(stored.outcome, StoreOutcome::NotPermitted);
                EXPECT_EQ(stored.message, StoreTexts::kNotPermitted);
            }
            EXPECT_TRUE(messages.empty()) << messages.front().text.toStdString();
        }
    }
    ASSERT_TRUE(ConnectAs(QString()));
    EXPECT_EQ(Count("tfctprognozdata", "prognoz = 3 and receiver = 902"), 2) << "the expert's";
}

} // namespace
