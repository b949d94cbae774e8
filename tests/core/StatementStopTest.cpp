// A stop asked for from another thread ends the statement that a working thread is running on its
// connection (with the statements sent together with it), on both dialects; once the stop's scope is
// over the connection serves the next one.
#include "db/StatementStop.h"
#include "DbTest.h"
#include "db/BulkStatement.h"
#include "db/SqlQuery.h"

#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

class StatementStopTest : public DbTest { };

TEST_P(StatementStopTest, AStopEndsTheRunningStatementAtOnce)
{
    // Minutes of work for either database, unless it is stopped.
    const QString endless = isPg() ? QStringLiteral("select pg_sleep(600)")
                                   : QStringLiteral("with recursive c(x) as (select 1 union all select x + 1 from c "
                                                    "where x < 4000000000) select count(*) from c");
    // Alone, and sent to the server together with a statement after it, which the stop ends too.
    for (const bool together : {false, true}) {
        SCOPED_TRACE(together ? "sent together" : "alone");
        CStopRequest stop;
        std::atomic<bool> started{false};
        bool failed = false;
        bool afterFailed = false;
        bool usable = false;
        qint64 ms = -1;
        std::thread worker([&] {
            {
                CStatementStopScope scope(stop, GetDBConnection());
                CTransaction tx;
                QElapsedTimer timer;
                timer.start();
                CSqlQuery q(endless, CSqlQuery::Batched());
                CSqlQuery after(QStringLiteral("select 1"), CSqlQuery::Batched());
                CServerBatch batch;
                batch.Add(q);
                batch.Add(after);
                started = true;
                if (together) {
                    EXPECT_EQ(batch.Run(), isPg());
                }
                failed = !q.exec() || !q.next();
                afterFailed = together && isPg() && !after.exec();
                ms = timer.elapsed();
            }
            CSqlQuery next(QStringLiteral("select 1"));
            usable = next.exec() && next.next() && next.value(0).toInt() == 1;
        });
        while (!started)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Well into the statement.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop.Stop();
        worker.join();
        EXPECT_TRUE(stop.stopped());
        EXPECT_TRUE(failed);
        EXPECT_EQ(afterFailed, together && isPg());
        EXPECT_LT(ms, 60000) << "a fuse: the statement runs for ten minutes unless stopped";
        RecordProperty(together ? "together ms" : "alone ms", int(ms));
        EXPECT_TRUE(usable);
    }
}

LIR_INSTANTIATE_DB_TEST(StatementStopTest);

} // namespace
