// What this version of the program needs of a server database beyond its version number, which the
// preparations of earlier builds stamped as well: the functions its schema script makes, the rights
// of the groups on them and its row policies. The program refuses a database that lacks any, and
// Bastrel checks its own work by it.
#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QStringList>

// What the database lacks, in the user's words ("функции lir_lock_holders", as after "нет"); false, with the error,
// when its catalog could not be read.
bool MissingServerObjects(const QSqlDatabase& db, QStringList* missing, QSqlError* error);

// The first few of them for a message, with how many more.
QString MissingObjectsText(const QStringList& missing);
