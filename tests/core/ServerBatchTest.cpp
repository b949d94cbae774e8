// Statements sent to the server together answer as each would alone; a failure inside them ends them
// cleanly (a stop: StatementStopTest). On SQLite each runs alone, with the same answers.
#include "DbTest.h"
#include "db/BulkStatement.h"
#include "db/SqlQuery.h"

#include <QSqlQuery>

#include <memory>
#include <vector>

namespace {

class ServerBatchTest : public DbTest { };
LIR_INSTANTIATE_DB_TEST(ServerBatchTest);

struct Statement {
    const char* sql;
    QVariantList values;
};

// Every row's values as text with their type and nullness, those of the named columns also as the
// program reads them, and the rows the statement touched.
QStringList Answer(CSqlQuery& q, bool ran, bool writes)
{
    QStringList out{ran ? QStringLiteral("ran") : QStringLiteral("failed: ") + q.lastError().databaseText()};
    if (!ran)
        return out;
    while (q.next()) {
        for (int c = 0; q.value(c).isValid(); ++c) {
            const QVariant v = q.value(c);
            out << QStringLiteral("%1:%2").arg(QLatin1String(v.typeName()),
                                               v.isNull() ? QStringLiteral("null") : v.toString());
        }
        for (const char* name : {"id", "name", "n", "d", "b", "big", "least", "half", "missing"})
            out << QStringLiteral("%1:%2/%3/%4/%5")
                       .arg(QLatin1String(name))
                       .arg(q.intValue(name, -7))
                       .arg(q.decimal(name, -7.5))
                       .arg(q.text(name))
                       .arg(q.isNull(name));
    }
    // What a select touched is no answer of SQLite's.
    if (writes)
        out << QString::number(q.numRowsAffected());
    return out;
}

TEST_P(ServerBatchTest, StatementsSentTogetherAnswerAsEachAlone)
{
    Exec("insert into tFctPrognoz (id, name, year, status) values (1, 'Прогноз «один»', 2026, 0)");
    const std::vector<Statement> statements = {
        {"select id, name, year, status from tFctPrognoz where id = ?", {1}},
        {"insert into tFctPrognoz (id, name, year, status) values (?, ?, ?, ?)", {2, QStringLiteral("два"), 2027, 1}},
        {"select count(*), max(year), min(name) from tFctPrognoz where year >= ?", {2026}},
        {"update tFctPrognoz set name = ? where id >= ?", {QStringLiteral("ё"), 1}},
        {"select name, cast(null as integer) as n, cast(12.3400 as numeric(19,4)) as d, cast(-5 as bigint) as b, "
         "cast(9000000000 as bigint) as big, cast(-2147483648 as integer) as least, 2.5 * year as half "
         "from tFctPrognoz where id = ? order by id",
         {2}},
        {"select id from tFctPrognoz where id > ? order by id", {100}},
    };
    const auto run = [&](bool together) {
        std::vector<std::unique_ptr<CSqlQuery>> queries;
        CServerBatch batch;
        for (const Statement& s : statements) {
            queries.push_back(std::make_unique<CSqlQuery>(QString::fromUtf8(s.sql), CSqlQuery::Batched()));
            queries.back()->bindAll(s.values);
            batch.Add(*queries.back());
        }
        if (together) {
            EXPECT_EQ(batch.Run(), isPg()) << "sent together only to a server";
        }
        QList<QStringList> answers;
        for (auto& q : queries)
            answers << Answer(*q, q->exec(), !q->sql().startsWith(QLatin1String("select")));
        return answers;
    };
    QList<QStringList> alone;
    {
        CTransaction tx;
        alone = run(false);
    }
    QList<QStringList> together;
    {
        CTransaction tx;
        // Right after the driver's own read of rows, which it reads one by one.
        CSqlQuery read(QStringLiteral("select id from tFctPrognoz order by id"));
        ASSERT_TRUE(read.exec());
        while (read.next()) { }
        together = run(true);
        ASSERT_TRUE(tx.commit());
    }
    ASSERT_EQ(together.size(), alone.size());
    for (qsizetype i = 0; i < alone.size(); ++i)
        EXPECT_EQ(together[i], alone[i]) << statements[std::size_t(i)].sql;
    EXPECT_EQ(Count("tFctPrognoz"), 2);
    EXPECT_EQ(Scalar("select name from tFctPrognoz where id = 2").toString(), QStringLiteral("ё"));
}

TEST_P(ServerBatchTest, AFailedStatementFailsItAndOnAServerThoseAfterIt)
{
    Exec("insert into tFctPrognoz (id, name, year, status) values (1, 'a', 2026, 0)");
    const char* const sql[] = {
        "insert into tFctPrognoz (id, name, year, status) values (2, 'b', 2026, 0)",
        "insert into tFctPrognoz (id, name, year, status) values (1, 'again', 2026, 0)",
        "insert into tFctPrognoz (id, name, year, status) values (3, 'c', 2026, 0)",
    };
    {
        CTransaction tx;
        std::vector<std::unique_ptr<CSqlQuery>> queries;
        CServerBatch batch;
        for (const char* s : sql) {
            queries.push_back(std::make_unique<CSqlQuery>(QString::fromUtf8(s), CSqlQuery::Batched()));
            batch.Add(*queries.back());
        }
        EXPECT_EQ(batch.Run(), isPg());
        EXPECT_TRUE(queries[0]->exec());
        EXPECT_FALSE(queries[1]->exec());
        EXPECT_FALSE(queries[1]->lastError().databaseText().isEmpty());
        if (isPg()) {
            EXPECT_EQ(queries[1]->lastError().driverText(), QStringLiteral("Сервер базы данных не выполнил запрос."));
            EXPECT_EQ(queries[1]->lastError().nativeErrorCode(), QStringLiteral("23505"));
        }
        // The server refuses what follows in the same batch; SQLite runs it alone.
        EXPECT_EQ(queries[2]->exec(), !isPg());
    }
    EXPECT_EQ(Count("tFctPrognoz"), 1);
    // The connection serves the next statement.
    CSqlQuery next(QStringLiteral("select count(*) from tFctPrognoz"));
    ASSERT_TRUE(next.exec() && next.next());
    EXPECT_EQ(next.value(0).toInt(), 1);
}

// A statement new to the connection is prepared with the others; one that could not be prepared is
// prepared again when it is sent again.
TEST_P(ServerBatchTest, AStatementThatFailedToPrepareIsPreparedAgain)
{
    const QString later = QStringLiteral("select count(*) from lir_batch_later where x > ?");
    const auto send = [&] {
        CSqlQuery first(QStringLiteral("select ? + 1"), CSqlQuery::Batched());
        CSqlQuery second(later, CSqlQuery::Batched());
        first.bind(1);
        second.bind(0);
        CServerBatch batch;
        batch.Add(first);
        batch.Add(second);
        EXPECT_EQ(batch.Run(), isPg());
        const bool firstRan = first.exec() && first.next() && first.value(0).toInt() == 2;
        const bool secondRan = second.exec() && second.next() && second.value(0).toInt() == 1;
        return std::make_pair(firstRan, secondRan);
    };
    EXPECT_EQ(send(), std::make_pair(true, false)) << "the table does not exist yet";
    QSqlQuery direct(GetDBConnection().GetConnection());
    ASSERT_TRUE(direct.exec(QStringLiteral("create table lir_batch_later (x integer)")));
    Exec("insert into lir_batch_later (x) values (1)");
    EXPECT_EQ(send(), std::make_pair(true, true));
}

// A transaction whose BEGIN waits for its first statement holds what runs in it, sent together or
// alone; one that ran nothing ends either way without a word to the server.
TEST_P(ServerBatchTest, ADeferredBeginHoldsWhatRunsInItsTransaction)
{
    int id = 0;
    for (const bool together : {false, true})
        for (const bool commit : {false, true})
            for (const bool empty : {false, true}) {
                SCOPED_TRACE(QStringLiteral("%1, %2%3")
                                 .arg(together ? "together" : "alone", commit ? "commit" : "rollback",
                                      empty ? ", nothing run" : "")
                                 .toStdString());
                const qlonglong before = Count("tFctPrognoz");
                {
                    CTransaction tx{CTransaction::Deferred()};
                    ASSERT_TRUE(tx.isActive());
                    if (!empty) {
                        CSqlQuery insert(QStringLiteral("insert into tFctPrognoz (id, name, year, status) "
                                                        "values (?, 'd', 2026, 0)"),
                                         CSqlQuery::Batched());
                        insert.bind(++id);
                        CSqlQuery count(QStringLiteral("select count(*) from tFctPrognoz"), CSqlQuery::Batched());
                        CServerBatch batch;
                        batch.Add(insert);
                        batch.Add(count);
                        if (together) {
                            EXPECT_EQ(batch.Run(), isPg());
                        }
                        ASSERT_TRUE(insert.exec());
                        ASSERT_TRUE(count.exec() && count.next());
                        EXPECT_EQ(count.value(0).toLongLong(), before + 1);
                    }
                    if (commit) {
                        EXPECT_TRUE(tx.commit());
                    }
                }
                EXPECT_EQ(Count("tFctPrognoz"), before + (commit && !empty ? 1 : 0));
            }
}

} // namespace

namespace {

// A value with all that tells it apart: its type, nullness, and for a date-time its zone too.
QString Described(const QVariant& v)
{
    QString text = v.toString();
    if (v.typeId() == QMetaType::QDateTime) {
        const QDateTime d = v.toDateTime();
        text = QStringLiteral("%1 %2 %3").arg(d.toString(Qt::ISODateWithMs)).arg(d.timeSpec()).arg(d.offsetFromUtc());
    } else if (v.typeId() == QMetaType::QByteArray) {
        text = QString::fromLatin1(v.toByteArray().toHex());
    }
    return QStringLiteral("%1%2%3:%4")
        .arg(QLatin1String(v.typeName()), v.isValid() ? "" : " invalid", v.isNull() ? " null" : "", text);
}

// Each row's values and each column as the program's reads take it, with what the reads refused.
QStringList ReadWhole(CSqlQuery& q, const std::vector<QByteArray>& columns)
{
    QStringList out;
    while (q.next())
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const char* name = columns[c].constData();
            out << QStringLiteral("%1 %2 | %3 %4 %5 %6 %7 %8 %9")
                       .arg(QLatin1String(name), Described(q.value(int(c))))
                       .arg(q.intValue(name, -7))
                       .arg(q.longValue(name, -7))
                       .arg(q.text(name), q.money(name).toXmlText())
                       .arg(q.decimal(name, -7.5))
                       .arg(q.date(name).toString(Qt::ISODate), QString::fromLatin1(q.bytes(name).toHex()));
        }
    out << QStringLiteral("refused: %1 %2").arg(q.readFailed()).arg(q.lastError().nativeErrorCode());
    return out;
}

class ServerAnswerTest : public DbTest { };
INSTANTIATE_TEST_SUITE_P(Server, ServerAnswerTest, ::testing::Values(SqlDialect::PostgreSQL), DialectName);

// A statement answered through libpq's answer reads as the same statement answered through Qt's
// driver, over every column type the program reads, in two zones of the session.
TEST_P(ServerAnswerTest, ValuesFromTheAnswerAreWhatTheDriverGives)
{
    const std::vector<QByteArray> columns = {"i2", "i4", "i8",    "m", "d6", "f4", "f8", "b", "t",
                                             "v",  "c",  "bytes", "d", "ts", "tz", "o",  "nm"};
    const QString sql = QStringLiteral(
        "select cast(i2 as int2) as i2, cast(i4 as int4) as i4, cast(i8 as int8) as i8, cast(m as numeric(19,4)) as m, "
        "cast(d6 as numeric(20,6)) as d6, cast(f4 as float4) as f4, cast(f8 as float8) as f8, cast(b as boolean) as b, "
        "cast(t as text) as t, cast(v as varchar(20)) as v, cast(c as char(3)) as c, cast(bytes as bytea) as bytes, "
        "cast(d as date) as d, cast(ts as timestamp) as ts, cast(tz as timestamptz) as tz, cast(o as oid) as o, "
        "cast(nm as name) as nm from (values "
        "('7', '-2147483648', '9000000000', '12.3400', '0.000001', '1.1', '2.5e300', 't', 'Прогноз «один»', 'ё', "
        "'ab', '\\x00ff', '2026-12-14', '2026-12-14 07:40:00', '2026-12-14 07:40:00+03', '4000000000', 'n'), "
        "('-32768', '2147483647', '-5', '-922337203685477.5807', '99999999999999.999999', 'NaN', '-Infinity', 'f', '', "
        "'12', '1', '', '0001-01-01 BC', '2026-12-14 07:40:00.9996', '1900-01-01 00:00:00+00', '0', ''), "
        "('1', '12', '1', '100000000000000.0000', '-1.5', '3', '1e-320', 't', '12.0000', ' 7', '', 'x', 'infinity', "
        "'infinity', '2026-06-01 23:59:59.5+05:30', '12', '12'), "
        "(null, null, null, null, null, null, null, null, null, null, null, null, null, null, null, null, null)) "
        "as r(i2, i4, i8, m, d6, f4, f8, b, t, v, c, bytes, d, ts, tz, o, nm) where ? = 1");
    for (const char* zone : {"UTC", "Asia/Kolkata"}) {
        SCOPED_TRACE(zone);
        CSqlQuery set(QStringLiteral("select set_config('TimeZone', ?, false)"));
        set.bind(QString::fromLatin1(zone));
        ASSERT_TRUE(set.exec() && set.next() && !set.next());
        CErrorCollector errors;
        CSqlQuery driver(sql);
        driver.bind(1);
        ASSERT_TRUE(driver.exec());
        const QStringList expected = ReadWhole(driver, columns);
        CSqlQuery answered(sql, CSqlQuery::Batched());
        answered.bind(1);
        CSqlQuery second(QStringLiteral("select 1"), CSqlQuery::Batched());
        CServerBatch batch;
        batch.Add(answered);
        batch.Add(second);
        ASSERT_TRUE(batch.Run());
        ASSERT_TRUE(answered.exec());
        EXPECT_EQ(ReadWhole(answered, columns), expected);
        EXPECT_EQ(expected.size(), 4 * qsizetype(columns.size()) + 1);
        EXPECT_TRUE(errors.empty());
    }

    // Every column type of the program's tables reads so too.
    CSqlQuery types(
        QStringLiteral("select distinct format_type(a.atttypid, null) from pg_attribute a "
                       "join pg_class c on c.oid = a.attrelid join pg_namespace n on n.oid = c.relnamespace "
                       "where n.nspname = 'public' and c.relkind in ('r', 'v') and a.attnum > 0 "
                       "and not a.attisdropped order by 1"));
    ASSERT_TRUE(types.exec());
    QStringList seen;
    while (types.next())
        seen << types.text("format_type");
    for (const QString& type : seen) {
        SCOPED_TRACE(type.toStdString());
        const QString one = QStringLiteral("select cast(null as %1) as x, cast(? as %1) as y").arg(type);
        const QString value = type == QLatin1String("boolean") ? QStringLiteral("t")
            : type.startsWith(QLatin1String("timestamp")) || type.startsWith(QLatin1String("date"))
            ? QStringLiteral("2026-12-14 07:40:00")
            : QStringLiteral("1");
        CSqlQuery driver(one);
        driver.bind(value);
        ASSERT_TRUE(driver.exec());
        const QStringList expected = ReadWhole(driver, {"x", "y"});
        CSqlQuery answered(one, CSqlQuery::Batched());
        answered.bind(value);
        CServerBatch batch;
        batch.Add(answered);
        ASSERT_TRUE(batch.Run());
        ASSERT_TRUE(answered.exec());
        EXPECT_EQ(ReadWhole(answered, {"x", "y"}), expected);
    }
    EXPECT_GE(seen.size(), 8) << seen.join(u',').toStdString();
    RecordProperty("types", seen.join(u',').toStdString());
}

// What the answer cannot give as the driver does is refused, never read otherwise: a column of a type
// the program has no reading for (told once), and an integer beyond int's range on either way.
TEST_P(ServerAnswerTest, WhatCannotBeReadIsRefused)
{
    const QString sql = QStringLiteral("select cast('1 day' as interval) as span, cast(1e20 as numeric) as big, "
                                       "cast(-3e9 as float8) as low, '99999999999' as long, '12.0000' as fits");
    for (const bool together : {false, true}) {
        SCOPED_TRACE(together ? "from the answer" : "through the driver");
        CErrorCollector errors;
        const auto q =
            together ? std::make_unique<CSqlQuery>(sql, CSqlQuery::Batched()) : std::make_unique<CSqlQuery>(sql);
        CServerBatch batch;
        batch.Add(*q);
        EXPECT_EQ(together && batch.Run(), together);
        ASSERT_TRUE(q->exec() && q->next());
        for (const char* name : {"big", "low", "long"})
            EXPECT_EQ(q->intValue(name, -7), -7) << name;
        EXPECT_EQ(q->intValue("fits", -7), 12);
        EXPECT_TRUE(q->readFailed());
        EXPECT_EQ(q->lastError().nativeErrorCode(), QStringLiteral("22003"));
        if (together) {
            EXPECT_FALSE(q->value("span").isValid());
            EXPECT_EQ(q->text("span"), QString());
            ASSERT_EQ(errors.errors().size(), 1u) << "told once";
            EXPECT_TRUE(errors.errors()[0].description.contains(QStringLiteral("«span»")));
        }
        static_cast<void>(errors.take());
    }
}

} // namespace
