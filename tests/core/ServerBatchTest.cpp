// Statements sent to the server together answer as each would alone; a failure inside them ends them
// cleanly (a stop: StatementStopTest). On SQLite each runs alone, with the same answers.
#include "DbTest.h"
#include "db/BulkStatement.h"
#include "db/SqlQuery.h"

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
        // The server refuses what follows in the same batch; SQLite runs it alone.
        EXPECT_EQ(queries[2]->exec(), !isPg());
    }
    EXPECT_EQ(Count("tFctPrognoz"), 1);
    // The connection serves the next statement.
    CSqlQuery next(QStringLiteral("select count(*) from tFctPrognoz"));
    ASSERT_TRUE(next.exec() && next.next());
    EXPECT_EQ(next.value(0).toInt(), 1);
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
