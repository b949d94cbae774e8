// The program's set-up of a SQLite connection: Unicode lower(), upper() and a case-insensitive like,
// so that Cyrillic names compare without regard to case as they do on the server; and the
// write-ahead log's automatic checkpoint, which a commit may leave to the commit after it.
#pragma once

class QSqlDatabase;

bool RegisterSqliteFunctions(QSqlDatabase& db);

// The commits of the calling thread leave a checkpoint of the write-ahead log due while `defer` holds,
// rather than copying the log into the database at once.
void DeferSqliteCheckpoint(bool defer);
// Runs the checkpoint that a deferred commit of `db` left due, if the commits after it have not.
void RunDueSqliteCheckpoint(const QSqlDatabase& db);
