#include "StatementStop.h"

#include "SqliteStatement.h"
#include "UiThread.h"

#include <sqlite3.h>

namespace {

// Every so many steps of its virtual machine SQLite asks whether the statement is to end.
constexpr int kSqliteSteps = 1000;

int StopAsked(void* stop)
{
    return static_cast<const CStopRequest*>(stop)->stopped() ? 1 : 0;
}

} // namespace

CStatementStopScope::CStatementStopScope(CStopRequest& stop, CDBConnection& connection)
    : m_stop(stop)
    , m_outer(CurrentThreadStopFlag())
{
    SetThreadStopFlag(stop.flag());
    sqlite3* sqlite = SqliteHandle(connection.GetConnection());
    if (!sqlite)
        return;
    m_sqlite = sqlite;
    sqlite3_progress_handler(sqlite, kSqliteSteps, &StopAsked, &m_stop);
}

CStatementStopScope::~CStatementStopScope()
{
    if (m_sqlite)
        sqlite3_progress_handler(static_cast<sqlite3*>(m_sqlite), 0, nullptr, nullptr);
    SetThreadStopFlag(m_outer);
}
