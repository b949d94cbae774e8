#include "ReportDatabase.h"

#include "ReportProgress.h"
#include "TextUtils.h"
#include "db/DbConnection.h"
#include "db/DbSetup.h"
#include "db/SqlDialect.h"
#include "db/SqlQuery.h"
#include "db/SqliteStatement.h"

#include <QFile>
#include <QScopeGuard>
#include <QStringEncoder>
#include <QStringList>

#include <algorithm>
#include <map>
#include <vector>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

QString ReportDatabasePath()
{
    return GetProgramFolder() + kReportDatabaseFile;
}

CReportFailure::CReportFailure(DbError error)
    : std::runtime_error(error.message.toStdString())
    , m_error(std::move(error))
{
}

CReportFailure::CReportFailure(const QString& text)
    : CReportFailure(DbError{0, text, QString()})
{
}

CReportFailure CReportFailure::Shown(const QString& text)
{
    CReportFailure failure(text);
    failure.m_shown = true;
    return failure;
}

void ReportRunFailure(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const CReportFailure& f) {
        if (!f.shown())
            ReportComError(f.error());
    } catch (...) {
        ReportComError(ForeignFailure(std::current_exception()));
    }
}

namespace {

// Identifiers of the report tables come from the program's constants; quoted, since some are key
// words ("Group").
QString Quoted(const char* name)
{
    return QLatin1Char('"') + QLatin1String(name) + QLatin1Char('"');
}

[[noreturn]] void Fail(const QSqlError& error)
{
    throw CReportFailure(DbError::fromSql(error));
}

} // namespace

int CreateReportHeader()
{
    CSqlQuery q(QStringLiteral("insert into report default values returning id"), GetReportDBConnection());
    if (!q.isPrepared()) {
        // A connection that failed to open has told why already.
        if (GetReportDBConnection().isConnected())
            ReportComError(q.lastError());
        return -1;
    }
    if (!q.execOrReport())
        return -1;
    if (!q.next()) {
        ReportComError(q.lastError());
        return -1;
    }
    return q.value(0).toInt();
}

// Rows wait in the table's buffer and go in by many a statement: on large forms one statement a row
// cost a third more than the inserts themselves. The values of a row are kept until its statement
// ran, texts as UTF-8 (the file keeps UTF-8, and a text bound as UTF-16 is converted again).
struct CReportTable::Raw {
    struct Value {
        enum Kind { Null, Number, Text } kind = Null;
        qint64 number = 0;
        QByteArray text;
    };

    sqlite3* db = nullptr;
    QString head;     // "insert into ... values "
    QString rowMarks; // "(?, ?, ...)"
    int parameters = 0;
    int batchRows = 1; // rows a full statement takes
    sqlite3_stmt* batch = nullptr;
    std::vector<Value> values; // batchRows rows of parameters
    int held = 0;              // rows waiting in `values`
    QStringEncoder utf8{QStringEncoder::Utf8, QStringConverter::Flag::Stateless};

    ~Raw() { sqlite3_finalize(batch); }

    Value& At(int parameter) { return values[size_t(held * parameters + parameter - 1)]; }
    void SetText(int parameter, const QString& text)
    {
        Value& v = At(parameter);
        v.kind = Value::Text;
        v.text.resize(utf8.requiredSpace(text.size()));
        const char* end = utf8.appendToBuffer(v.text.data(), text);
        v.text.truncate(end - v.text.constData());
    }
    void SetNumber(int parameter, qint64 number)
    {
        Value& v = At(parameter);
        v.kind = Value::Number;
        v.number = number;
    }
    void SetNull(int parameter) { At(parameter).kind = Value::Null; }

    sqlite3_stmt* Prepare(int rows)
    {
        QString sql = head;
        for (int r = 0; r < rows; ++r)
            sql += (r ? QStringLiteral(", ") : QString()) + rowMarks;
        const QByteArray text = sql.toUtf8();
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &statement, nullptr) != SQLITE_OK) {
            sqlite3_finalize(statement);
            Fail();
        }
        return statement;
    }
    // The rows held, through `statement` made for as many.
    void Run(sqlite3_stmt* statement)
    {
        for (int i = 0; i < held * parameters; ++i) {
            const Value& v = values[size_t(i)];
            const int index = i + 1;
            int rc = SQLITE_OK;
            if (v.kind == Value::Number)
                rc = sqlite3_bind_int64(statement, index, v.number);
            else if (v.kind == Value::Text) // never NULL, as the generic layer binds texts
                rc = sqlite3_bind_text(statement, index, v.text.constData(), int(v.text.size()), SQLITE_STATIC);
            else
                rc = sqlite3_bind_null(statement, index);
            if (rc != SQLITE_OK)
                Fail();
        }
        const bool done = sqlite3_step(statement) == SQLITE_DONE;
        const DbError error = done ? DbError() : Error();
        sqlite3_reset(statement);
        held = 0;
        if (!done)
            throw CReportFailure(error);
    }
    void RowEnded()
    {
        if (++held == batchRows)
            Run(batch);
    }
    void Flush()
    {
        if (held == 0)
            return;
        sqlite3_stmt* rest = Prepare(held);
        const auto finalize = qScopeGuard([&] { sqlite3_finalize(rest); });
        Run(rest);
    }
    DbError Error() const
    {
        return DbError{unsigned(sqlite3_extended_errcode(db)), QString::fromUtf8(sqlite3_errmsg(db)), QString()};
    }
    [[noreturn]] void Fail() const { throw CReportFailure(Error()); }
};

CReportTable::CReportTable(const QString& head, const QString& rowMarks, int reportId, int columns)
    : m_reportId(reportId)
    , m_columns(columns)
{
    if (sqlite3* db = SqliteHandle(GetReportDBConnection().GetConnection())) {
        m_raw = std::make_unique<Raw>();
        Raw& raw = *m_raw;
        raw.db = db;
        raw.head = head;
        raw.rowMarks = rowMarks;
        raw.parameters = columns + 1;
        constexpr int kMostBatchRows = 64;
        raw.batchRows =
            std::clamp(sqlite3_limit(raw.db, SQLITE_LIMIT_VARIABLE_NUMBER, -1) / raw.parameters, 1, kMostBatchRows);
        raw.values.resize(size_t(raw.batchRows * raw.parameters));
        raw.batch = raw.Prepare(raw.batchRows);
        return;
    }
    m_insert = std::make_unique<CSqlQuery>(head + rowMarks, GetReportDBConnection());
    if (!m_insert->isPrepared())
        Fail(m_insert->lastError());
}

CReportTable::~CReportTable() = default;

void CReportTable::Begin()
{
    if (m_set < 0) {
        if (m_raw)
            m_raw->SetNumber(1, m_reportId);
        else
            m_insert->bind(m_reportId);
        m_set = 0;
    }
    ++m_set;
}

CReportTable& CReportTable::operator<<(const QString& text)
{
    Begin();
    if (m_raw)
        m_raw->SetText(m_set + 1, text);
    else
        m_insert->bind(text);
    return *this;
}

CReportTable& CReportTable::operator<<(int value)
{
    Begin();
    if (m_raw)
        m_raw->SetNumber(m_set + 1, value);
    else
        m_insert->bind(value);
    return *this;
}

CReportTable& CReportTable::operator<<(Money value)
{
    // A computed value beyond the money range is not written as if it were 0.
    if (!value.isValid())
        throw CReportFailure(DbError::fromSql(MoneyOverflowError()));
    Begin();
    if (m_raw) // ten-thousandths, as SQLite keeps money
        m_raw->SetNumber(m_set + 1, value.raw());
    else
        m_insert->bind(value);
    return *this;
}

CReportTable& CReportTable::Null()
{
    Begin();
    if (m_raw)
        m_raw->SetNull(m_set + 1);
    else
        m_insert->bindNull();
    return *this;
}

void CReportTable::Write()
{
    CheckReportStop();
    if (m_set < 0) {
        Begin();
        --m_set;
    }
    if (m_set != m_columns)
        throw CReportFailure(DbError{0, QStringLiteral("Строка отчета не заполнена."),
                                     QStringLiteral("%1 из %2 столбцов").arg(m_set).arg(m_columns)});
    m_set = -1;
    if (m_raw)
        m_raw->RowEnded();
    else if (!m_insert->exec())
        Fail(m_insert->lastError());
    ++m_rows;
}

void CReportTable::Flush()
{
    if (m_raw)
        m_raw->Flush();
}

struct CReportFrame::Tables {
    std::map<QString, std::unique_ptr<CReportTable>> bySql;
};

CReportFrame::CReportFrame(int reportId)
    : m_reportId(reportId)
    , m_result(reportId)
    , m_tables(std::make_unique<Tables>())
{
}

CReportFrame::~CReportFrame() = default;

CReportTable& CReportFrame::Table(const char* table, std::initializer_list<const char*> columns, const char* keyColumn)
{
    QStringList names{Quoted(keyColumn)};
    QStringList marks{QStringLiteral("?")};
    for (const char* column : columns) {
        names << Quoted(column);
        marks << QStringLiteral("?");
    }
    const QString head =
        QStringLiteral("insert into %1 (%2) values ").arg(Quoted(table), names.join(QStringLiteral(", ")));
    auto& slot = m_tables->bySql[head];
    if (!slot)
        slot.reset(
            new CReportTable(head, u'(' + marks.join(QStringLiteral(", ")) + u')', m_reportId, int(columns.size())));
    return *slot;
}

void CReportFrame::Flush()
{
    for (auto& [head, table] : m_tables->bySql)
        table->Flush();
}

int RunReportFrame(const std::function<void(CReportFrame&)>& write)
{
    const int reportId = CreateReportHeader();
    if (reportId < 0)
        return -1;
    CDBConnection& connection = GetReportDBConnection();
    CTransaction tx(connection);
    if (!tx.isActive())
        return -1;
    try {
        ReportStep(ReportStepTexts::kRows);
        int result = reportId;
        {
            // The prepared inserts go back to the connection before the commit.
            CReportFrame frame(reportId);
            write(frame);
            frame.Flush();
            result = frame.m_result;
        }
        if (!tx.commit())
            return -1;
        return result;
    } catch (...) {
        tx.rollback();
        ReportRunFailure(std::current_exception());
    }
    return -1;
}

namespace {

// Every table that holds rows of report runs, the header table last.
const char* const kReportTables[] = {"reportform1", "reportform2", "reportform3", "reportform4",
                                     "reportform5", "reportform6", "reportform7", "reportform8",
                                     "ReportForm9", "Product",     "report"};

// The running copy's mark on the report database: a shared lock on the file for as long as the
// program runs. The copy that gets it exclusively is the only one.
struct UseMark {
    QString path;
    int fd = -1;
    ~UseMark() { Release(); }
    void Release()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        path.clear();
    }
};

UseMark& Mark()
{
    static UseMark mark;
    return mark;
}

bool DeleteEarlierRuns()
{
    CDBConnection& connection = GetReportDBConnection();
    {
        CTransaction tx(connection);
        if (!tx.isActive())
            return false;
        for (const char* table : kReportTables) {
            CSqlQuery q(QStringLiteral("delete from ") + Quoted(table), connection);
            if (!q.execOrReport())
                return false;
        }
        if (!tx.commit())
            return false;
    }
    // Compacting is done outside the transaction; a copy that started meanwhile only waits.
    CSqlQuery vacuum(QStringLiteral("vacuum"), connection);
    return vacuum.execOrReport();
}

} // namespace

bool CleanReportDatabase()
{
    const QString path = ReportDatabasePath();
    if (Failed(PrepareReportDatabaseFile()))
        return false;
    UseMark& mark = Mark();
    if (mark.path != path) {
        mark.Release();
        mark.fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (mark.fd < 0)
            return false;
        mark.path = path;
    }
    if (::flock(mark.fd, LOCK_EX | LOCK_NB) != 0) {
        // Another copy uses the file: only mark this one's use.
        ::flock(mark.fd, LOCK_SH);
        return false;
    }
    bool cleaned = false;
    {
        // A file that cannot be written is told when a report is run, not at every start.
        CErrorCollector quiet;
        cleaned = DeleteEarlierRuns();
        quiet.take();
    }
    ::flock(mark.fd, LOCK_SH);
    return cleaned;
}
