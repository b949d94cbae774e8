#include "BulkStatement.h"

#include "ErrorSink.h"
#include "SqliteStatement.h"

#include <libpq-fe.h>

#include <QSqlDriver>
#include <QSqlQuery>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <map>
#include <unordered_map>

#include <poll.h>

namespace {

// A value of the statement's own as SQLite keeps it (as CSqlQuery::bindVariant binds it).
void BindNative(CSqliteStatement& statement, int index, const QVariant& v)
{
    if (v.typeId() == qMetaTypeId<Money>())
        statement.bind(index, std::int64_t(v.value<Money>().raw()));
    else if (v.typeId() == QMetaType::QDateTime)
        statement.bind(index, DateParam(v.toDateTime()).toString());
    else if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong)
        statement.bind(index, std::int64_t(v.toLongLong()));
    else if (v.isNull())
        statement.bindNull(index);
    else
        statement.bind(index, v.toString());
}

// The statement with its '?' placeholders numbered as the server takes them ($1, $2 ...).
QByteArray NumberedPlaceholders(const QString& sql)
{
    QString text;
    text.reserve(sql.size() + 64);
    int number = 0;
    bool quoted = false;
    for (QChar c : sql) {
        if (c == u'\'')
            quoted = !quoted;
        if (c == u'?' && !quoted)
            text += u'$' + QString::number(++number);
        else
            text += c;
    }
    return text.toUtf8();
}

// A value of the statement's own as the server takes it in text; null stays null.
std::optional<QByteArray> ServerText(const QVariant& v)
{
    if (v.typeId() == qMetaTypeId<Money>())
        return v.value<Money>().toXmlBytes();
    if (v.typeId() == QMetaType::QDateTime)
        return DateParam(v.toDateTime()).toString().toUtf8();
    if (v.isNull())
        return std::nullopt;
    return v.toString().toUtf8();
}

// What failed on the server's side, in the program's words; the database's (or libpq's) own text
// describes it, where there is one, and its SQLSTATE is the code.
enum class ServerWork { Statement, Prepare, Copy };

QSqlError ServerError(ServerWork work, const char* message, const char* code = nullptr)
{
    static const QString kWhat[] = {QStringLiteral("Сервер базы данных не выполнил запрос."),
                                    QStringLiteral("Сервер базы данных не подготовил запрос."),
                                    QStringLiteral("Сервер базы данных не принял записываемые строки.")};
    return QSqlError(kWhat[int(work)], QString::fromUtf8(message ? message : "").trimmed(), QSqlError::StatementError,
                     QString::fromLatin1(code ? code : ""));
}

// The one loop that reads libpq's answers to what was sent on a connection: the results of each
// statement up to libpq's end of them, in pipeline mode up to the sync. Rows that libpq hands over
// one by one (the single-row mode the driver sets for its own statements may still hold for the
// first one sent after them) are gathered into one result. The first failure is kept with the place
// of its statement; the server aborts those after it in a pipeline.
class CAnswerReader {
public:
    // The answers of `statements` statements; `sync`: they were sent in a pipeline that a sync ends.
    CAnswerReader(PGconn* connection, std::size_t statements, bool sync = false)
        : m_connection(connection)
        , m_statements(statements)
        , m_sync(sync)
        , m_failed(statements)
    {
    }

    // Takes a statement's result (its rows or its command's end), with the statement's place.
    using Take = std::function<void(std::size_t statement, std::shared_ptr<pg_result> result)>;
    // Reads what has come, and with `wait` waits in libpq for the rest: whether all answers are in.
    bool Read(bool wait, const Take& take = {})
    {
        while (!m_done) {
            if (!wait && (!PQconsumeInput(m_connection) || PQisBusy(m_connection)))
                return PQstatus(m_connection) == CONNECTION_BAD && Broken();
            PGresult* result = PQgetResult(m_connection);
            if (!result) {
                // The end of one statement's results; more ends than statements: the connection broke.
                m_rows.reset();
                if (++m_ended > m_statements || PQstatus(m_connection) == CONNECTION_BAD)
                    return Broken();
                m_done = !m_sync && m_ended == m_statements;
                continue;
            }
            std::shared_ptr<pg_result> answer(result, PQclear);
            const ExecStatusType status = PQresultStatus(result);
            if (status == PGRES_PIPELINE_SYNC && m_sync) {
                m_done = true;
            } else if (status == PGRES_SINGLE_TUPLE) {
                Gather(result);
            } else if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) {
                // After rows gathered one by one comes their empty end.
                if (take && m_ended < m_statements)
                    take(m_ended, status == PGRES_TUPLES_OK && m_rows ? m_rows : answer);
            } else {
                if (status != PGRES_PIPELINE_ABORTED)
                    Fail(ServerError(ServerWork::Statement, PQresultErrorMessage(result),
                                     PQresultErrorField(result, PG_DIAG_SQLSTATE)));
                m_failed = std::min(m_failed, m_ended);
            }
        }
        if (!m_error && PQstatus(m_connection) != CONNECTION_OK)
            Broken();
        return true;
    }
    // The connection broke at the statement being answered (a send libpq refused, too): the answers
    // end there.
    bool Broken()
    {
        Fail(ServerError(ServerWork::Statement, PQerrorMessage(m_connection)));
        m_failed = std::min(m_failed, m_ended);
        m_done = true;
        return true;
    }
    // The first failure; the place of the first statement that failed (`statements` when none did).
    const std::optional<QSqlError>& error() const { return m_error; }
    std::size_t failed() const { return m_failed; }

private:
    void Fail(QSqlError error)
    {
        if (!m_error)
            m_error = std::move(error);
    }
    void Gather(const PGresult* row)
    {
        if (!m_rows)
            m_rows.reset(PQcopyResult(row, PG_COPYRES_ATTRS), PQclear);
        const int at = m_rows ? PQntuples(m_rows.get()) : 0;
        bool kept = bool(m_rows);
        for (int c = 0; kept && c < PQnfields(row); ++c)
            kept = PQsetvalue(m_rows.get(), at, c, PQgetvalue(row, 0, c),
                              PQgetisnull(row, 0, c) ? -1 : PQgetlength(row, 0, c));
        if (!kept) {
            Fail(ServerError(ServerWork::Statement, "Недостаточно памяти."));
            m_failed = std::min(m_failed, m_ended);
        }
    }

    PGconn* m_connection;
    std::size_t m_statements;
    bool m_sync;
    std::size_t m_ended = 0; // statements whose results have ended
    std::size_t m_failed;
    bool m_done = false;
    std::shared_ptr<pg_result> m_rows; // the statement's rows come one by one so far
    std::optional<QSqlError> m_error;
};

// Reads every answer of one statement sent on the connection: its error, none when it succeeded.
std::optional<QSqlError> ServerAnswer(PGconn* connection)
{
    CAnswerReader answer(connection, 1);
    answer.Read(true);
    return answer.error();
}

QByteArray NewServerStatementName()
{
    static std::atomic<int> counter{0};
    return "lir_bulk_" + QByteArray::number(++counter);
}

// The name under which the connection has prepared `sql`, prepared now when it has not; empty on a
// failure (`failure` set, as it is reported).
QByteArray ServerStatement(PGconn* connection, const QString& sql, int count, QSqlError* failure)
{
    CDBConnection& db = GetDBConnection();
    QByteArray name = db.ServerStatementName(sql);
    if (!name.isEmpty())
        return name;
    name = NewServerStatementName();
    // Preparing takes the statement's table locks: it waits as a statement does.
    std::optional<QSqlError> error;
    const bool ok = db.ExecWaitingForLock(LockWaitKind::Statement, [&] {
        PGresult* prepared =
            PQprepare(connection, name.constData(), NumberedPlaceholders(sql).constData(), count, nullptr);
        if (PQresultStatus(prepared) != PGRES_COMMAND_OK)
            error = ServerError(ServerWork::Prepare, PQresultErrorMessage(prepared),
                                PQresultErrorField(prepared, PG_DIAG_SQLSTATE));
        PQclear(prepared);
        return error;
    });
    if (!ok) {
        *failure = db.StatementError(error.value_or(QSqlError()));
        return QByteArray();
    }
    db.NoteServerStatement(sql, name);
    return name;
}

// The answer of a chunk sent without waiting.
class CSentChunk final : public CDBConnection::CPendingAnswer {
public:
    explicit CSentChunk(PGconn* connection)
        : m_connection(connection)
        , m_answer(connection, 1)
    {
    }
    PGconn* Connection() override { return m_connection; }
    bool Arrived() override { return m_answer.Read(false); }
    std::optional<QSqlError> Collect() override
    {
        m_answer.Read(true);
        return m_answer.error();
    }

private:
    PGconn* m_connection;
    CAnswerReader m_answer;
};

// How many rows go to the server in one statement, whose answer is awaited while the next chunk is
// made.
constexpr std::size_t kRowChunk = 1000;

// Rows gathered for one statement over many rows, sent a chunk at a time without waiting: each
// chunk's answer is read while the next one is made, the last one's when the answers are collected.
// Each row's answer is the row the statement returned for it, found by its key (the last values the
// statement returns).
class CServerRowBatch final : public CDBConnection::CPendingAnswer {
public:
    CServerRowBatch(PGconn* connection, QString sql, QByteArray name, std::size_t columns, int keys)
        : m_connection(connection)
        , m_sql(std::move(sql))
        , m_name(std::move(name))
        , m_arrays(columns)
        , m_keys(keys)
    {
    }

    PGconn* Connection() override { return m_connection; }
    const QString& sql() const { return m_sql; }

    // A row for the chunk being made. Whether the chunk before must be sent first (it is full, or it
    // holds the row's key already).
    [[nodiscard]] bool Full(const QByteArray& key) const
    {
        return m_chunkKeys.size() >= kRowChunk || m_chunkKeys.count(key) > 0;
    }
    void Add(const std::vector<QByteArray>& values, QByteArray key, ServerRowAnswered answered)
    {
        for (std::size_t c = 0; c < m_arrays.size(); ++c) {
            QByteArray& array = m_arrays[c];
            array += array.isEmpty() ? '{' : ',';
            array += '"';
            for (char ch : values[c]) {
                if (ch == '"' || ch == '\\')
                    array += '\\';
                array += ch;
            }
            array += '"';
        }
        m_chunkKeys.emplace(std::move(key), m_rows.size());
        m_rows.push_back({std::move(answered), std::nullopt});
    }
    // Sends the chunk made; false when libpq refused it.
    [[nodiscard]] bool SendChunk()
    {
        if (m_chunkKeys.empty())
            return true;
        std::vector<const char*> values;
        for (QByteArray& array : m_arrays) {
            array += '}';
            values.push_back(array.constData());
        }
        const bool sent = PQsendQueryPrepared(m_connection, m_name.constData(), int(values.size()), values.data(),
                                              nullptr, nullptr, 0)
            == 1;
        for (QByteArray& array : m_arrays)
            array.clear();
        m_sentKeys = std::move(m_chunkKeys);
        m_chunkKeys.clear();
        m_answer.emplace(m_connection, 1);
        if (!sent) {
            m_answer->Broken();
            Settle();
        }
        return sent;
    }
    // The answer of the chunk sent, once it has come (waiting with `wait`): whether it has.
    bool ReadChunk(bool wait)
    {
        if (!m_answer)
            return true;
        if (!m_answer->Read(wait, [this](std::size_t, const std::shared_ptr<pg_result>& rows) { Take(rows.get()); }))
            return false;
        Settle();
        return true;
    }
    // An error found before the answers were collected, which its statement reported.
    void Told() { m_told = true; }
    const std::optional<QSqlError>& error() const { return m_error; }

    bool Arrived() override
    {
        // The last chunk goes once the one before has answered.
        while (ReadChunk(false)) {
            if (m_error || m_chunkKeys.empty())
                return true;
            if (!SendChunk())
                return true;
        }
        return false;
    }
    std::optional<QSqlError> Collect() override
    {
        while (ReadChunk(true) && !m_error && !m_chunkKeys.empty() && SendChunk()) { }
        return m_told ? std::nullopt : m_error;
    }
    std::optional<QSqlError> Deliver() override
    {
        if (m_error)
            return std::nullopt;
        for (Row& row : m_rows)
            if (auto error = row.answered(row.answer))
                return error;
        return std::nullopt;
    }

private:
    // The statement's rows, each to the row it answers (by the key at its end).
    void Take(const PGresult* result)
    {
        const int fields = PQnfields(result);
        const int keys = std::min(m_keys, fields);
        for (int r = 0; r < PQntuples(result); ++r) {
            QByteArray key;
            for (int c = fields - keys; c < fields; ++c) {
                key += PQgetvalue(result, r, c);
                key += '\t';
            }
            const auto it = m_sentKeys.find(key);
            if (it == m_sentKeys.end())
                continue;
            std::vector<QByteArray>& answer = m_rows[it->second].answer.emplace();
            for (int c = 0; c < fields - keys; ++c)
                answer.push_back(PQgetisnull(result, r, c) ? QByteArray() : QByteArray(PQgetvalue(result, r, c)));
        }
    }
    // The chunk's answer is in: its failure is the batch's; after one, no chunk goes.
    void Settle()
    {
        if (!m_error && m_answer->error())
            m_error = m_answer->error();
        if (m_error)
            m_chunkKeys.clear();
        m_answer.reset();
    }

    struct Row {
        ServerRowAnswered answered;
        std::optional<std::vector<QByteArray>> answer;
    };
    PGconn* m_connection;
    QString m_sql;
    QByteArray m_name;
    std::vector<QByteArray> m_arrays; // the chunk being made, a column's array each
    int m_keys;
    std::unordered_map<QByteArray, std::size_t> m_chunkKeys;
    std::unordered_map<QByteArray, std::size_t> m_sentKeys;
    std::optional<CAnswerReader> m_answer; // of the chunk sent, until it is in
    std::vector<Row> m_rows;
    std::optional<QSqlError> m_error;
    bool m_told = false;
};

} // namespace

QString ArrayElementText(const QString& text)
{
    QString quoted;
    quoted.reserve(text.size() + 2);
    quoted += u'"';
    for (QChar c : text) {
        if (c == u'"' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    quoted += u'"';
    return quoted;
}

CBulkStatement::CBulkStatement(const QString& sql, const QString& alias, std::vector<BulkColumn> columns,
                               QVariantList before, QVariantList after, BulkRows rows)
    : m_columns(std::move(columns))
    , m_before(std::move(before))
    , m_after(std::move(after))
{
    const CSqlDialect& dialect = Dialect();
    const QString text = sql.arg(dialect.BulkSource(alias, m_columns));
    m_chunk = dialect.BulkChunkRows();
    m_arrays = m_chunk > 1;
    m_send = m_arrays && rows == BulkRows::None;
    m_text = text;
    if (!m_arrays && rows == BulkRows::None) {
        QSqlError error;
        m_native = CSqliteStatement::Prepare(text, &error);
        if (m_native) {
            int index = 1;
            for (const QVariant& v : m_before)
                BindNative(*m_native, index++, v);
            index += int(m_columns.size());
            for (const QVariant& v : m_after)
                BindNative(*m_native, index++, v);
            return;
        }
        if (error.type() != QSqlError::NoError) {
            ReportComError(error);
            m_prepareFailed = true;
            return;
        }
    }
    m_query = std::make_unique<CSqlQuery>(text);
    if (m_arrays)
        m_arrayTexts.resize(m_columns.size());
}

CBulkStatement::~CBulkStatement() = default;

void CBulkStatement::AddValue(const QVariant& value, const QString& arrayElement)
{
    if (m_arrays) {
        QString& text = m_arrayTexts[m_column];
        text += text.isEmpty() ? u'{' : u',';
        text += arrayElement;
    } else if (m_query) {
        if (m_column == 0)
            m_query->bindAll(m_before);
        m_query->bindVariant(value);
    }
    ++m_column;
}

CBulkStatement& CBulkStatement::add(int value)
{
    if (m_native)
        m_native->bind(int(m_before.size() + m_column++) + 1, std::int64_t(value));
    else
        AddValue(value, m_arrays ? QString::number(value) : QString());
    return *this;
}

CBulkStatement& CBulkStatement::add(Money value)
{
    if (m_native)
        m_native->bind(int(m_before.size() + m_column++) + 1, std::int64_t(value.raw()));
    else if (m_query)
        AddValue(QVariant::fromValue(value), m_arrays ? MoneyParam(value, m_query->dialect()).toString() : QString());
    else
        ++m_column;
    return *this;
}

CBulkStatement& CBulkStatement::add(const QString& value)
{
    if (m_native)
        m_native->bind(int(m_before.size() + m_column++) + 1, value);
    else
        AddValue(value.isNull() ? QStringLiteral("") : value, m_arrays ? ArrayElementText(value) : QString());
    return *this;
}

CBulkStatement& CBulkStatement::add(Decimal6 value)
{
    const bool finite = std::isfinite(value.value);
    if (m_native) {
        const int index = int(m_before.size() + m_column++) + 1;
        if (finite)
            m_native->bind(index, RoundDecimal6(value.value));
        else
            m_native->bindNull(index);
    } else if (m_query) {
        const QVariant v = DialectOf(m_query->dialect()).Decimal6Param(value.value);
        AddValue(v, m_arrays ? (finite ? v.toString() : QStringLiteral("NULL")) : QString());
    } else {
        ++m_column;
    }
    return *this;
}

bool CBulkStatement::endRow()
{
    Q_ASSERT(m_column == m_columns.size());
    m_column = 0;
    ++m_rows;
    return m_rows < m_chunk || run();
}

bool CBulkStatement::finish()
{
    if (m_rows > 0 && !run())
        return false;
    if (m_send)
        if (const auto error = GetDBConnection().CollectPendingAnswer()) {
            ReportComError(*error);
            return false;
        }
    return true;
}

std::optional<bool> CBulkStatement::send()
{
    CDBConnection& db = GetDBConnection();
    // The chunk before this one first: a failure stops the work there.
    if (const auto error = db.CollectPendingAnswer()) {
        ReportComError(*error);
        return false;
    }
    PGconn* connection = ServerConnection(m_query->driverHandle());
    if (!connection || !m_query->isPrepared() || PQtransactionStatus(connection) == PQTRANS_ACTIVE)
        return std::nullopt;
    const int count = int(m_before.size() + m_arrayTexts.size() + m_after.size());
    QSqlError failure;
    const QByteArray name = ServerStatement(connection, m_text, count, &failure);
    if (name.isEmpty()) {
        ReportComError(failure);
        return false;
    }
    std::vector<std::optional<QByteArray>> texts;
    texts.reserve(std::size_t(count));
    for (const QVariant& v : m_before)
        texts.push_back(ServerText(v));
    for (QString& text : m_arrayTexts) {
        text += text.isEmpty() ? QStringLiteral("{}") : QStringLiteral("}");
        texts.push_back(text.toUtf8());
        text.clear();
    }
    for (const QVariant& v : m_after)
        texts.push_back(ServerText(v));
    std::vector<const char*> values;
    values.reserve(texts.size());
    for (const auto& text : texts)
        values.push_back(text ? text->constData() : nullptr);
    if (!PQsendQueryPrepared(connection, name.constData(), count, values.data(), nullptr, nullptr, 0)) {
        ReportComError(db.StatementError(ServerError(ServerWork::Statement, PQerrorMessage(connection))));
        return false;
    }
    db.SetPendingAnswer(std::make_shared<CSentChunk>(connection));
    return true;
}

void CBulkStatement::BindRows(CSqlQuery& q)
{
    q.bindAll(m_before);
    for (QString& text : m_arrayTexts) {
        text += text.isEmpty() ? QStringLiteral("{}") : QStringLiteral("}");
        q.bind(text);
        text.clear();
    }
    q.bindAll(m_after);
}

std::unique_ptr<CSqlQuery> CBulkStatement::TakeQuery()
{
    // Nothing of it went yet, so no answer of it is due.
    if (!m_arrays || m_ran || m_rows == 0 || m_prepareFailed)
        return nullptr;
    auto q = std::make_unique<CSqlQuery>(m_text, CSqlQuery::Batched());
    BindRows(*q);
    m_rows = 0;
    return q;
}

bool CBulkStatement::run()
{
    m_rows = 0;
    m_ran = true;
    if (m_prepareFailed)
        return false;
    if (m_native) {
        if (!m_native->run()) {
            ReportComError(m_native->error());
            return false;
        }
    } else if (const auto sent = m_send ? send() : std::nullopt; sent) {
        if (!*sent)
            return false;
    } else {
        if (m_arrays)
            BindRows(*m_query);
        else
            m_query->bindAll(m_after);
        if (!m_query->execOrReport())
            return false;
        if (onRows && !onRows(*m_query))
            return false;
    }
    if (afterRun)
        afterRun();
    return true;
}

CServerCopy::~CServerCopy()
{
    abandon();
}

namespace {

PGconn* ThreadServerConnection()
{
    CDBConnection& db = GetDBConnection();
    if (!db.isConnected())
        return nullptr;
    QSqlDatabase connection = db.GetConnection();
    return connection.isValid() && connection.driver() ? ServerConnection(connection.driver()->handle()) : nullptr;
}

} // namespace

CServerBinder& CServerBinder::bind(int value)
{
    m_values.push_back(QByteArray::number(value));
    return *this;
}

CServerBinder& CServerBinder::bind(Money value)
{
    m_values.push_back(value.toXmlBytes());
    return *this;
}

CServerBinder& CServerBinder::bind(const QString& value)
{
    m_values.push_back(value.isNull() ? QByteArray("") : value.toUtf8());
    return *this;
}

ServerRowAnswer RunServerRow(const QString& sql, const CServerBinder& values)
{
    ServerRowAnswer answer;
    CDBConnection& db = GetDBConnection();
    db.BeforeStatement();
    PGconn* connection = ThreadServerConnection();
    if (!connection || !db.ServerConnectionFree(connection))
        return answer;
    answer.ran = true;
    const int count = int(values.values().size());
    QSqlError failure;
    const QByteArray name = ServerStatement(connection, sql, count, &failure);
    if (name.isEmpty()) {
        answer.error = failure;
        return answer;
    }
    std::vector<const char*> texts;
    texts.reserve(values.values().size());
    for (const QByteArray& v : values.values())
        texts.push_back(v.constData());
    CAnswerReader reader(connection, 1);
    const auto take = [&](std::size_t, const std::shared_ptr<pg_result>& result) {
        if (answer.firstRow || PQntuples(result.get()) == 0)
            return;
        std::vector<QByteArray>& row = answer.firstRow.emplace();
        for (int c = 0; c < PQnfields(result.get()); ++c)
            row.push_back(PQgetisnull(result.get(), 0, c) ? QByteArray() : QByteArray(PQgetvalue(result.get(), 0, c)));
    };
    const bool ok = db.ExecServerCommand(
        connection,
        [&] {
            if (PQsendQueryPrepared(connection, name.constData(), count, texts.data(), nullptr, nullptr, 0) == 1)
                return true;
            reader.Broken();
            return false;
        },
        [&] {
            reader.Read(true, take);
            return reader.error();
        },
        [&] { return reader.Read(false, take); });
    if (ok) {
        db.StatementSucceeded();
        return answer;
    }
    const QSqlError e = reader.error().value_or(QSqlError());
    answer.error = Dialect().IsOverflow(e) ? MoneyOverflowError() : db.StatementError(e);
    return answer;
}

bool CServerBatch::Run()
{
    CDBConnection& db = GetDBConnection();
    if (m_queries.empty() || db.dialect() != SqlDialect::PostgreSQL)
        return false;
    std::vector<std::vector<std::optional<QByteArray>>> values;
    for (CSqlQuery* q : m_queries) {
        auto& texts = values.emplace_back();
        for (const QVariant& v : q->boundValues()) {
            if (v.typeId() == QMetaType::QByteArray)
                return false;
            texts.push_back(ServerText(v));
        }
    }
    // A transaction's BEGIN not sent yet goes first, with them; nothing else can be due then.
    const bool begin = db.BeginDeferred();
    if (!begin)
        db.BeforeStatement();
    PGconn* connection = ThreadServerConnection();
    if (!connection || db.PendingAnswer() || !db.ServerConnectionFree(connection))
        return false;
    // A statement new to the connection is prepared in the same pipeline, before its first run: no
    // wait of its own. Its name is noted once its preparation has answered.
    const std::size_t n = m_queries.size();
    std::vector<QByteArray> names(n);
    std::vector<bool> prepares(n, false);
    std::map<QString, QByteArray> fresh;
    for (std::size_t i = 0; i < n; ++i) {
        const QString& sql = m_queries[i]->sql();
        names[i] = db.ServerStatementName(sql);
        if (!names[i].isEmpty())
            continue;
        if (const auto it = fresh.find(sql); it != fresh.end()) {
            names[i] = it->second;
            continue;
        }
        names[i] = fresh[sql] = NewServerStatementName();
        prepares[i] = true;
    }
    // The answers in the order they come: the BEGIN's, then each statement's preparation and run.
    constexpr std::size_t kNoStatement = std::size_t(-1);
    std::vector<std::size_t> answerOf;
    if (begin)
        answerOf.push_back(kNoStatement);
    std::vector<std::size_t> runAt(n), prepareAt(n, kNoStatement);
    for (std::size_t i = 0; i < n; ++i) {
        if (prepares[i]) {
            prepareAt[i] = answerOf.size();
            answerOf.push_back(kNoStatement);
        }
        runAt[i] = answerOf.size();
        answerOf.push_back(i);
    }
    std::vector<std::shared_ptr<pg_result>> answers(n);
    CAnswerReader reader(connection, answerOf.size(), true);
    const auto take = [&](std::size_t answer, std::shared_ptr<pg_result> result) {
        if (answer < answerOf.size() && answerOf[answer] != kNoStatement)
            answers[answerOf[answer]] = std::move(result);
    };
    bool sent = false;
    db.ExecServerCommand(
        connection,
        [&] {
            if (PQenterPipelineMode(connection) != 1)
                return false;
            sent = true;
            if (begin) {
                db.TakeDeferredBegin();
                if (PQsendQueryParams(connection, "BEGIN", 0, nullptr, nullptr, nullptr, nullptr, 0) != 1)
                    return !reader.Broken();
            }
            for (std::size_t i = 0; i < n; ++i) {
                if (prepares[i]
                    && PQsendPrepare(connection, names[i].constData(),
                                     NumberedPlaceholders(m_queries[i]->sql()).constData(), int(values[i].size()),
                                     nullptr)
                        != 1)
                    return !reader.Broken();
                std::vector<const char*> texts;
                for (const auto& v : values[i])
                    texts.push_back(v ? v->constData() : nullptr);
                if (PQsendQueryPrepared(connection, names[i].constData(), int(texts.size()), texts.data(), nullptr,
                                        nullptr, 0)
                    != 1)
                    return !reader.Broken();
            }
            return PQpipelineSync(connection) == 1 || !reader.Broken();
        },
        [&]() -> std::optional<QSqlError> {
            if (sent)
                reader.Read(true, take);
            return reader.error();
        },
        [&] { return !sent || reader.Read(false, take); }, LockWaitKind::Statement);
    if (!sent)
        return false;
    PQexitPipelineMode(connection);
    // A failure of the BEGIN or of a preparation fails what follows it.
    const std::size_t failed = reader.failed();
    for (std::size_t i = 0; i < n; ++i) {
        if (prepares[i] && prepareAt[i] < failed)
            db.NoteServerStatement(m_queries[i]->sql(), names[i]);
        m_queries[i]->TakeAnswer(runAt[i] < failed ? answers[i] : nullptr,
                                 runAt[i] < failed ? std::nullopt : std::optional<QSqlError>(reader.error()));
    }
    return true;
}

std::optional<bool> SendServerRow(const QString& sql, const QString& alias, const std::vector<BulkColumn>& columns,
                                  const CServerBinder& values, int keys, ServerRowAnswered answered)
{
    CDBConnection& db = GetDBConnection();
    if (db.transactionLevel() == 0)
        return std::nullopt;
    auto* batch = dynamic_cast<CServerRowBatch*>(db.PendingAnswer());
    if (!batch || batch->sql() != sql) {
        db.BeforeStatement();
        PGconn* connection = ThreadServerConnection();
        if (!connection || !db.ServerConnectionFree(connection))
            return std::nullopt;
        const QString text = sql.arg(Dialect().BulkSource(alias, columns));
        QSqlError failure;
        const QByteArray name = ServerStatement(connection, text, int(columns.size()), &failure);
        if (name.isEmpty()) {
            ReportComError(failure);
            return false;
        }
        auto made = std::make_shared<CServerRowBatch>(connection, sql, name, columns.size(), keys);
        batch = made.get();
        db.SetPendingAnswer(std::move(made));
    }
    QByteArray key;
    for (std::size_t c = 0; c < std::size_t(keys); ++c) {
        key += values.values()[c];
        key += '\t';
    }
    if (batch->Full(key)) {
        // The chunk before this one answers first: one wait a chunk, while the server writes the next.
        std::optional<QSqlError> error;
        db.ExecServerCommand(
            batch->Connection(), [] { return true; },
            [&] {
                batch->ReadChunk(true);
                return error = batch->error();
            },
            [&] { return batch->ReadChunk(false); }, LockWaitKind::Answer);
        if (!error && !batch->SendChunk())
            error = batch->error();
        if (error) {
            // Reported here, once: the transaction fails with it.
            batch->Told();
            const QSqlError e = Dialect().IsOverflow(*error) ? MoneyOverflowError() : db.StatementError(*error);
            db.NoteFailedAnswer(e, true);
            ReportComError(e);
            return false;
        }
    }
    batch->Add(values.values(), std::move(key), std::move(answered));
    return true;
}

int ServerSessionId()
{
    PGconn* connection = ThreadServerConnection();
    return connection ? PQbackendPID(connection) : 0;
}

bool CServerCopy::start(const QString& table, const std::vector<BulkColumn>& columns)
{
    if (!GetDBConnection().isConnected())
        return false;
    GetDBConnection().BeforeStatement();
    PGconn* server = ThreadServerConnection();
    if (!server)
        return false;
    QStringList names;
    for (const BulkColumn& c : columns)
        names << QLatin1String(c.name);
    const QByteArray sql =
        QStringLiteral("copy %1 (%2) from stdin").arg(table, names.join(QStringLiteral(", "))).toUtf8();
    // The copy takes its table's lock as it begins.
    bool copying = false;
    GetDBConnection().ExecWaitingForLock(LockWaitKind::Statement, [&]() -> std::optional<QSqlError> {
        PGresult* result = PQexec(server, sql.constData());
        copying = PQresultStatus(result) == PGRES_COPY_IN;
        PQclear(result);
        if (!copying)
            ServerAnswer(server);
        return std::nullopt;
    });
    if (!copying)
        return false;
    if (PQsetnonblocking(server, 1) != 0) {
        PQputCopyEnd(server, "abandoned");
        ServerAnswer(server);
        return false;
    }
    m_connection = server;
    m_buffer.reserve(1 << 18);
    return true;
}

void CServerCopy::separate()
{
    if (!m_firstField)
        m_buffer += '\t';
    m_firstField = false;
}

CServerCopy& CServerCopy::add(int value)
{
    separate();
    char text[16];
    m_buffer.append(text, std::to_chars(text, text + sizeof text, value).ptr - text);
    return *this;
}

CServerCopy& CServerCopy::add(Money value)
{
    // Four decimals, as the server's numeric reads them; an invalid value is its zero.
    separate();
    const std::int64_t units = value.raw();
    const std::uint64_t magnitude = units < 0 ? std::uint64_t(0) - std::uint64_t(units) : std::uint64_t(units);
    char text[32];
    char* end = text;
    if (units < 0)
        *end++ = '-';
    end = std::to_chars(end, text + sizeof text, magnitude / std::uint64_t(Money::kScale)).ptr;
    *end++ = '.';
    for (std::uint64_t frac = magnitude % std::uint64_t(Money::kScale), place = 1000; place; place /= 10) {
        *end++ = char('0' + frac / place);
        frac %= place;
    }
    m_buffer.append(text, end - text);
    return *this;
}

CServerCopy& CServerCopy::add(const QString& value)
{
    // COPY's text form: a backslash and the separators escaped.
    separate();
    for (char c : value.toUtf8()) {
        switch (c) {
        case '\\':
            m_buffer += "\\\\";
            break;
        case '\t':
            m_buffer += "\\t";
            break;
        case '\n':
            m_buffer += "\\n";
            break;
        case '\r':
            m_buffer += "\\r";
            break;
        default:
            m_buffer += c;
        }
    }
    return *this;
}

CServerCopy& CServerCopy::add(Decimal6 value)
{
    separate();
    if (!std::isfinite(value.value)) {
        m_buffer += "\\N";
        return *this;
    }
    char text[400];
    const auto r = std::to_chars(text, text + sizeof text, RoundDecimal6(value.value), std::chars_format::fixed);
    m_buffer.append(text, r.ptr - text);
    return *this;
}

bool CServerCopy::endRow()
{
    m_buffer += '\n';
    m_firstField = true;
    return m_buffer.size() < (1 << 18) || flush();
}

bool CServerCopy::flush()
{
    if (!m_connection)
        return false;
    // Without waiting: what the socket does not take now stays in the connection's buffer and goes
    // with the next part, so that the rows are made while the server stores the earlier ones.
    if ((!m_buffer.isEmpty() && PQputCopyData(m_connection, m_buffer.constData(), int(m_buffer.size())) != 1)
        || PQflush(m_connection) < 0) {
        abandon();
        return false;
    }
    m_buffer.clear();
    return true;
}

namespace {

// Sends what the connection still holds, waiting for the socket, and turns it back to waiting mode.
bool SendRest(PGconn* connection)
{
    int left;
    while ((left = PQflush(connection)) == 1) {
        pollfd socket{PQsocket(connection), POLLOUT, 0};
        if (poll(&socket, 1, -1) < 0 && errno != EINTR)
            return false;
    }
    return left == 0 && PQsetnonblocking(connection, 0) == 0;
}

} // namespace

std::optional<QSqlError> CServerCopy::finish()
{
    if (!m_connection)
        return ServerError(ServerWork::Copy, nullptr);
    PGconn* connection = m_connection;
    CDBConnection& db = GetDBConnection();
    if (!flush())
        return db.StatementError(ServerError(ServerWork::Copy, PQerrorMessage(connection)));
    m_connection = nullptr;
    // The rows' checks may wait for other sessions' locks, and the server then stops reading.
    std::optional<QSqlError> error;
    db.ExecWaitingForLock(LockWaitKind::Answer, [&] {
        if (!SendRest(connection) || PQputCopyEnd(connection, nullptr) != 1) {
            error = ServerError(ServerWork::Copy, PQerrorMessage(connection));
            ServerAnswer(connection);
        } else {
            error = ServerAnswer(connection);
        }
        return error;
    });
    if (!error)
        return std::nullopt;
    return db.StatementError(*error);
}

void CServerCopy::abandon()
{
    if (!m_connection)
        return;
    PGconn* connection = m_connection;
    m_connection = nullptr;
    GetDBConnection().ExecWaitingForLock(LockWaitKind::Answer, [connection]() -> std::optional<QSqlError> {
        SendRest(connection);
        PQputCopyEnd(connection, "abandoned");
        ServerAnswer(connection);
        return std::nullopt;
    });
}

namespace {

// A statement of the connection without values, through SQLite's own interface.
bool RunNative(const char* sql)
{
    const auto statement = CSqliteStatement::Prepare(QString::fromLatin1(sql), nullptr);
    return statement && statement->run();
}

} // namespace

CTempTableCopy::CTempTableCopy() = default;

CTempTableCopy::~CTempTableCopy()
{
    abandon();
}

bool CTempTableCopy::start(const QString& table, const std::vector<BulkColumn>& columns)
{
    CDBConnection& db = GetDBConnection();
    if (!db.isConnected())
        return false;
    QStringList names;
    QStringList marks;
    for (const BulkColumn& c : columns) {
        names << QLatin1String(c.name);
        marks << QStringLiteral("?");
    }
    m_native =
        CSqliteStatement::Prepare(QStringLiteral("insert into %1 (%2) values (%3)")
                                      .arg(table, names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
                                  nullptr);
    if (!m_native) {
        auto server = std::make_unique<CServerCopy>();
        if (!server->start(table, columns))
            return false;
        m_server = std::move(server);
        return true;
    }
    // A deferred transaction takes the lock of no database it has not touched: only the temporary one.
    m_ownTransaction = db.transactionLevel() == 0;
    if (m_ownTransaction && !RunNative("begin")) {
        m_native.reset();
        return false;
    }
    return true;
}

CTempTableCopy& CTempTableCopy::add(int value)
{
    if (m_server)
        m_server->add(value);
    else if (m_native)
        m_native->bind(++m_column, std::int64_t(value));
    return *this;
}

CTempTableCopy& CTempTableCopy::add(Money value)
{
    if (m_server)
        m_server->add(value);
    else if (m_native)
        m_native->bind(++m_column, std::int64_t(value.raw()));
    return *this;
}

CTempTableCopy& CTempTableCopy::add(const QString& value)
{
    if (m_server)
        m_server->add(value);
    else if (m_native)
        m_native->bind(++m_column, value);
    return *this;
}

CTempTableCopy& CTempTableCopy::add(Decimal6 value)
{
    if (m_server) {
        m_server->add(value);
    } else if (m_native) {
        if (std::isfinite(value.value))
            m_native->bind(++m_column, RoundDecimal6(value.value));
        else
            m_native->bindNull(++m_column);
    }
    return *this;
}

bool CTempTableCopy::endRow()
{
    m_column = 0;
    if (m_server) {
        if (m_server->endRow())
            return true;
        m_server.reset();
        return false;
    }
    if (m_native && m_native->run())
        return true;
    if (m_native)
        m_error = m_native->error();
    abandon();
    return false;
}

bool CTempTableCopy::finish()
{
    if (m_server) {
        const auto error = m_server->finish();
        m_server.reset();
        if (error)
            m_error = *error;
        return !error;
    }
    if (!m_native)
        return false;
    m_native.reset();
    bool stored = !m_ownTransaction;
    if (!stored) {
        // The commit writes what the temporary database's cache still holds: the folder may fill then.
        const auto commit = CSqliteStatement::Prepare(QStringLiteral("commit"), nullptr);
        stored = commit && commit->run();
        if (commit && !stored)
            m_error = commit->error();
    }
    if (!stored)
        RunNative("rollback");
    m_ownTransaction = false;
    return stored;
}

void CTempTableCopy::abandon()
{
    m_server.reset();
    if (!m_native)
        return;
    m_native.reset();
    if (m_ownTransaction)
        RunNative("rollback");
    m_ownTransaction = false;
}

bool RunOnStage(const QString& sql, qlonglong* value, QSqlError* error)
{
    GetDBConnection().BeforeStatement();
    QSqlDatabase db = GetDBConnection().GetConnection();
    QSqlQuery q(db);
    if (!db.isValid() || !q.exec(sql)) {
        if (error)
            *error = q.lastError();
        return false;
    }
    if (value) {
        if (!q.next())
            return false;
        *value = q.value(0).toLongLong();
    }
    return true;
}

CRowStream::CRowStream(const QString& sql, const QVariantList& args)
    : m_sql(sql)
    , m_args(args)
{
}

CRowStream::~CRowStream() = default;

CSqlQuery* CRowStream::Batched()
{
    if (GetDBConnection().dialect() != SqlDialect::PostgreSQL)
        return nullptr;
    if (!m_query) {
        m_query = std::make_unique<CSqlQuery>(m_sql, CSqlQuery::Batched());
        m_query->bindAll(m_args);
    }
    return m_query.get();
}

bool CRowStream::start()
{
    if (m_query)
        return m_query->execOrReport();
    QSqlError error;
    m_native = CSqliteStatement::Prepare(m_sql, &error);
    if (m_native) {
        int index = 1;
        for (const QVariant& v : m_args)
            BindNative(*m_native, index++, v);
        return true;
    }
    if (error.type() != QSqlError::NoError) {
        ReportComError(error);
        return false;
    }
    m_query = std::make_unique<CSqlQuery>(m_sql);
    m_query->bindAll(m_args);
    return m_query->execOrReport();
}

bool CRowStream::next()
{
    return m_native ? m_native->step() : m_query->next();
}

bool CRowStream::finish()
{
    QSqlError error;
    if (m_native)
        error = m_overflow ? MoneyOverflowError() : m_native->error();
    else if (m_query->readFailed())
        error = m_query->lastError();
    if (error.type() == QSqlError::NoError)
        return true;
    ReportComError(error);
    return false;
}

int CRowStream::intAt(int column) const
{
    return m_native ? int(m_native->int64(column)) : m_query->value(column).toInt();
}

bool CRowStream::isNullAt(int column) const
{
    return m_native ? m_native->isNull(column) : m_query->value(column).isNull();
}

QString CRowStream::textAt(int column) const
{
    if (m_native)
        return m_native->text(column);
    const QVariant v = m_query->value(column);
    return v.isNull() ? QStringLiteral("") : v.toString();
}

Money CRowStream::moneyAt(int column)
{
    return m_native ? m_native->money(column, &m_overflow) : m_query->money(column);
}

Money CRowStream::moneyAt(int column, bool* overflow) const
{
    return m_native ? m_native->money(column, overflow)
                    : DialectOf(m_query->dialect()).MoneyFromValue(m_query->value(column), overflow);
}
