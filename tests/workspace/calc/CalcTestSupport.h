// Storage tests of the recalculation: the database's own command-line client (sqlite3, psql) as the
// independent calculator, and snapshots of the forecast rows to compare runs.
#pragma once

#include "DbTest.h"

#include <optional>
#include <utility>

class CalcDbTest : public DbTest {
protected:
    // Rows of the query through sqlite3 or psql on the test's database, columns joined by '|'; none
    // when the client is missing (the reason is in peerMissing).
    std::optional<QStringList> Peer(const QString& sql);
    // psql on the test's server database, one session for the statements (one -c each): its standard
    // error (the server's notices), none when psql is missing (the reason is in peerMissing); a failed
    // statement fails the test.
    std::optional<QString> PsqlNotices(const QStringList& statements);
    // The client's standard output and error for the statements, in one session; empty after a
    // failure (reported), none when the client is missing.
    std::optional<std::pair<QByteArray, QByteArray>> PeerSession(const QStringList& statements);
    // A money column in ten-thousandths, as the client computes it (SQLite keeps them so already).
    QString Raw(const QString& column) const;

    // Every row of the forecast data and the consolidated table (without ids and times), in key order.
    QStringList DumpRows();
    // The lines of `a` missing from `b` ("-") and of `b` missing from `a` ("+"): empty when both hold the same.
    static QStringList RowsDiff(const QStringList& a, const QStringList& b);
    // The journal's lines since the last call, without the ids of inserted rows, sorted.
    QStringList TakeJournal();
    void SaveSnapshot();
    // A statement PostgreSQL does not prepare (DDL), as plain text.
    void ExecText(const QString& sql);
    void RestoreSnapshot();

    QString peerMissing;
};

#define PEER_ROWS(var, sql)                                                                                            \
    const auto var = Peer(sql);                                                                                        \
    if (!var)                                                                                                          \
    GTEST_SKIP() << peerMissing.toStdString()
