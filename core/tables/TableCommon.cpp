#include "TableCommon.h"

#include "Journal.h"
#include "Settings.h"
#include "db/RowStage.h"

#include <climits>
#include <memory>

bool AnyNull(const CSqlQuery& q, std::initializer_list<const char*> columns)
{
    for (const char* column : columns)
        if (q.isNull(column))
            return true;
    return false;
}

std::optional<std::set<int>> ReadIdSet(CSqlQuery& q)
{
    if (!q.execOrReport())
        return std::nullopt;
    std::set<int> ids;
    while (q.next())
        ids.insert(q.value(0).toInt());
    return ids;
}

void CFirstIds::Add(int id)
{
    if (int(ids.size()) < kNamed)
        ids.push_back(id);
    ++total;
}

std::optional<CFirstIds> ReadFirstIds(CSqlQuery& q)
{
    if (!q.execOrReport())
        return std::nullopt;
    CFirstIds out;
    while (q.next()) {
        out.ids.push_back(q.value(0).toInt());
        out.total = q.value(1).toLongLong();
    }
    return out;
}

std::optional<CFirstIds> StagedRepeats(const CRowStage& stage, const QString& key, const QString& id,
                                       const SqlFilter& where)
{
    const QString repeated = where.apply(QStringLiteral("select %1 as id from %2").arg(id, stage.table()))
        + QStringLiteral(" group by %1 having count(*) > 1").arg(key);
    CSqlQuery q(QStringLiteral("select id, count(*) over () from (%1) r order by id limit %2")
                    .arg(repeated)
                    .arg(CFirstIds::kNamed));
    q.bindAll(where.args);
    return ReadFirstIds(q);
}

std::optional<int> ReadRowKey(const CSqlQuery& q, const char* column)
{
    const QVariant v = q.value(column);
    if (v.isNull())
        return std::nullopt;
    bool ok = false;
    const qlonglong i = v.toLongLong(&ok);
    if (!ok || i < INT_MIN || i > INT_MAX)
        return std::nullopt;
    return int(i);
}

DbError KeyedWriteConflict()
{
    return DbError{0, QStringLiteral("Запись не сохранена: другие пользователи одновременно добавляют и удаляют её."),
                   QString()};
}

std::optional<UpsertedRow> RunKeptUpsert(CSqliteStatement& upsert)
{
    // The update of an upsert leaves the connection's last new row id as it was: cleared before, it
    // tells an insert apart.
    upsert.clearLastInsertRowId();
    if (!GetDBConnection().RunKept(upsert))
        return std::nullopt;
    const std::int64_t id = upsert.lastInsertRowId();
    if (id <= 0 || id > INT_MAX)
        return UpsertedRow{};
    return UpsertedRow{true, int(id)};
}

namespace {

// "returning id, (xmax = 0)": the id, and whether the row is new; none for a row that does not read.
std::optional<UpsertedRow> ServerUpsertedRow(const std::optional<std::vector<QByteArray>>& row)
{
    bool ok = false;
    const qlonglong id = row && row->size() == 2 ? row->front().toLongLong(&ok) : 0;
    if (!ok || id < INT_MIN || id > INT_MAX)
        return std::nullopt;
    const bool inserted = row->back() == "t";
    return UpsertedRow{inserted, inserted ? int(id) : -1};
}

} // namespace

std::optional<UpsertedRow> RunServerUpsert(const QString& upsert, const CServerBinder& values, bool* ran)
{
    const ServerRowAnswer answer = RunServerRow(upsert, values);
    *ran = answer.ran;
    if (!answer.ran)
        return std::nullopt;
    if (answer.error) {
        ReportComError(*answer.error);
        return std::nullopt;
    }
    const auto row = ServerUpsertedRow(answer.firstRow);
    if (!row)
        ReportComError(KeyedWriteConflict());
    return row;
}

std::optional<UpsertedRow> TakeUpsert(CSqlQuery& q)
{
    const CSqlDialect& dialect = Dialect();
    dialect.BeforeUpsert(q);
    if (!q.execOrReport())
        return std::nullopt;
    const auto row = dialect.ReadUpsert(q);
    if (!row)
        ReportComError(KeyedWriteConflict());
    return row;
}

std::optional<bool> SendServerUpsert(const QString& upsert, const QString& alias,
                                     const std::vector<BulkColumn>& columns, int keys, const CServerBinder& values,
                                     std::function<void(const UpsertedRow&)> written)
{
    return SendServerRow(upsert, alias, columns, values, keys,
                         [written = std::move(written)](const std::optional<std::vector<QByteArray>>& answer) {
                             const auto row = ServerUpsertedRow(answer);
                             if (!row)
                                 return std::optional<QSqlError>(
                                     QSqlError(KeyedWriteConflict().message, QString(), QSqlError::StatementError));
                             written(*row);
                             return std::optional<QSqlError>();
                         });
}

QString ExcludedAssignments(const QStringList& columns)
{
    QStringList sets;
    for (const QString& c : columns)
        sets << c + QStringLiteral(" = excluded.") + c;
    return sets.join(QStringLiteral(", "));
}

bool LockDerivedRows(DerivedRows rows, int forecast, int receiver)
{
    if (GetDBConnection().transactionLevel() == 0) {
        ReportComError(DbError{0, QStringLiteral("Блокировка строк прогноза вне транзакции."), QString()});
        return false;
    }
    return Dialect().LockDerivedRows(rows, forecast, receiver);
}

namespace {

// Below this many rows SQLite's own delete is cheap: nothing is rebuilt for it.
constexpr qlonglong kRebuildFromRows = 10000;

std::optional<qlonglong> CountOf(const QString& sql, const QVariantList& args)
{
    CSqlQuery q(sql);
    q.bindAll(args);
    if (!q.exec() || !q.next())
        return std::nullopt;
    return q.value(0).toLongLong();
}

struct SqliteIndex {
    QString name;
    QString sql;
};

// The indexes worth dropping for the delete: none where the delete is small, takes no more rows than
// it leaves, or another table's foreign key refers to the table. The indexes of the table's own
// constraints have no text and cannot be dropped.
std::vector<SqliteIndex> IndexesToRebuild(const QString& table, const QString& condition, const QVariant& arg)
{
    const auto deleted = CountOf(QStringLiteral("select count(*) from %1 where %2").arg(table, condition), {arg});
    if (!deleted || *deleted < kRebuildFromRows)
        return {};
    const auto all = CountOf(QStringLiteral("select count(*) from ") + table, {});
    if (!all || 2 * *deleted <= *all)
        return {};
    const auto referred =
        CountOf(QStringLiteral("select count(*) from sqlite_master m, pragma_foreign_key_list(m.name) f "
                               "where m.type = 'table' and lower(f.\"table\") = lower(?)"),
                {table});
    if (!referred || *referred != 0)
        return {};
    CSqlQuery q(
        QStringLiteral("select name, sql from sqlite_master where type = 'index' and lower(tbl_name) = lower(?) "
                       "and sql is not null"));
    q.bind(table);
    std::vector<SqliteIndex> indexes;
    if (!q.exec())
        return {};
    while (q.next())
        indexes.push_back({q.text("name"), q.text("sql")});
    return indexes;
}

QString QuotedName(QString name)
{
    return u'"' + name.replace(u'"', QStringLiteral("\"\"")) + u'"';
}

bool CreateIndexes(const std::vector<SqliteIndex>& indexes, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (!CSqlQuery(indexes[i].sql).execOrReport())
            return false;
    return true;
}

} // namespace

bool DeleteRowsWhere(const char* table, const QString& condition, const QVariant& arg)
{
    const QString name = QLatin1String(table);
    CSqlQuery remove(QStringLiteral("delete from %1 where %2").arg(name, condition));
    remove.bindVariant(arg);
    CDBConnection& connection = GetDBConnection();
    if (connection.dialect() != SqlDialect::SQLite || connection.transactionLevel() == 0)
        return remove.execOrReport();
    const std::vector<SqliteIndex> indexes = IndexesToRebuild(name, condition, arg);
    size_t dropped = 0;
    // A statement of this connection still reading any table keeps SQLite from dropping an index: the
    // delete then keeps them all.
    while (dropped < indexes.size()
           && CSqlQuery(QStringLiteral("drop index ") + QuotedName(indexes[dropped].name)).exec())
        ++dropped;
    if (dropped < indexes.size())
        return CreateIndexes(indexes, dropped) && remove.execOrReport();
    return remove.execOrReport() && CreateIndexes(indexes, dropped);
}

std::optional<int> NextTableId(const QString& table)
{
    if (GetDBConnection().transactionLevel() > 0 && !Dialect().LockTableForNewId(table))
        return std::nullopt;
    CSqlQuery q(QStringLiteral("select coalesce(max(id), 0) + 1 from ") + table);
    if (!q.execOrReport() || !q.next())
        return std::nullopt;
    return q.value(0).toInt();
}

QString JournalOperationWord(int operation)
{
    return TextOf(
        operation,
        {{JOURNAL_INSERT, u"Insert "}, {JOURNAL_UPDATE, u"Update "}, {JOURNAL_CHANGE_STATUS, u"Change status "}},
        QStringLiteral("Delete "));
}

QString JournalHead(int operation, const char* table, int id)
{
    QString text = JournalOperationWord(operation) + QLatin1String(table) + QStringLiteral("; ");
    if (operation != JOURNAL_UPDATE)
        text += QStringLiteral("id=%1; ").arg(id);
    return text;
}

bool OpJournalEnabled()
{
    return Settings().EnableOpJournal;
}

namespace {

// The lines of one outermost transaction that reached its commit, written together when the last of
// its segments goes: right after their before-commit actions ran, or (holding nothing) when a rollback
// drops them.
class CJournalBatch {
public:
    CJournalBatch() = default;
    CJournalBatch(const CJournalBatch&) = delete;
    CJournalBatch& operator=(const CJournalBatch&) = delete;
    ~CJournalBatch() { WriteOpJournalParts(m_parts); }
    void Add(std::vector<CJournalPart> parts)
    {
        for (CJournalPart& part : parts)
            m_parts.push_back(std::move(part));
    }

private:
    std::vector<CJournalPart> m_parts;
};

// The lines queued while one level of the transaction stood as it is: one before-commit action holds
// them, so that a rollback of the level drops them all at once.
struct CJournalSegment {
    std::shared_ptr<CJournalBatch> batch;
    std::vector<CJournalPart> parts;
};

struct CJournalQueue {
    std::weak_ptr<CJournalBatch> batch;
    std::weak_ptr<CJournalSegment> segment;
    std::uint64_t epoch = 0;
};
thread_local CJournalQueue t_journal;

// The segment of the calling thread's transaction level now.
CJournalSegment& CurrentSegment(CDBConnection& db)
{
    std::shared_ptr<CJournalSegment> segment = t_journal.segment.lock();
    if (!segment || t_journal.epoch != db.transactionEpoch()) {
        std::shared_ptr<CJournalBatch> batch = t_journal.batch.lock();
        if (!batch) {
            batch = std::make_shared<CJournalBatch>();
            t_journal.batch = batch;
        }
        segment = std::make_shared<CJournalSegment>();
        segment->batch = std::move(batch);
        t_journal.segment = segment;
        t_journal.epoch = db.transactionEpoch();
        db.BeforeCommit([segment] { segment->batch->Add(std::move(segment->parts)); });
    }
    return *segment;
}

} // namespace

namespace {

// The plain lines of the segment's last part, a new part after a select.
CJournalTexts* QueuedLines()
{
    CDBConnection& db = GetDBConnection();
    if (db.transactionLevel() == 0)
        return nullptr;
    // The lines of writes whose answers are still due come first.
    db.SettlePendingAnswer();
    CJournalSegment& segment = CurrentSegment(db);
    if (segment.parts.empty() || segment.parts.back().select)
        segment.parts.emplace_back();
    return &segment.parts.back().lines;
}

} // namespace

void QueueJournalLine(const QString& text)
{
    if (CJournalTexts* lines = QueuedLines())
        lines->append(text);
    else
        WriteOpJournal(text);
}

void QueueJournalLine(std::string_view utf8)
{
    if (CJournalTexts* lines = QueuedLines())
        lines->appendUtf8(utf8);
    else
        WriteOpJournal(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())));
}

void QueueJournalSelect(CJournalSelect select)
{
    if (!OpJournalEnabled())
        return;
    CDBConnection& db = GetDBConnection();
    std::vector<CJournalPart> parts(1);
    parts.front().select = std::move(select);
    if (db.transactionLevel() == 0)
        return WriteOpJournalParts(parts);
    db.SettlePendingAnswer();
    CJournalSegment& segment = CurrentSegment(db);
    segment.parts.push_back(std::move(parts.front()));
}

QDateTime CurrentTimeToSecond()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QTime t = now.time();
    return QDateTime(now.date(), QTime(t.hour(), t.minute(), t.second()));
}

QString TextOf(int value, std::initializer_list<std::pair<int, const char16_t*>> texts, const QString& otherwise)
{
    for (const auto& [key, text] : texts)
        if (key == value)
            return QString::fromUtf16(text);
    return otherwise;
}
