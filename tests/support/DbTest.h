// Storage tests on both dialects: each test gets a fresh database, a SQLite file in its own program
// folder or a new database of the PostgreSQL test cluster (named by PGHOST/PGPORT/PGUSER; the tests
// are skipped with the reason when no cluster is running).
#pragma once

#include "PgScratch.h"
#include "TestSupport.h"
#include "db/DbConnection.h"

#include <QSqlDatabase>
#include <QStringList>
#include <QVariantList>

#include <optional>

class DbTest : public TempHomeTest, public ::testing::WithParamInterface<SqlDialect> {
protected:
    void SetUp() override;
    void TearDown() override;

    SqlDialect dialect() const { return GetParam(); }
    bool isPg() const { return GetParam() == SqlDialect::PostgreSQL; }
    const DbConnectParams& params() const { return m_params; }

    // Direct access for arranging and checking, bypassing the code under test.
    void Exec(const QString& sql, const QVariantList& args = {});
    QVariant Scalar(const QString& sql, const QVariantList& args = {});
    qlonglong Count(const QString& table, const QString& where = QString(), const QVariantList& args = {});
    // PostgreSQL: one plain statement (a role, a grant) as the cluster's administrator in the test's
    // database, on a connection of its own.
    void ExecAsAdmin(const QString& sql);
    // PostgreSQL: a login of the group (lir_users, lir_experts, lir_admins) that may connect to the test's
    // database with the password "pw", dropped once the test ends; its name.
    QString AddLogin(const QString& group);
    // The main connection as the login (AddLogin's), or as the test's own for an empty one.
    [[nodiscard]] bool ConnectAs(const QString& login);
    // Another user's connection to the test's database, named `name`, not yet open.
    QSqlDatabase AddPeerConnection(const QString& name) const;
    // A further fresh database of the test's dialect, dropped with the test's own; none after a
    // reported failure.
    std::optional<DbConnectParams> NewDatabase();
    // Turns the operation journal on or off (off by default).
    void SetJournal(bool on);
    // The journal's texts, oldest first.
    QStringList JournalTexts();

private:
    DbConnectParams m_params;
    QStringList m_pgDatabases; // the test's own first
    QStringList m_logins;
    int m_files = 0;
};

std::string DialectName(const ::testing::TestParamInfo<SqlDialect>& info);

// A small file system of its own (tmpfs of `size`) mounted on the folder while it lives, where the
// test may mount one (as root), and SQLite's temporary folder for the connections opened meanwhile.
// It ends with the main connection closed.
class CSmallDisk {
public:
    CSmallDisk(const QString& folder, const char* size);
    ~CSmallDisk();
    CSmallDisk(const CSmallDisk&) = delete;
    CSmallDisk& operator=(const CSmallDisk&) = delete;
    // Why it could not be mounted; empty once it is.
    const QString& failure() const { return m_failure; }
    qint64 Free() const;
    // A filler file takes all of the room but `room` bytes.
    void Leave(qint64 room);

private:
    QByteArray m_folder;
    QString m_failure;
    int m_filler = -1;
};

#define LIR_INSTANTIATE_DB_TEST(Suite)                                                                                 \
    INSTANTIATE_TEST_SUITE_P(Dialects, Suite, ::testing::Values(SqlDialect::SQLite, SqlDialect::PostgreSQL),           \
                             DialectName)
