#include "LockHolders.h"

#include <QDateTime>
#include <QVariant>

namespace {

// %1 the server's number of the session, %2 its login, %3 its program, %4 since when its transaction runs.
const QString kSession = QStringLiteral("сеанс %1: пользователь %2, программа %3, с %4");
const QString kNoProgramName = QStringLiteral("не названа");
const QString kForecastProgramText = QStringLiteral("«Прогноз»");

QString ProgramText(const QString& program)
{
    if (program.isEmpty())
        return kNoProgramName;
    return program == kForecastSessionProgram ? kForecastProgramText : program;
}

} // namespace

QStringList HoldingSessions(QSqlQuery& query)
{
    QStringList lines;
    while (query.next()) {
        const QDateTime since = QDateTime::fromMSecsSinceEpoch(qint64(query.value(3).toDouble() * 1000));
        lines << kSession.arg(query.value(0).toString(), query.value(1).toString(),
                              ProgramText(query.value(2).toString()),
                              since.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
    }
    return lines;
}

bool LockHoldersOf(const QSqlDatabase& db, int pid, QStringList* holders)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("select pid, login, program, since from lir_lock_holders(?)"));
    q.addBindValue(pid);
    if (!q.exec())
        return false;
    *holders = HoldingSessions(q);
    return true;
}
