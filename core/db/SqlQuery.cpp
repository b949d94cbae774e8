#include "SqlQuery.h"

#include "ErrorSink.h"
#include "SqlDialect.h"

#include <QSqlDriver>

#include <libpq-fe.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>

QString SqlFilter::apply(const QString& base, const QString& defaultOrder) const
{
    QString sql = base;
    if (hasCondition())
        sql += QStringLiteral(" where ") + where;
    const QString order = orderBy.isEmpty() ? defaultOrder : orderBy;
    if (!order.isEmpty())
        sql += QStringLiteral(" order by ") + order;
    return sql;
}

QString SqlFilter::applyAnd(const QString& base, const QString& defaultOrder) const
{
    QString sql = base;
    if (hasCondition())
        sql += QStringLiteral(" and (") + where + QStringLiteral(")");
    const QString order = orderBy.isEmpty() ? defaultOrder : orderBy;
    if (!order.isEmpty())
        sql += QStringLiteral(" order by ") + order;
    return sql;
}

QVariant MoneyParam(Money m, SqlDialect dialect)
{
    return DialectOf(dialect).MoneyParam(m);
}

QVariant DateParam(const QDateTime& d)
{
    if (!d.isValid())
        return QVariant(QMetaType(QMetaType::QString));
    return QVariant(d.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}

QDateTime DateFromValue(const QVariant& v)
{
    if (v.isNull() || !v.isValid())
        return QDateTime();
    if (v.typeId() == QMetaType::QDateTime) {
        const QDateTime d = v.toDateTime();
        // Wall time as stored: drop any zone the driver attached.
        return QDateTime(d.date(), d.time());
    }
    QString s = v.toString().trimmed();
    QDateTime d = QDateTime::fromString(s.left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!d.isValid())
        d = QDateTime::fromString(s, Qt::ISODate);
    if (!d.isValid()) {
        const QDate day = QDate::fromString(s.left(10), QStringLiteral("yyyy-MM-dd"));
        if (day.isValid())
            d = QDateTime(day, QTime(0, 0));
    }
    return d;
}

CSqlQuery::CSqlQuery(const QString& sql, CDBConnection& connection)
    : m_connection(connection)
    , m_sql(sql)
    , m_dialect(connection.dialect())
{
    m_query = m_connection.AcquireStatement(sql, &m_prepared);
    m_dialect = m_connection.dialect();
    // Not prepared without an error: no connection, or the transaction of a wait the user ended.
    if (!m_prepared)
        m_error = m_connection.StatementError(m_query.lastError());
}

CSqlQuery::CSqlQuery(const QString& sql, Batched, CDBConnection& connection)
    : m_connection(connection)
    , m_sql(sql)
    , m_dialect(connection.dialect())
    , m_prepared(true)
    , m_batched(true)
{
}

CSqlQuery::~CSqlQuery()
{
    EndReading();
    // A statement left with values bound but not run, or whose last run failed, may carry stale
    // values: it is not handed to the next caller.
    if (!m_prepared || m_batched)
        return;
    if (m_pendingBinds == 0 && m_error.type() == QSqlError::NoError)
        m_connection.ReleaseStatement(m_sql, std::move(m_query));
    else
        m_connection.DiscardStatement(std::move(m_query));
}

void CSqlQuery::EndReading()
{
    if (std::exchange(m_reading, false))
        m_connection.NoteReading(false);
}

void CSqlQuery::Add(const QVariant& v)
{
    if (m_batched)
        m_values.push_back(v);
    else
        m_query.addBindValue(v);
}

QVariantList CSqlQuery::boundValues() const
{
    return m_batched ? m_values : m_query.boundValues();
}

void CSqlQuery::TakeAnswer(std::shared_ptr<pg_result> rows, std::optional<QSqlError> error)
{
    m_answer = std::move(rows);
    m_answerError = std::move(error);
    m_answerDue = true;
}

bool CSqlQuery::TakenAnswer()
{
    m_answerDue = false;
    m_recordRead = false;
    m_readFailed = false;
    m_readError.reset();
    m_typeRefused = false;
    m_answerRow = -1;
    m_executed = !m_answerError;
    if (m_executed) {
        m_error = QSqlError();
        m_connection.StatementSucceeded();
        return true;
    }
    m_answer.reset();
    m_error = DialectOf(m_dialect).IsOverflow(*m_answerError) ? MoneyOverflowError()
                                                              : m_connection.StatementError(*m_answerError);
    return false;
}

CSqlQuery& CSqlQuery::bind(int v)
{
    ++m_pendingBinds;
    Add(v);
    return *this;
}

CSqlQuery& CSqlQuery::bind(qlonglong v)
{
    ++m_pendingBinds;
    Add(v);
    return *this;
}

CSqlQuery& CSqlQuery::bind(const QString& v)
{
    // A null QString would be bound as NULL; texts are never NULL here.
    ++m_pendingBinds;
    Add(v.isNull() ? QStringLiteral("") : v);
    return *this;
}

CSqlQuery& CSqlQuery::bind(Money v)
{
    ++m_pendingBinds;
    Add(MoneyParam(v, m_dialect));
    return *this;
}

CSqlQuery& CSqlQuery::bind(double v)
{
    ++m_pendingBinds;
    Add(v);
    return *this;
}

CSqlQuery& CSqlQuery::bind(Decimal6 v)
{
    ++m_pendingBinds;
    Add(DialectOf(m_dialect).Decimal6Param(v.value));
    return *this;
}

CSqlQuery& CSqlQuery::bind(const QDateTime& v)
{
    ++m_pendingBinds;
    Add(DateParam(v));
    return *this;
}

CSqlQuery& CSqlQuery::bind(const QByteArray& v)
{
    ++m_pendingBinds;
    Add(v.isNull() ? QByteArray("") : v);
    return *this;
}

CSqlQuery& CSqlQuery::bindNull()
{
    ++m_pendingBinds;
    Add(QVariant(QMetaType(QMetaType::Int)));
    return *this;
}

CSqlQuery& CSqlQuery::bindId(int id)
{
    return id > 0 ? bind(id) : bindNull();
}

CSqlQuery& CSqlQuery::bindVariant(const QVariant& v)
{
    if (v.typeId() == qMetaTypeId<Money>())
        return bind(v.value<Money>());
    if (v.typeId() == QMetaType::QDateTime)
        return bind(v.toDateTime());
    ++m_pendingBinds;
    Add(v);
    return *this;
}

CSqlQuery& CSqlQuery::bindAll(const QVariantList& values)
{
    for (const QVariant& v : values)
        bindVariant(v);
    return *this;
}

bool CSqlQuery::exec()
{
    EndReading();
    if (m_answerDue)
        return TakenAnswer();
    m_answer.reset();
    if (m_batched) {
        // Not answered with others: it runs alone, as any statement.
        m_batched = false;
        m_query = m_connection.AcquireStatement(m_sql, &m_prepared);
        if (!m_prepared) {
            m_error = m_connection.StatementError(m_query.lastError());
            return false;
        }
        for (const QVariant& v : std::exchange(m_values, {}))
            m_query.addBindValue(v);
    }
    m_recordRead = false;
    if (!m_prepared) {
        if (m_error.type() == QSqlError::NoError)
            m_error =
                QSqlError(QStringLiteral("Нет соединения с базой данных."), QString(), QSqlError::ConnectionError);
        return false;
    }
    m_pendingBinds = 0;
    m_readFailed = false;
    m_readError.reset();
    m_typeRefused = false;
    m_connection.BeforeStatement();
    m_executed = m_connection.ExecWaitingForLock(LockWaitKind::Statement, [this]() -> std::optional<QSqlError> {
        if (m_query.exec())
            return std::nullopt;
        return m_query.lastError();
    });
    m_error = m_executed ? QSqlError() : m_query.lastError();
    if (m_executed && m_dialect == SqlDialect::PostgreSQL) {
        m_reading = true;
        m_connection.NoteReading(true);
    }
    if (m_executed)
        m_connection.StatementSucceeded();
    else if (DialectOf(m_dialect).IsOverflow(m_error))
        m_error = MoneyOverflowError();
    else
        m_error = m_connection.StatementError(m_error);
    return m_executed;
}

bool CSqlQuery::execOrReport()
{
    if (exec())
        return true;
    ReportComError(m_error);
    return false;
}

bool CSqlQuery::next()
{
    if (!m_executed)
        return false;
    // A row's asks come in the order of the first row's.
    m_nextAsked = 0;
    m_recordingAsks = m_recordingAsks && m_asked.empty();
    if (m_answer)
        return ++m_answerRow < PQntuples(m_answer.get());
    if (m_query.next())
        return true;
    EndReading();
    // A server that sends the rows one by one reports a failure of the statement on the way.
    if (const QSqlError error = m_query.lastError(); error.type() != QSqlError::NoError) {
        m_error = DialectOf(m_dialect).IsOverflow(error) ? MoneyOverflowError() : error;
        m_readFailed = true;
    }
    return false;
}

QSqlError CSqlQuery::lastError() const
{
    if (m_readFailed && m_error.type() == QSqlError::NoError)
        return m_readError.value_or(MoneyOverflowError());
    return m_error;
}

int CSqlQuery::numRowsAffected() const
{
    if (m_answer)
        return std::atoi(PQcmdTuples(m_answer.get()));
    return m_query.numRowsAffected();
}

QVariant CSqlQuery::driverHandle() const
{
    const QSqlDriver* driver = m_query.driver();
    return driver ? driver->handle() : QVariant();
}

int CSqlQuery::indexOf(const char* column) const
{
    // Column names compare without regard to case (PostgreSQL folds them to lower case). A row's
    // columns are asked in the same order row after row, repeats included (a null check, then the
    // value): the asks of the first row are kept in their order with their places, and each row's
    // next ask is tried first, so that a name is compared once and no value is hashed.
    if (!m_recordRead) {
        m_fields.clear();
        if (m_answer) {
            for (int i = 0; i < PQnfields(m_answer.get()); ++i)
                m_fields.push_back(QByteArray(PQfname(m_answer.get(), i)).toLower());
        } else {
            const QSqlRecord record = m_query.record();
            for (int i = 0; i < record.count(); ++i)
                m_fields.push_back(record.fieldName(i).toLower().toLatin1());
        }
        m_asked.clear();
        m_nextAsked = 0;
        m_recordingAsks = true;
        m_recordRead = true;
    }
    if (m_nextAsked < m_asked.size() && qstrcmp(m_asked[m_nextAsked].first.constData(), column) == 0)
        return m_asked[m_nextAsked++].second;
    const auto asked = std::find_if(m_asked.begin(), m_asked.end(),
                                    [&](const auto& a) { return qstrcmp(a.first.constData(), column) == 0; });
    int found = -1;
    if (asked != m_asked.end()) {
        found = asked->second;
    } else {
        const QByteArray lower = QByteArray(column).toLower();
        const auto field = std::find(m_fields.begin(), m_fields.end(), lower); // the first of a name wins
        found = field == m_fields.end() ? -1 : int(field - m_fields.begin());
    }
    // The first row's asks make the sequence; a later row asked otherwise goes on from where it is,
    // and a name first asked there is kept too, up to a bound.
    if ((m_recordingAsks || asked == m_asked.end()) && m_asked.size() < 4 * m_fields.size() + 16) {
        m_asked.emplace_back(QByteArray(column), found);
        m_nextAsked = m_asked.size();
    } else if (asked != m_asked.end()) {
        m_nextAsked = std::size_t(asked - m_asked.begin()) + 1;
    }
    return found;
}

namespace {

// The server's types the program reads, each with the type Qt's driver gives their values as (a NULL
// as a null value of that type) and how it reads their text. Values read straight from libpq's answer
// are made by this table alone, so that they are what the driver gives; a type it lacks is refused.
enum class ServerRead { Bool, Int, LongLong, Double, Numeric, Text, Bytes, Date, DateTime };
struct ServerType {
    Oid oid;
    QMetaType::Type type;
    ServerRead read;
};
constexpr ServerType kServerTypes[] = {
    {23, QMetaType::Int, ServerRead::Int},              // int4
    {1700, QMetaType::Double, ServerRead::Numeric},     // numeric: its text, as statements read it precisely
    {1043, QMetaType::QString, ServerRead::Text},       // varchar
    {25, QMetaType::QString, ServerRead::Text},         // text
    {20, QMetaType::LongLong, ServerRead::LongLong},    // int8
    {21, QMetaType::Int, ServerRead::Int},              // int2
    {16, QMetaType::Bool, ServerRead::Bool},            // bool
    {701, QMetaType::Double, ServerRead::Double},       // float8
    {700, QMetaType::Double, ServerRead::Double},       // float4
    {1114, QMetaType::QDateTime, ServerRead::DateTime}, // timestamp
    {1184, QMetaType::QDateTime, ServerRead::DateTime}, // timestamptz
    {1082, QMetaType::QDate, ServerRead::Date},         // date
    {17, QMetaType::QByteArray, ServerRead::Bytes},     // bytea
    {1042, QMetaType::QString, ServerRead::Text},       // bpchar
    {26, QMetaType::QString, ServerRead::Text},         // oid
    {19, QMetaType::QString, ServerRead::Text},         // name
};

const ServerType* ServerTypeOf(Oid oid)
{
    for (const ServerType& t : kServerTypes)
        if (t.oid == oid)
            return &t;
    return nullptr;
}

// The nearest double of a plain decimal text: digits, one point, a leading minus; none otherwise.
std::optional<double> PlainDecimal(const char* text, std::size_t n)
{
    bool plain = n > 0 && n <= 48;
    for (std::size_t i = 0; plain && i < n; ++i) {
        const char c = text[i];
        plain = (c >= '0' && c <= '9') || c == '.' || (c == '-' && i == 0);
    }
    double d = 0;
    if (!plain)
        return std::nullopt;
    if (const auto [end, error] = std::from_chars(text, text + n, d); error != std::errc() || end != text + n)
        return std::nullopt;
    return d;
}

// A server's integer in its text form; none where the whole text is no such integer.
template <typename T>
std::optional<T> ParsedInteger(const char* text)
{
    T value = 0;
    const char* end = text + std::strlen(text);
    if (const auto [stop, error] = std::from_chars(text, end, value); error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

// As QByteArray's conversions give it: 0 where it does not parse.
template <typename T>
T IntegerOf(const char* text)
{
    return ParsedInteger<T>(text).value_or(0);
}

// A server's value as the driver gives it (NULL as a null value of its type); none for a type the
// program does not read.
std::optional<QVariant> ServerValue(const PGresult* rows, int row, int column)
{
    if (column < 0 || column >= PQnfields(rows))
        return QVariant();
    const ServerType* type = ServerTypeOf(PQftype(rows, column));
    if (!type)
        return std::nullopt;
    if (row < 0 || row >= PQntuples(rows) || PQgetisnull(rows, row, column))
        return QVariant(QMetaType(type->type));
    const char* text = PQgetvalue(rows, row, column);
    switch (type->read) {
    case ServerRead::Bool:
        return QVariant(text[0] == 't');
    case ServerRead::Int:
        if (const auto i = ParsedInteger<int>(text))
            return QVariant(*i);
        return std::nullopt;
    case ServerRead::LongLong:
        // Unsigned unless negative; 0 where it does not parse.
        return text[0] == '-' ? QVariant(IntegerOf<qlonglong>(text)) : QVariant(IntegerOf<qulonglong>(text));
    case ServerRead::Double: {
        bool ok = false;
        const double d = QByteArray::fromRawData(text, qsizetype(std::strlen(text))).toDouble(&ok);
        if (ok)
            return QVariant(d);
        if (qstricmp(text, "NaN") == 0)
            return QVariant(qQNaN());
        if (qstricmp(text, "Infinity") == 0)
            return QVariant(qInf());
        if (qstricmp(text, "-Infinity") == 0)
            return QVariant(-qInf());
        return QVariant();
    }
    case ServerRead::Numeric:
        return QVariant(QString::fromLatin1(text));
    case ServerRead::Text:
        return QVariant(QString::fromUtf8(text));
    case ServerRead::Bytes: {
        size_t length = 0;
        unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &length);
        const QByteArray value(reinterpret_cast<const char*>(bytes), qsizetype(length));
        PQfreemem(bytes);
        return QVariant(value);
    }
    case ServerRead::Date:
        return QVariant(QDate::fromString(QString::fromLatin1(text), Qt::ISODate));
    case ServerRead::DateTime: {
        // The wall time in the program's zone: a zone of whole hours ("+03") is read as "+03:00".
        QString stamp = QString::fromLatin1(text);
        if (stamp.size() < 10)
            return QVariant(QDateTime());
        if (const QChar sign = stamp[stamp.size() - 3]; sign == u'+' || sign == u'-')
            stamp += QStringLiteral(":00");
        return QVariant(QDateTime::fromString(stamp, Qt::ISODate).toLocalTime());
    }
    }
    return std::nullopt;
}

} // namespace

QVariant CSqlQuery::value(int index) const
{
    if (!m_answer)
        return m_query.value(index);
    if (auto v = ServerValue(m_answer.get(), m_answerRow, index))
        return *std::move(v);
    RefuseType(index);
    return QVariant();
}

void CSqlQuery::RefuseType(int index) const
{
    // A fault of the program, said at once: it reads a column of a type it has no reading for.
    const QSqlError error(QStringLiteral("Значение не прочитано из ответа сервера."),
                          QStringLiteral("Столбец «%1» имеет тип %2, которого программа не читает.")
                              .arg(QString::fromUtf8(PQfname(m_answer.get(), index)))
                              .arg(PQftype(m_answer.get(), index)),
                          QSqlError::StatementError);
    ReadRefused(error);
    if (!std::exchange(m_typeRefused, true))
        ReportComError(error);
}

void CSqlQuery::ReadRefused(const QSqlError& error) const
{
    m_readFailed = true;
    if (!m_readError)
        m_readError = error;
}

QVariant CSqlQuery::value(const char* column) const
{
    const int i = indexOf(column);
    return i < 0 ? QVariant() : value(i);
}

bool CSqlQuery::isNull(const char* column) const
{
    if (m_answer) {
        const int i = indexOf(column);
        return i < 0 || PQgetisnull(m_answer.get(), m_answerRow, i);
    }
    return value(column).isNull();
}

const char* CSqlQuery::AnswerText(const char* column, bool* isNull) const
{
    const int i = indexOf(column);
    *isNull = i < 0 || PQgetisnull(m_answer.get(), m_answerRow, i);
    if (!*isNull && !ServerTypeOf(PQftype(m_answer.get(), i))) {
        RefuseType(i);
        *isNull = true;
    }
    return *isNull ? nullptr : PQgetvalue(m_answer.get(), m_answerRow, i);
}

int CSqlQuery::intValue(const char* column, int nullValue) const
{
    // A server's integer is read from its text as it is (numeric text falls to the general way).
    if (m_answer) {
        bool null = false;
        const char* text = AnswerText(column, &null);
        if (null)
            return nullValue;
        if (const auto i = ParsedInteger<int>(text))
            return *i;
    }
    const QVariant v = value(column);
    if (v.isNull())
        return nullValue;
    // A number beyond int's range (numeric text, a float, a bigint) is refused, never cut.
    bool number = false;
    const double d = v.toDouble(&number);
    if (number && !(d > double(INT_MIN) - 1.0 && d < double(INT_MAX) + 1.0)) {
        ReadRefused(QSqlError(QStringLiteral("Число вне допустимого диапазона."),
                              QStringLiteral("Значение %1 столбца «%2» не помещается в целое число.")
                                  .arg(v.toString(), QString::fromLatin1(column)),
                              QSqlError::StatementError, QStringLiteral("22003")));
        return nullValue;
    }
    bool ok = false;
    if (const int i = v.toInt(&ok); ok)
        return i;
    return number ? int(d) : nullValue; // numeric text of an integral value
}

qlonglong CSqlQuery::longValue(const char* column, qlonglong nullValue) const
{
    const QVariant v = value(column);
    if (v.isNull())
        return nullValue;
    bool ok = false;
    const qlonglong i = v.toLongLong(&ok);
    return ok ? i : nullValue;
}

QString CSqlQuery::text(const char* column) const
{
    if (m_answer) {
        const int i = indexOf(column);
        if (i < 0 || PQgetisnull(m_answer.get(), m_answerRow, i))
            return QStringLiteral("");
        if (const ServerType* type = ServerTypeOf(PQftype(m_answer.get(), i)); type && type->read == ServerRead::Text)
            return QString::fromUtf8(PQgetvalue(m_answer.get(), m_answerRow, i),
                                     PQgetlength(m_answer.get(), m_answerRow, i));
    }
    const QVariant v = value(column);
    return v.isNull() ? QStringLiteral("") : v.toString();
}

Money CSqlQuery::money(const char* column) const
{
    return MoneyOf(value(column));
}

Money CSqlQuery::money(int index) const
{
    return MoneyOf(value(index));
}

Money CSqlQuery::MoneyOf(const QVariant& v) const
{
    bool overflow = false;
    const Money m = DialectOf(m_dialect).MoneyFromValue(v, &overflow);
    if (overflow)
        m_readFailed = true;
    return m;
}

double CSqlQuery::decimal(const char* column, double nullValue) const
{
    // A server's numeric comes as text; in its plain form it is read without QString::toDouble's
    // locale machinery, to the same nearest double.
    if (m_answer) {
        bool null = false;
        const char* text = AnswerText(column, &null);
        if (null)
            return nullValue;
        if (const auto d = PlainDecimal(text, std::strlen(text)))
            return *d;
    }
    const QVariant v = value(column);
    if (v.isNull())
        return nullValue;
    if (v.typeId() == QMetaType::QString) {
        const QString text = v.toString();
        std::array<char, 48> digits;
        const auto n = std::size_t(text.size());
        bool narrow = n <= digits.size();
        for (std::size_t i = 0; narrow && i < n; ++i) {
            const char16_t c = text[qsizetype(i)].unicode();
            narrow = c < 0x80;
            digits[i] = char(c);
        }
        if (const auto d = narrow ? PlainDecimal(digits.data(), n) : std::nullopt)
            return *d;
    }
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? d : nullValue;
}

QDateTime CSqlQuery::date(const char* column) const
{
    return DateFromValue(value(column));
}

QByteArray CSqlQuery::bytes(const char* column) const
{
    return value(column).toByteArray();
}

CTransaction::CTransaction(CDBConnection& connection)
    : m_connection(connection)
{
    m_level = m_connection.BeginTrans();
}

CTransaction::CTransaction(Deferred, CDBConnection& connection)
    : m_connection(connection)
{
    m_level = m_connection.BeginTrans(true);
}

CTransaction::~CTransaction()
{
    if (m_level > 0)
        rollback();
}

bool CTransaction::commit()
{
    if (m_level <= 0)
        return false;
    m_level = 0;
    return m_connection.CommitTrans();
}

void CTransaction::rollback()
{
    if (m_level <= 0)
        return;
    m_level = 0;
    m_connection.RollbackTrans();
}
