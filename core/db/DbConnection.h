// The two database connections of the program: the main database (SQLite file or PostgreSQL server)
// and the local report database. Every thread gets its own connection to the same database. The main
// connection is opened by whoever knows where the database is (the application's connect loop, a
// tool with its own parameters); until then it answers "not connected" and shows nothing.
#pragma once

#include "ErrorSink.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

enum class SqlDialect : int {
    SQLite = 0,
    PostgreSQL = 1,
};

struct DbConnectParams {
    SqlDialect dialect = SqlDialect::SQLite;
    QString file; // SQLite
    QString host; // PostgreSQL
    int port = 5432;
    QString dbName = QStringLiteral("lir");
    QString user;
    QString password;
    bool osAuth = false; // the operating system's authentication: no login or password is sent
};

enum class LockWaitKind {
    Never,     // waits for no lock on a server (a savepoint): runs at once, also after a stopped wait
    Statement, // may wait for a lock
    Answer,    // the answer of a statement already sent: waited for, also after a stopped wait
};

class CSqliteStatement;

class CDBConnection {
public:
    explicit CDBConnection(bool localFile);
    ~CDBConnection();
    CDBConnection(const CDBConnection&) = delete;
    CDBConnection& operator=(const CDBConnection&) = delete;

    // The calling thread's connection: invalid while the main connection is not connected, or when
    // this thread's open failed (that error was reported). The report connection connects itself.
    QSqlDatabase GetConnection();
    // The report connection opens LIRR.db beside the program; the main one only answers whether it
    // is connected.
    bool Connect();
    // Connects with known parameters; a failure is reported and answered with false.
    [[nodiscard]] bool ConnectWith(const DbConnectParams& params);
    static DbError NotConnectedError();
    // Nested transactions: the first level is a real transaction, deeper ones are savepoints.
    // BeginTrans answers the new level, 0 on failure.
    // With `deferred` a server's outermost transaction sends its BEGIN with its first statement
    // (CServerBatch sends it with the statements it sends together).
    [[nodiscard]] int BeginTrans(bool deferred = false);
    // Whether the transaction's BEGIN has not been sent yet; TakeDeferredBegin: the caller sends it now.
    bool BeginDeferred();
    void TakeDeferredBegin();
    [[nodiscard]] bool CommitTrans();
    bool RollbackTrans();
    void Close();

    // -1 on any error, also for a name that is not a table (or column) of the database.
    int CountRecords(const QString& table);
    int GetMaxValue(const QString& table, const QString& column);

    SqlDialect dialect() const { return m_dialect; }
    bool isConnected() const { return m_connected; }
    bool isLocalFile() const { return m_localFile; }
    const DbConnectParams& params() const { return m_params; }
    // Transaction level of the calling thread.
    int transactionLevel();
    // Changes whenever the calling thread begins, commits or rolls back a level of its transaction.
    std::uint64_t transactionEpoch();

    // A prepared statement of the calling thread's connection, taken from this thread's cache.
    // Give it back with ReleaseStatement so that the next caller reuses it, or, when it failed or
    // holds values that were never run, with DiscardStatement.
    QSqlQuery AcquireStatement(const QString& sql, bool* prepared);
    void ReleaseStatement(const QString& sql, QSqlQuery&& query);
    // A statement of the calling thread's SQLite connection through SQLite's own interface, for a
    // write of one row that runs many times: prepared at its first use and kept until the connection
    // closes. Meant for texts made once (the text's storage is the key). Null on another dialect or
    // without a connection, and when the text does not prepare (`error` is then set). Run it with
    // RunKept.
    CSqliteStatement* KeptSqliteStatement(const QString& sql, QSqlError* error);
    // Runs it as any statement runs (lock waits, a lost connection, a wait the user ended); false
    // after reporting the error.
    [[nodiscard]] bool RunKept(CSqliteStatement& statement);
    // A server frees a prepared statement only on request, which it refuses inside a failed
    // transaction or without a connection: the statement is kept until the statement after one of
    // this thread that succeeded, or until its transaction ends, or, when neither happens, until the
    // connection closes (which frees it on the server).
    void DiscardStatement(QSqlQuery&& query);
    void StatementSucceeded();
    // A statement's rows are being read (started), or no longer (its reader has ended): while one is,
    // the connection's rows still to come are its.
    void NoteReading(bool started);
    // Called before a statement runs: collects the answers of statements sent without waiting, and
    // frees the discarded statements once one has succeeded since.
    void BeforeStatement();

    // Statements sent without waiting for their answers (a chunk of a bulk write, the rows of saves
    // gathered many to a statement on a server), so that the program goes on meanwhile. Their answers are
    // collected before the next statement of the calling thread's connection runs, at the latest at
    // its commit or rollback. A failure collected so fails the transaction: its statements fail at
    // once with that error, and its commit fails; the error is reported once.
    class CPendingAnswer {
    public:
        virtual ~CPendingAnswer() = default;
        // The libpq connection they were sent on.
        virtual struct pg_conn* Connection() = 0;
        // Ends what was sent, so that all answers come (false when it could not be sent), then takes
        // what has come without waiting: whether all answers are in.
        virtual bool Close() { return true; }
        virtual bool Arrived() = 0;
        // Waits for the answers (on the statement runner, maybe): their first error, none when all
        // succeeded.
        virtual std::optional<QSqlError> Collect() = 0;
        // Then, on the calling thread: hands the answers on; the error of one that did not read.
        virtual std::optional<QSqlError> Deliver() { return std::nullopt; }
    };
    void SetPendingAnswer(std::shared_ptr<CPendingAnswer> pending);
    // The answers waiting, null when none.
    CPendingAnswer* PendingAnswer();
    // Waits for those answers (a lock wait shown as for any statement): their error, none when they
    // succeeded or nothing was sent. The caller reports the error.
    std::optional<QSqlError> CollectPendingAnswer();
    // The same where no caller reports: a failure is kept for the statement or commit that follows.
    void SettlePendingAnswer();
    // A failure of statements sent without waiting, found before their answers were collected:
    // fails the transaction as a collected one does; `reported` when it was reported already.
    void NoteFailedAnswer(const QSqlError& error, bool reported);
    // The name under which the calling thread's connection has prepared `sql` on the server, empty
    // when it has not; the names go with the connection.
    QByteArray ServerStatementName(const QString& sql);
    void NoteServerStatement(const QString& sql, const QByteArray& name);

    // Runs the action once the calling thread's outermost transaction commits (at once when none is
    // open); a rollback of the level that queued it drops it. For work outside the database, such as
    // writing a file, that must happen only when the rows that describe it are stored. The actions of
    // one commit run in one transaction of their own.
    void AfterCommit(std::function<void()> action);
    // Runs the action once the calling thread's outermost transaction has ended, committed or rolled
    // back (at once when none is open): for what must not hold a transaction and its locks open, such
    // as a message box that waits for the user.
    void AfterTransaction(std::function<void()> action);
    // Runs the action at the calling thread's outermost commit, inside its transaction, just before it
    // commits (at once when none is open); a rollback of the level that queued it drops it. For the
    // journal's lines, which commit with the rows they describe. The actions of one commit run in a
    // savepoint of their own: when one fails to write, they are rolled back and the rows still commit.
    void BeforeCommit(std::function<void()> action);
    // Whether the calling thread runs the actions queued for a commit now (before or after it); an
    // action that failed to write marks them failed, and their savepoint or transaction is rolled back
    // whole.
    bool InCommitActions();
    bool CommitActionsFailed();
    void FailCommitActions();

    // Runs a statement of the calling thread's connection (`exec` answers its error, none when it
    // succeeded). SQLite: on the user-interface thread SQLite waits only a moment inside the driver,
    // so that the window does not freeze; a statement that met another writer's lock is run again
    // here until it gets the lock, kLockWaitMs have passed or the user ends the wait. PostgreSQL: the
    // server waits for another session's lock up to kLockWaitMs; on the user-interface thread a
    // statement runs on a thread of its own meanwhile, and a wait the user ends cancels it on the
    // server. Either way the lock-wait hook shows the wait. After a wait the user ended, the
    // statements of its transaction fail at once (StatementError: WaitStoppedError), and so does its
    // commit: the transaction stores nothing.
    bool ExecWaitingForLock(LockWaitKind kind, const std::function<std::optional<QSqlError>()>& exec);
    // A command of the calling thread's libpq connection, run as ExecWaitingForLock runs a statement:
    // `send` puts it on the wire (false when libpq refused it; its error is then `collect`'s), and
    // `collect` takes its answer, waiting in libpq. The user-interface thread awaits a quick answer
    // itself, sleeping on the socket, and hands the wait to the statement thread only when the server
    // holds the command back. `answered`, when given, takes what has come without waiting and tells
    // whether all that `collect` waits for is in (else: libpq would not wait for its next result).
    bool ExecServerCommand(struct pg_conn* connection, const std::function<bool()>& send,
                           const std::function<std::optional<QSqlError>()>& collect,
                           const std::function<bool()>& answered = {}, LockWaitKind kind = LockWaitKind::Statement);
    // Whether the calling thread's server connection takes a command of its own now: the rows a
    // discarded statement, or one whose reader has ended, left unread are dropped first (nobody reads
    // them). False while another statement's rows are still being read.
    bool ServerConnectionFree(struct pg_conn* connection);
    // After a failed statement: whether the server closed the calling thread's connection. The
    // connection is then opened anew by the next use outside a transaction.
    bool NoteLostConnection(const QSqlError& error);
    // The error a failed statement is reported with: a lost connection, a wait the user ended or a
    // lock waited for too long in the program's words, any other as it is.
    QSqlError StatementError(const QSqlError& error);

    struct ThreadState;

private:
    // Sends the BEGIN a transaction deferred; false when it failed (the transaction then fails).
    bool SendDeferredBegin();
    ThreadState& State();
    // Collects and hands on the answers waiting: their error.
    std::optional<QSqlError> TakePendingAnswer(ThreadState& state);
    using CommitActions = std::vector<std::pair<int, std::function<void()>>>;
    // The actions in a transaction level of their own; false when they failed and were rolled back.
    bool RunCommitActions(CommitActions& actions);
    void TransactionEnded(ThreadState& state);
    // The calling thread's state while it has an open transaction.
    ThreadState* OpenTransaction();
    static void DropCommitActions(ThreadState& state, int level);
    // Runs the action at once outside a transaction, else queues it with the level that queued it.
    void QueueCommitAction(CommitActions ThreadState::*queue, std::function<void()> action);
    QSqlDatabase OpenForThread(ThreadState& state);
    bool ExecPlain(const QString& sql);

    bool m_localFile;
    DbConnectParams m_params;
    std::atomic<SqlDialect> m_dialect{SqlDialect::SQLite};
    std::atomic<bool> m_connected{false};
    std::atomic<std::uint64_t> m_generation{0};
    std::uint64_t m_id;
    std::mutex m_mutex;
};

CDBConnection& GetDBConnection();
CDBConnection& GetReportDBConnection();
// The calling thread's connections to both databases close, as they do when the thread ends. A
// QThread that used them calls it last: its wait() returns before the thread's own objects go, and the
// process may end meanwhile, with the drivers the connections need.
void CloseThreadConnections();

struct pg_conn;
// The libpq connection behind a server driver's handle, null for another driver.
pg_conn* ServerConnection(const QVariant& driverHandle);

enum class OpenPurpose {
    Use,     // the connection the program works with
    Probe,   // a look that changes nothing in the file (SQLite stays in its journal mode)
    Monitor, // asks the server whether another connection waits for a lock
};
// Opens a connection with the given parameters under the given Qt connection name and prepares the
// session (foreign keys, WAL, busy timeout and Unicode case functions on SQLite; the time limits of
// its kind of work on a server). Answers why it failed, none once the database is open; the caller
// removes the connection either way.
[[nodiscard]] std::optional<QSqlError> OpenDatabase(const DbConnectParams& params, const QString& connectionName,
                                                    OpenPurpose purpose = OpenPurpose::Use);

// How long a server gets to answer a connection.
inline constexpr int kConnectTimeoutS = 10;

// How long a writer waits for another one's lock (a long import holds it that long) before its
// statement fails, on both dialects.
inline constexpr int kLockWaitMs = 120000;

// Shown while the user-interface thread waits for a lock: called with true again and again while it
// waits (show the wait and let the window repaint; of the user's input only what ends the wait),
// answering false once the user ended the wait or the program is to close; called with false when
// the wait is over. `holders`: on a server the sessions that hold the lock, one line each, when they
// are known (on SQLite another program, unnamed).
using LockWaitHook = std::function<bool(bool waiting, const QStringList& holders)>;
void SetLockWaitHook(LockWaitHook hook);

// A statement of a connection of the calling thread that is none of CDBConnection's (the connect
// loop's look at a database), run and shown as ExecWaitingForLock runs the program's own. Answers
// its error: WaitStoppedError when the user ended the wait.
std::optional<QSqlError> ExecOnOwnConnection(const DbConnectParams& params, const QString& connectionName,
                                             const std::function<std::optional<QSqlError>()>& exec);
