// The server sessions that keep another one waiting, named as the program and Bastrel name them:
// their number, login, program and since when their transaction runs. The login and the program come
// from other logins' sessions: whatever shows the lines shows them as plain text.
#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>

// What the program gives the server as its sessions' program (the server keeps ASCII only there);
// the lines below call it «Прогноз», as every text of the program does.
inline const QString kForecastSessionProgram = QStringLiteral("Forecast");

// One line per row (pid, login, program, since as seconds of the epoch) of an executed query.
QStringList HoldingSessions(QSqlQuery& query);

// The sessions that hold what the server session `pid` (one of the caller's login) waits for, asked
// through the database's own function, which sees every session. Empty when none holds it; false
// when the database cannot tell (one prepared by an earlier build lacks the function).
bool LockHoldersOf(const QSqlDatabase& db, int pid, QStringList* holders);
