// The server sessions that keep another one waiting, named as the program and Bastrel name them:
// their number, login, program and since when their transaction runs.
#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>

// One line per row (pid, login, program, since as seconds of the epoch) of an executed query.
QStringList HoldingSessions(QSqlQuery& query);

// The sessions that hold what the server session `pid` (one of the caller's login) waits for, asked
// through the database's own function, which sees every session. Empty when none holds it; false
// when the database cannot tell (one prepared by an earlier build lacks the function).
bool LockHoldersOf(const QSqlDatabase& db, int pid, QStringList* holders);
