#include "RowStage.h"

#include "SqlDialect.h"
#include "SqliteStatement.h"

#include <mutex>
#include <set>

namespace {

// The tables of live stages, and of stages whose tables another thread's connection may still hold.
std::mutex g_namesMutex;
std::set<QString> g_heldNames;

// The lowest numbered name no other stage holds: the statements that name a stage's table are then the
// same from one stage to the next, and a connection keeps one prepared statement of each instead of
// one more for every document it receives.
QString TakeStageName(const QString& name)
{
    const std::lock_guard lock(g_namesMutex);
    for (int n = 1;; ++n) {
        QString table = QStringLiteral("tmp_stage_%1_%2").arg(name).arg(n);
        if (g_heldNames.insert(table).second)
            return table;
    }
}

void GiveBackStageName(const QString& table)
{
    const std::lock_guard lock(g_namesMutex);
    g_heldNames.erase(table);
}

} // namespace

CRowStage::CRowStage(const QString& name, std::vector<BulkColumn> columns, const QString& key)
    : m_table(TakeStageName(name))
    , m_thread(std::this_thread::get_id())
    , m_columns(std::move(columns))
    , m_key(key)
{
}

CRowStage::~CRowStage()
{
    // An unfinished copy stores none of its rows; the table goes with the stage, and a connection
    // opened anew has none.
    m_copy.reset();
    // The name serves another stage once the tables are gone: never made, dropped here, or gone with
    // this thread's earlier connection. Those another thread's connection may hold keep it.
    bool gone = !m_made;
    if (m_made && m_thread == std::this_thread::get_id()) {
        gone = true;
        if (m_session == ServerSessionId() && GetDBConnection().isConnected())
            for (const QString& table : m_tables)
                gone = RunOnStage(QStringLiteral("drop table if exists ") + table) && gone;
    }
    if (gone)
        GiveBackStageName(m_table);
}

bool CRowStage::Start()
{
    if (!GetDBConnection().isConnected())
        return false;
    m_server = Dialect().HasLogins();
    // On SQLite the place is the row's own key: the rows are in its order, and no index copies it.
    QString columns = m_server ? QStringLiteral("ord integer") : QStringLiteral("ord integer primary key");
    for (const BulkColumn& c : m_columns) {
        // SQLite keeps money as its integer units, as the tables do; the server as the tables' own
        // numeric, which any money value fits, so that storing the rows converts nothing.
        const QString type = c.type == BulkType::Int || (c.type == BulkType::Money && !m_server)
            ? QStringLiteral("integer")
            : c.type == BulkType::Text  ? QStringLiteral("text")
            : c.type == BulkType::Money ? QStringLiteral("numeric(19,4)")
            : m_server                  ? QStringLiteral("numeric")
                                        : QStringLiteral("real");
        columns += QStringLiteral(", %1 %2").arg(QLatin1String(c.name), type);
    }
    // Without room in the temporary space the rows could be kept no other way either: the stage starts
    // failed, and tells the shortage.
    const auto failed = [this](const QSqlError& error) {
        if (Dialect().OutOfSpace(error).isEmpty())
            return false;
        m_error = error;
        m_failed = true;
        return true;
    };
    QSqlError error;
    if (!RunOnStage(QStringLiteral("create temporary table %1 (%2)").arg(m_table, columns), nullptr, &error))
        return failed(error);
    m_made = true;
    m_tables << m_table;
    m_session = ServerSessionId();
    std::vector<BulkColumn> copied{{"ord", BulkType::Int}};
    copied.insert(copied.end(), m_columns.begin(), m_columns.end());
    auto copy = std::make_unique<CTempTableCopy>();
    if (!copy->start(m_table, copied))
        return failed(copy->error());
    m_copy = std::move(copy);
    return true;
}

CTempTableCopy* CRowStage::NextValue()
{
    if (m_copy && m_column++ == 0)
        m_copy->add(m_rows);
    return m_copy.get();
}

CRowStage& CRowStage::add(int value)
{
    if (CTempTableCopy* copy = NextValue())
        copy->add(value);
    return *this;
}

CRowStage& CRowStage::add(Money value)
{
    if (CTempTableCopy* copy = NextValue())
        copy->add(value);
    return *this;
}

CRowStage& CRowStage::add(const QString& value)
{
    if (CTempTableCopy* copy = NextValue())
        copy->add(value);
    return *this;
}

CRowStage& CRowStage::add(Decimal6 value)
{
    if (CTempTableCopy* copy = NextValue())
        copy->add(value);
    return *this;
}

bool CRowStage::endRow()
{
    m_column = 0;
    if (m_failed)
        return false;
    if (!m_copy || !m_copy->endRow()) {
        m_failed = true;
        if (m_copy)
            m_error = m_copy->error();
        m_copy.reset();
        return false;
    }
    ++m_rows;
    return true;
}

bool CRowStage::Finish()
{
    if (m_failed || !m_copy)
        return false;
    m_ready = m_copy->finish();
    m_error = m_copy->error();
    m_copy.reset();
    m_failed = !m_ready;
    // Without the index a lookup reads the whole stage: slower, never wrong.
    if (m_ready && !m_key.isEmpty() && (m_server || m_key != QLatin1String("ord")))
        static_cast<void>(RunOnStage(QStringLiteral("create index %1_key on %1 (%2)").arg(m_table, m_key)));
    // SQLite takes a table it has no statistics of for a large one, and would first filter a join to it
    // by the whole other table; the stage's count is one pass over it.
    if (m_ready && !m_server)
        static_cast<void>(RunOnStage(QStringLiteral("analyze %1").arg(m_table)));
    return m_ready;
}

void CRowStage::IndexOnServer(const QString& column)
{
    if (m_ready && m_server)
        static_cast<void>(RunOnStage(QStringLiteral("create index %1_%2 on %1 (%2)").arg(m_table, column)));
}

bool CRowStage::AddTable(const QString& suffix, const QString& columns)
{
    const QString table = m_table + u'_' + suffix;
    if (!m_made || !RunOnStage(QStringLiteral("create temporary table %1 (%2)").arg(table, columns)))
        return false;
    m_tables << table;
    return true;
}

QString CRowStage::shortage() const
{
    return m_failed ? Dialect().ImportOutOfSpace(m_error) : QString();
}

qint64 CRowStage::TemporaryBytes() const
{
    if (m_server)
        return 0;
    qint64 bytes = 1;
    for (const char* pragma : {"PRAGMA temp.page_count", "PRAGMA temp.page_size"}) {
        const auto q = CSqliteStatement::Prepare(QString::fromLatin1(pragma), nullptr);
        if (!q || !q->step())
            return 0;
        bytes *= q->int64(0);
    }
    return bytes;
}

bool CRowStage::ready() const
{
    if (!m_ready)
        return false;
    if (m_server)
        return m_session != 0 && m_session == ServerSessionId();
    const auto found =
        CSqliteStatement::Prepare(QStringLiteral("select 1 from sqlite_temp_master where name = ?"), nullptr);
    if (!found)
        return false;
    found->bind(1, m_table);
    return found->step();
}
