#include "ForecastData.h"

#include "db/RowStage.h"
#include "db/TextLimits.h"
#include "tables/Receivers.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace {

using R = CForecastDataRecord;

const std::array<XmlField<R>, 22> kXmlFields = ForecastRowXmlFields<R>();
const std::array<XmlField<R>, 3> kCommentFields = ForecastCommentXmlFields<R>();

const QString kSelect = QStringLiteral("select id, prognoz, product, receiver, ") + ForecastFigureColumns()
    + QStringLiteral(", comment, base, baseMethod from tfctprognozdata");

constexpr CRowReader<R> kRows{&ReadForecastDataRow, UnreadableRow::Skip};

// Reads one row; none on a database error (reported) or when there is no row.
std::optional<R> FetchForecastData(const CForecastKey& key)
{
    CSqlQuery q(kSelect + QStringLiteral(" where prognoz = ? and receiver = ? and product = ?"));
    q.bind(key.forecast).bind(key.receiver).bind(key.product);
    return kRows.First(q);
}

// A data row's journal line, made in place: a save of many rows makes one for every row.
struct CDataJournalLine {
    char text[128];
    std::size_t size = 0;
    operator std::string_view() const { return std::string_view(text, size); }
};

// "Insert PrognozData; id=..; prognoz=..; product=..; receiver=.." or the update line without the id.
CDataJournalLine DataJournalLine(int operation, int id, int prognoz, int product, int receiver)
{
    CDataJournalLine line;
    char* const text = line.text;
    char* end = text;
    // At most 98 characters: the bound only keeps the compiler sure of it.
    auto put = [&](std::string_view part) {
        if (part.size() <= std::size_t(text + sizeof line.text - end))
            end = std::copy(part.begin(), part.end(), end);
    };
    auto number = [&](int value) { end = std::to_chars(end, text + sizeof line.text, value).ptr; };
    if (operation == JOURNAL_INSERT) {
        put("Insert PrognozData; id=");
        number(id);
        put("; ");
    } else {
        put("Update PrognozData; ");
    }
    put("prognoz=");
    number(prognoz);
    put("; product=");
    number(product);
    put("; receiver=");
    number(receiver);
    line.size = std::size_t(end - text);
    return line;
}

R NewRecord(const CForecastKey& key)
{
    R rec;
    rec.prognoz = key.forecast;
    rec.receiver = key.receiver;
    rec.product = key.product;
    return rec;
}

} // namespace

template <>
const CXmlFormat<R>& XmlFormatOf<R>()
{
    static const CXmlFormat<R> format{XmlNames::kForecastData, nullptr, kXmlFields, "tfctprognozdata"};
    return format;
}

const QString& ForecastDataSelect()
{
    return kSelect;
}

std::optional<CForecastDataRecord> ReadForecastDataRow(const CSqlQuery& q)
{
    R rec;
    const auto receiver = ReadRowKey(q, "receiver");
    if (!ReadForecastRowColumns(q, rec) || !receiver)
        return std::nullopt;
    rec.receiver = *receiver;
    return rec;
}

void CopyToForecastDataRecord(const CForecastDataRecord& source, CForecastDataRecord& destination)
{
    const QDateTime kept = destination.lastUpdate;
    destination = source;
    destination.lastUpdate = kept;
}

std::optional<CForecastDataRecord> GetForecastData(const CForecastKey& key)
{
    return FetchForecastData(key);
}

CForecastDataRecord GetOrNewForecastData(const CForecastKey& key)
{
    if (auto rec = GetForecastData(key))
        return *rec;
    return NewRecord(key);
}

std::optional<CForecastDataList> LoadForecastData(const SqlFilter& filter)
{
    return kRows.ListOf(OnDbError::Report, filter.apply(kSelect), filter.args);
}

bool DeleteForecastData(int prognoz)
{
    return DeleteRowsWhere("tfctprognozdata", QStringLiteral("prognoz = ?"), prognoz);
}

std::optional<std::vector<int>> ReceiverProducts(int receiver, int prognoz)
{
    CRowStream rows(
        QStringLiteral("select product from tfctprognozdata where receiver = ? and prognoz = ? order by product"),
        {receiver, prognoz});
    if (!rows.start())
        return std::nullopt;
    std::vector<int> products;
    while (rows.next())
        products.push_back(rows.intAt(0));
    if (!rows.finish())
        return std::nullopt;
    return products;
}

bool HasForecastDataForReceiver(int receiver, int prognoz, OnDbError onError)
{
    const QString sql = QStringLiteral("select count(id) from tfctprognozdata where receiver = ? and prognoz = ?");
    if (onError == OnDbError::Report)
        return CountIsNonZero(sql, receiver, prognoz);
    CSqlQuery q(sql);
    q.bind(receiver).bind(prognoz);
    return !q.exec() || !q.next() || q.value(0).toLongLong() != 0;
}

bool HasForecastDataForProduct(int product, int prognoz)
{
    return CountIsNonZero(QStringLiteral("select count(id) from tfctprognozdata where product = ? and prognoz = ?"),
                          product, prognoz);
}

std::optional<CForecastDataRecord> GetForecastDataTotals(int prognoz, int receiver, const std::vector<int>& products)
{
    auto fetch = [&](int product) { return FetchForecastData({prognoz, receiver, product}); };
    return ForecastRowTotals(products, NewRecord({prognoz, receiver, 0}), fetch, QStringLiteral("tfctprognozdata"),
                             QStringLiteral("d.prognoz = ? and d.receiver = ?"), {prognoz, receiver});
}

std::optional<CForecastDataList> LoadForecastDataSums(const SqlFilter& filter)
{
    QString sql = QStringLiteral("select prognoz, product");
    for (const auto& m : kForecastMoneyColumns)
        sql += QStringLiteral(", sum(%1) as %1").arg(QLatin1String(m.column));
    sql += QStringLiteral(" from tfctprognozdata");
    if (filter.hasCondition())
        sql += QStringLiteral(" where ") + filter.where;
    sql += QStringLiteral(" group by prognoz, product");
    if (!filter.orderBy.isEmpty())
        sql += QStringLiteral(" order by ") + filter.orderBy;
    CSqlQuery q(sql);
    q.bindAll(filter.args);
    if (!q.execOrReport())
        return std::nullopt;
    CForecastDataList list;
    while (q.next()) {
        R rec = NewRecord({q.intValue("prognoz", 0), 0, q.intValue("product", 0)});
        for (const auto& m : kForecastMoneyColumns)
            rec.*m.field = q.money(m.column);
        list.push_back(std::move(rec));
    }
    if (q.readFailed()) {
        ReportComError(q.lastError());
        return std::nullopt;
    }
    return list;
}

namespace {
QString BulkForecastDataUpsert();
} // namespace

namespace {

const QString& ForecastDataUpsert()
{
    static const QString upsert =
        QStringLiteral("insert into tfctprognozdata (prognoz, product, receiver, ") + ForecastFigureColumns()
        + QStringLiteral(
            ", comment, base, baseMethod) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
            "?, ?, ?) on conflict (prognoz, product, receiver) do update set ")
        + ExcludedAssignments(ForecastFigureColumnList()
                              << QStringLiteral("comment") << QStringLiteral("base") << QStringLiteral("baseMethod"));
    return upsert;
}

template <class Binder>
void BindForecastData(Binder& q, const CForecastDataRecord& rec)
{
    q.bind(rec.prognoz).bind(rec.product).bind(rec.receiver);
    BindForecastFigures(q, rec);
    q.bind(rec.comment).bind(rec.base).bind(rec.baseMethod);
}

// The journal line of a saved row and, with takeNewId, a new row's id.
bool NoteSaved(const std::optional<UpsertedRow>& written, CForecastDataRecord& rec, bool takeNewId)
{
    if (!written)
        return false;
    if (written->inserted && takeNewId)
        rec.id = written->id;
    WriteForecastDataJournal(rec, written->inserted ? JOURNAL_INSERT : JOURNAL_UPDATE);
    return true;
}

} // namespace

std::unique_ptr<CSqlQuery> ForecastDataSaveQuery(const CForecastDataRecord& rec)
{
    auto q = std::make_unique<CSqlQuery>(Dialect().UpsertReportingRow(ForecastDataUpsert()), CSqlQuery::Batched());
    BindForecastData(*q, rec);
    return q;
}

bool TakeForecastDataSave(CSqlQuery& q, CForecastDataRecord& rec, bool takeNewId)
{
    return NoteSaved(TakeUpsert(q), rec, takeNewId);
}

bool SaveForecastData(CForecastDataRecord& rec, bool takeNewId)
{
    const QString& upsert = ForecastDataUpsert();
    const auto bind = [&](auto& q) { BindForecastData(q, rec); };
    // A caller that does not take the new id waits for no answer: the row goes with the rows saved
    // after it, and its journal line waits for the answer.
    if (!takeNewId) {
        static const QString many = BulkForecastDataUpsert();
        static const std::vector<BulkColumn> columns = ForecastDataBulkColumns();
        const auto sent = SendUpsertByKey(
            many, QStringLiteral("v"), columns, 3, bind,
            [id = rec.id, key = CForecastKey{rec.prognoz, rec.receiver, rec.product}](const UpsertedRow& row) {
                const int operation = row.inserted ? JOURNAL_INSERT : JOURNAL_UPDATE;
                QueueJournal([&] { return DataJournalLine(operation, id, key.forecast, key.product, key.receiver); });
            });
        if (sent)
            return *sent;
    }
    return NoteSaved(UpsertByKey(upsert, bind), rec, takeNewId);
}

namespace {

QStringList ColumnNames(const std::vector<BulkColumn>& columns)
{
    QStringList names;
    for (const BulkColumn& c : columns)
        names << QLatin1String(c.name);
    return names;
}

// The upsert of data rows from a bulk source `v` of ForecastDataBulkColumns.
QString BulkForecastDataUpsert()
{
    const QStringList names = ColumnNames(ForecastDataBulkColumns());
    return QStringLiteral("insert into tfctprognozdata (%1) select %2 from %3 where true "
                          "on conflict (prognoz, product, receiver) do update set %4")
        .arg(names.join(QStringLiteral(", ")), QStringLiteral("v.") + names.join(QStringLiteral(", v.")),
             QStringLiteral("%1"), ExcludedAssignments(names.mid(3)));
}

} // namespace

namespace {

// The upsert of SaveForecastDataRows, which returns each row's product after its outcome.
CBulkStatement RowsUpsert()
{
    return CBulkStatement(Dialect().UpsertReportingRow(BulkForecastDataUpsert()) + QStringLiteral(", product"),
                          QStringLiteral("v"), ForecastDataBulkColumns(), {}, {}, BulkRows::Read);
}

bool AddRows(CBulkStatement& write, const std::vector<CForecastDataRecord*>& rows)
{
    for (const CForecastDataRecord* rec : rows) {
        write.add(rec->prognoz).add(rec->product).add(rec->receiver);
        for (const auto& m : kForecastMoneyColumns)
            write.add(rec->*m.field);
        write.add(rec->comment).add(rec->base).add(rec->baseMethod);
        if (!write.endRow())
            return false;
    }
    return true;
}

// The outcomes a run of that upsert gave, by product.
bool ReadRowsWritten(CSqlQuery& q, std::unordered_map<int, UpsertedRow>& written)
{
    while (const auto row = Dialect().ReadUpsert(q))
        written[q.value(2).toInt()] = *row;
    if (q.readFailed())
        ReportComError(q.lastError());
    return !q.readFailed();
}

bool NoteRowsSaved(const std::vector<CForecastDataRecord*>& rows, std::unordered_map<int, UpsertedRow>& written);

} // namespace

std::unique_ptr<CSqlQuery> ForecastDataRowsQuery(const std::vector<CForecastDataRecord*>& rows)
{
    const int chunk = Dialect().BulkChunkRows();
    if (chunk == 1 || rows.size() < 2 || rows.size() >= std::size_t(chunk))
        return nullptr;
    CBulkStatement write = RowsUpsert();
    if (!AddRows(write, rows))
        return nullptr;
    return write.TakeQuery();
}

bool TakeForecastDataRows(CSqlQuery* q, const std::vector<CForecastDataRecord*>& rows)
{
    if (!q)
        return SaveForecastDataRows(rows);
    std::unordered_map<int, UpsertedRow> written;
    if (!q->execOrReport() || !ReadRowsWritten(*q, written))
        return false;
    return NoteRowsSaved(rows, written);
}

bool SaveForecastDataRows(const std::vector<CForecastDataRecord*>& rows)
{
    const CSqlDialect& dialect = Dialect();
    // Where a bulk statement runs once a row anyway, each row is saved alone.
    if (dialect.BulkChunkRows() == 1 || rows.size() < 2) {
        for (CForecastDataRecord* rec : rows)
            if (!SaveForecastData(*rec, true))
                return false;
        return true;
    }
    CBulkStatement write = RowsUpsert();
    std::unordered_map<int, UpsertedRow> written;
    write.onRows = [&](CSqlQuery& q) { return ReadRowsWritten(q, written); };
    if (!AddRows(write, rows) || !write.finish())
        return false;
    return NoteRowsSaved(rows, written);
}

namespace {

bool NoteRowsSaved(const std::vector<CForecastDataRecord*>& rows, std::unordered_map<int, UpsertedRow>& written)
{
    if (written.size() != rows.size()) {
        ReportComError(KeyedWriteConflict());
        return false;
    }
    for (CForecastDataRecord* rec : rows) {
        const UpsertedRow& row = written[rec->product];
        if (row.inserted)
            rec->id = row.id;
        WriteForecastDataJournal(*rec, row.inserted ? JOURNAL_INSERT : JOURNAL_UPDATE);
    }
    return true;
}

} // namespace

void WriteForecastDataJournal(const CForecastDataRecord& rec, int operation)
{
    QueueJournal([&] { return DataJournalLine(operation, rec.id, rec.prognoz, rec.product, rec.receiver); });
}

std::vector<BulkColumn> ForecastDataBulkColumns()
{
    std::vector<BulkColumn> columns{
        {"prognoz", BulkType::Int}, {"product", BulkType::Int}, {"receiver", BulkType::Int}};
    for (const auto& m : kForecastMoneyColumns)
        columns.push_back({m.column, BulkType::Money});
    columns.insert(columns.end(),
                   {{"comment", BulkType::Text}, {"base", BulkType::Text}, {"baseMethod", BulkType::Int}});
    return columns;
}

namespace {

// The staged columns after the row's place in the document: its id there, then the data row's own
// but its keys.
std::vector<BulkColumn> StageColumns()
{
    std::vector<BulkColumn> columns = ForecastDataBulkColumns();
    columns.erase(columns.begin(), columns.begin() + 3);
    columns.insert(columns.begin(), {{"id", BulkType::Int}, {"product", BulkType::Int}});
    return columns;
}

} // namespace

CForecastRowStage::CForecastRowStage() = default;

CForecastRowStage::~CForecastRowStage() = default;

bool CForecastRowStage::Start()
{
    m_products.clear();
    m_repeats = false;
    auto stage = std::make_unique<CRowStage>(QStringLiteral("forecast"), StageColumns(), QStringLiteral("ord"));
    if (!stage->Start())
        return false;
    m_stage = std::move(stage);
    return true;
}

bool CForecastRowStage::Add(const CForecastDataRecord& rec)
{
    if (!m_stage)
        return false;
    m_stage->add(rec.id).add(rec.product);
    for (const auto& m : kForecastMoneyColumns)
        m_stage->add(rec.*m.field);
    m_stage->add(rec.comment).add(rec.base).add(rec.baseMethod);
    m_products.push_back(rec.product);
    return m_stage->endRow();
}

bool CForecastRowStage::Finish()
{
    // The products are known here: asking the database costs a pass over the stage.
    std::sort(m_products.begin(), m_products.end());
    m_repeats = std::adjacent_find(m_products.begin(), m_products.end()) != m_products.end();
    m_products.erase(std::unique(m_products.begin(), m_products.end()), m_products.end());
    m_products.shrink_to_fit();
    // The journal line of each row is marked once the rows are in.
    m_ready = m_stage && m_stage->Finish()
        && m_stage->AddTable(QStringLiteral("op"), QStringLiteral("ord integer primary key"));
    // The receiver's stored rows are joined to the staged ones by their product.
    if (m_ready)
        m_stage->IndexOnServer(QStringLiteral("product"));
    return m_ready;
}

qint64 CForecastRowStage::TemporaryBytes() const
{
    return m_stage ? m_stage->TemporaryBytes() : 0;
}

QString CForecastRowStage::shortage() const
{
    return m_stage ? m_stage->shortage() : QString();
}

bool CForecastRowStage::ready() const
{
    return m_ready && m_stage->ready();
}

const QString& CForecastRowStage::table() const
{
    static const QString none;
    return m_stage ? m_stage->table() : none;
}

namespace {

// Of the staged rows with the same product the last one in the document, as saves one after the other
// leave it.
QString LastOfEachProduct(const QString& stage, const QString& alias)
{
    return QStringLiteral("%1.ord in (select max(m.ord) from %2 m group by m.product)").arg(alias, stage);
}

// Marks each staged row with the journal line that a save one after the other would write: an update
// line for a product stored before or staged before, else an insert line.
bool MarkStagedLines(const QString& stage, int prognoz, int receiver, bool storedRows, bool repeats)
{
    QStringList update;
    // A value sought row by row: a server that misjudges how many rows the receiver has would otherwise
    // read all of them for every staged row.
    if (storedRows)
        update << QStringLiteral("(select d.id from tfctprognozdata d where d.prognoz = ? and d.receiver = ? and "
                                 "d.product = %1.product) is not null")
                      .arg(stage);
    // A product staged before: by the stage's index on a server, by the statement's own on SQLite.
    if (repeats)
        update << (Dialect().HasLogins()
                       ? QStringLiteral("exists (select 1 from %1 m where m.product = %1.product and m.ord < %1.ord)")
                       : QStringLiteral("ord not in (select min(m.ord) from %1 m group by m.product)"))
                      .arg(stage);
    const QString stored = update.join(QStringLiteral(" or "));
    // The places of the update lines go into a table of their own: an update of the stage would
    // copy every page of it into the temporary database's journal.
    if (!ExecSql(QStringLiteral("delete from %1_op").arg(stage)))
        return false;
    CSqlQuery q(QStringLiteral("insert into %1_op (ord) select ord from %1 where %2").arg(stage, stored));
    if (storedRows)
        q.bind(prognoz).bind(receiver);
    return q.execOrReport();
}

// The receiver's rows from the stage, each received comment appended to the stored one. Without stored
// rows no comment is appended, without repeated products none is left out: the statement then skips
// that work.
bool StoreStagedRows(const QString& stage, int prognoz, int receiver, bool storedRows, bool repeats)
{
    const QStringList names = ColumnNames(ForecastDataBulkColumns());
    QStringList values;
    for (const QString& name : names.mid(3, names.size() - 6))
        values << QStringLiteral("s.") + name;
    QString sql =
        QStringLiteral("insert into tfctprognozdata (%1) select ?, s.product, ?, %2, %3, s.base, s.baseMethod "
                       "from %4 s")
            .arg(names.join(QStringLiteral(", ")), values.join(QStringLiteral(", ")),
                 storedRows
                     ? QStringLiteral("coalesce((select d.comment from tfctprognozdata d where d.prognoz = ? and "
                                      "d.receiver = ? and d.product = s.product), '') || s.comment")
                     : QStringLiteral("s.comment"),
                 stage);
    sql +=
        QStringLiteral(" where ") + (repeats ? LastOfEachProduct(stage, QStringLiteral("s")) : QStringLiteral("true"));
    sql += QStringLiteral(" order by s.ord");
    // The receiver's rows are written by one import at a time (the caller holds their lock): without
    // stored rows none is there to overwrite, and a plain insert costs the server less. The stored
    // comment is sought row by row, as the stored rows' marks are.
    if (storedRows)
        sql += QStringLiteral(" on conflict (prognoz, product, receiver) do update set ")
            + ExcludedAssignments(names.mid(3));
    CSqlQuery q(sql);
    q.bind(prognoz).bind(receiver);
    if (storedRows)
        q.bind(prognoz).bind(receiver);
    return q.execOrReport();
}

// The receiver's stored rows of products that the stage does not carry: a document received again
// replaces what the receiver sent before, whole.
bool DeleteRowsNotStaged(const QString& stage, int prognoz, int receiver)
{
    const bool journal = OpJournalEnabled();
    const QString notStaged =
        Dialect().NotInTable(QStringLiteral("tfctprognozdata.product"), stage, QStringLiteral("product"));
    CSqlQuery q(QStringLiteral("delete from tfctprognozdata where prognoz = ? and receiver = ? and %1%2")
                    .arg(notStaged, journal ? QStringLiteral(" returning id, product") : QString()));
    q.bind(prognoz).bind(receiver);
    if (!q.execOrReport())
        return false;
    while (journal && q.next())
        QueueJournalLine(
            JournalHead(JOURNAL_DELETE, "PrognozData", q.value(0).toInt())
            + QStringLiteral("prognoz=%1; product=%2; receiver=%3").arg(prognoz).arg(q.value(1).toInt()).arg(receiver));
    return true;
}

// The journal lines of the staged rows, made by the database at the commit of the rows; unmarked
// rows are all new. An insert line names the row as stored.
void JournalStagedRows(int prognoz, int receiver, bool marked, const std::shared_ptr<const CForecastRowStage>& stage)
{
    const auto head = [](int operation) { return JournalHead(operation, "PrognozData", 0).section(u';', 0, 0); };
    // The stored row's id is sought row by row, as the store seeks the stored comments.
    QueueJournalSelect(
        {QStringLiteral("case when %1 then cast(? as varchar) || (select d.id from tfctprognozdata d where d.prognoz = "
                        "? and d.receiver = ? and d.product = s.product) || '; ' else cast(? as varchar) end || "
                        "cast(? as varchar) || s.product || cast(? as varchar)")
             .arg(marked ? QStringLiteral("not exists (select 1 from %1_op u where u.ord = s.ord)").arg(stage->table())
                         : QStringLiteral("1 = 1")),
         {head(JOURNAL_INSERT) + QStringLiteral("; id="), prognoz, receiver,
          head(JOURNAL_UPDATE) + QStringLiteral("; "), QStringLiteral("prognoz=%1; product=").arg(prognoz),
          QStringLiteral("; receiver=%1").arg(receiver)},
         stage->table() + QStringLiteral(" s"),
         {},
         QStringLiteral("s.ord"),
         stage});
}

} // namespace

namespace {

QString SurveySql(const CForecastRowStage& stage)
{
    const QString& table = stage.table();
    const QString last =
        stage.repeatsProducts() ? LastOfEachProduct(table, QStringLiteral("s")) : QStringLiteral("1 = 1");
    // Kinds: 1 a row of its own, 2 rows summed, 3 rows without a price, by their parent.
    const QString rows = QStringLiteral(
        "select case when pr.product is null then 3 when p.isgroup = 0 and p.measurementPrice <> 0 and "
        "p.measurementPrice = g.measurementPrice and %2 then 2 else 1 end as kind, s.product, p.parent, "
        "coalesce(p.measurementPrice, 0) as unit, coalesce(g.measurementPrice, 0) as parentUnit, coalesce(p.isgroup, "
        "0) as isgroup, s.sumLast, s.sumCurr, s.sumNext, s.valueLast, s.valueCurr, s.valueNext from %1 s join "
        "tclsproduct p on p.prognoz = ? and p.id = s.product left join tfctprice pr on pr.prognoz = p.prognoz and "
        "pr.product = p.id left join tclsproduct g on g.prognoz = p.prognoz and g.id = p.parent where %3");
    // A server sums the rows of the products priced in their group's unit by group, exactly (numeric),
    // and keeps one row of those without a price by parent: a large document's rows do not all travel.
    // SQLite's integer sums fail beyond 64 bits instead of telling the overflow: each row comes.
    if (GetDBConnection().dialect() != SqlDialect::PostgreSQL)
        return rows.arg(table, QStringLiteral("false"), last);
    return QStringLiteral("select x.kind, case when x.kind = 1 then x.product else 0 end, x.parent, x.unit, "
                          "x.parentUnit, max(x.isgroup), sum(x.sumLast), sum(x.sumCurr), sum(x.sumNext), sum(case "
                          "when x.kind = 1 then x.valueLast end), sum(case when x.kind = 1 then x.valueCurr end), "
                          "sum(case when x.kind = 1 then x.valueNext end) from (%1) x group by x.kind, case when "
                          "x.kind = 1 then x.product else 0 end, x.parent, x.unit, x.parentUnit")
        .arg(rows.arg(table, QStringLiteral("true"), last));
}

} // namespace

CStagedSurvey::CStagedSurvey(const CForecastRowStage& stage, int prognoz)
    : m_stream(SurveySql(stage), {prognoz})
    , m_large(GetDBConnection().dialect() == SqlDialect::PostgreSQL && stage.products().size() > kSmall)
{
}

bool CStagedSurvey::AddTo(CServerBatch& batch)
{
    CSqlQuery* q = m_large ? nullptr : m_stream.Batched();
    if (q)
        batch.Add(*q);
    return q != nullptr;
}

bool CStagedSurvey::Read(const std::function<void(const CStagedRow&)>& each)
{
    // The sums by product of the rows summed apart from the others: sorted on disk within the default
    // memory of a sort, a large document's took as long as the pass itself. Undone after it, or by a
    // failed transaction's end.
    QString memory;
    if (m_large) {
        CSqlQuery q(QStringLiteral("select b.setting, set_config('work_mem', '32MB', false) from (select "
                                   "current_setting('work_mem') as setting offset 0) b"));
        if (!q.execOrReport() || !q.next())
            return false;
        memory = q.value(0).toString();
    }
    if (!m_stream.start())
        return false;
    CStagedRow r;
    while (m_stream.next()) {
        r.kind = CStagedRow::Kind(m_stream.intAt(0));
        r.product = m_stream.intAt(1);
        r.parent = m_stream.isNullAt(2) ? 0 : m_stream.intAt(2);
        r.unit = m_stream.intAt(3);
        r.parentUnit = m_stream.intAt(4);
        r.group = m_stream.intAt(5) != 0;
        r.overflow = false;
        for (int i = 0; i < 6; ++i) {
            bool overflow = false;
            r.figures[std::size_t(i)] = m_stream.moneyAt(6 + i, &overflow);
            r.overflow = r.overflow || overflow;
        }
        each(r);
    }
    if (!m_stream.finish())
        return false;
    return !m_large || ExecSql(QStringLiteral("select set_config('work_mem', ?, false)"), memory);
}

std::unique_ptr<CSqlQuery> CommentTooLongQuery(int prognoz, int receiver,
                                               const std::shared_ptr<const CForecastRowStage>& stage)
{
    const bool repeats = stage->repeatsProducts();
    // Only the receiver's stored comments can make one too long: from them to the staged rows of their
    // products, whatever the number of either. length() counts characters in both dialects, as the
    // column's limit does.
    auto q = std::make_unique<CSqlQuery>(
        QStringLiteral("select (select p.name from tclsproduct p where p.prognoz = ? and p.id = s.product) "
                       "from tfctprognozdata d join %1 s on s.product = d.product where d.prognoz = ? and "
                       "d.receiver = ? and coalesce(d.comment, '') <> '' and %2 and length(d.comment || "
                       "coalesce(s.comment, '')) > ? order by s.ord")
            .arg(stage->table(),
                 repeats ? LastOfEachProduct(stage->table(), QStringLiteral("s")) : QStringLiteral("1 = 1")),
        CSqlQuery::Batched());
    q->bind(prognoz).bind(prognoz).bind(receiver).bind(TextLimitOf("tfctprognozdata", "comment"));
    return q;
}

std::optional<QString> ReadCommentTooLong(CSqlQuery& q)
{
    if (!q.execOrReport())
        return std::nullopt;
    return q.next() ? q.value(0).toString() : QString();
}

bool SaveReceiverForecastData(int prognoz, int receiver, const std::shared_ptr<const CForecastRowStage>& stage)
{
    const bool storedRows = HasForecastDataForReceiver(receiver, prognoz, OnDbError::Report);
    const bool repeats = stage->repeatsProducts();
    const bool journal = OpJournalEnabled();
    const bool marked = journal && (storedRows || repeats);
    if (storedRows && !DeleteRowsNotStaged(stage->table(), prognoz, receiver))
        return false;
    if (marked && !MarkStagedLines(stage->table(), prognoz, receiver, storedRows, repeats))
        return false;
    if (!StoreStagedRows(stage->table(), prognoz, receiver, storedRows, repeats))
        return false;
    if (journal)
        JournalStagedRows(prognoz, receiver, marked, stage);
    return true;
}

bool ReadForecastYearFigures(int prognoz, const std::function<void(const CYearFiguresRow&)>& each)
{
    // In the order the rows are stored: the forecast's key index would visit the table in the order of
    // the products, a page for nearly every row.
    CRowStream rows(QStringLiteral("select receiver, product, sumLast, sumCurr, sumNext, valueLast, valueCurr, "
                                   "valueNext from tfctprognozdata where +prognoz = ?"),
                    {prognoz});
    if (!rows.start())
        return false;
    CYearFiguresRow row;
    while (rows.next()) {
        row.receiver = rows.intAt(0);
        row.product = rows.intAt(1);
        for (int i = 0; i < 6; ++i)
            row.figures[std::size_t(i)] = rows.moneyAt(2 + i);
        each(row);
    }
    return rows.finish();
}

namespace {

const std::vector<BulkColumn> kYearColumns{{"receiver", BulkType::Int},    {"product", BulkType::Int},
                                           {"sumLast", BulkType::Money},   {"sumCurr", BulkType::Money},
                                           {"sumNext", BulkType::Money},   {"valueLast", BulkType::Money},
                                           {"valueCurr", BulkType::Money}, {"valueNext", BulkType::Money}};

// The upsert of rows' year figures from `select`, which gives prognoz, receiver, product, the six year
// figures and a new row's other values: a stored row keeps its other figures (NULL as 0), comment and
// base (NULL as empty) and method (NULL as 0), as the save of the row read does.
QString UpsertYearFigures(const QString& select)
{
    QStringList sets;
    for (const auto field : kYearFigures)
        for (const auto& m : kForecastMoneyColumns)
            if (m.field == field)
                sets << QStringLiteral("%1 = excluded.%1").arg(QLatin1String(m.column));
    for (const QString& c : ForecastFigureColumnList().mid(6))
        sets << QStringLiteral("%1 = coalesce(tfctprognozdata.%1, 0)").arg(c);
    return QStringLiteral("insert into tfctprognozdata (prognoz, receiver, product, %1, comment, base, baseMethod) "
                          "%2 on conflict (prognoz, product, receiver) do update set %3, "
                          "comment = coalesce(tfctprognozdata.comment, ''), base = coalesce(tfctprognozdata.base, ''), "
                          "baseMethod = coalesce(tfctprognozdata.baseMethod, 0)")
        .arg(ForecastFigureColumns(), select, sets.join(QStringLiteral(", ")));
}

// The values of a new row after its six year figures: the other figures 0, comment and base empty.
QString NewRowRest()
{
    return QStringLiteral("0, 0, 0, 0, 0, 0, 0, 0, 0, 0, '', '', 0");
}

bool Send(CBulkStatement& statement, const CYearFiguresRow& row)
{
    statement.add(row.receiver).add(row.product);
    for (const Money& m : row.figures)
        statement.add(Money::fromRaw(m.raw())); // an invalid figure is stored as 0
    return statement.endRow();
}

} // namespace

struct CYearFiguresWriter::Statements {
    explicit Statements(int prognoz)
        : upsert(UpsertYearFigures(QStringLiteral("select ?, v.receiver, v.product, v.sumLast, v.sumCurr, v.sumNext, "
                                                  "v.valueLast, v.valueCurr, v.valueNext, ")
                                   + NewRowRest() + QStringLiteral(" from %1 where true")),
                 QStringLiteral("v"), kYearColumns, {prognoz})
    {
    }
    CBulkStatement upsert;
};

CYearFiguresWriter::CYearFiguresWriter(int prognoz)
    : m_prognoz(prognoz)
    , m_statements(std::make_unique<Statements>(prognoz))
{
    m_statements->upsert.afterRun = [this] {
        for (const auto& row : m_updated)
            QueueJournal([&] { return DataJournalLine(JOURNAL_UPDATE, -1, m_prognoz, row.second, row.first); });
        m_updated.clear();
    };
}

CYearFiguresWriter::~CYearFiguresWriter() = default;

bool CYearFiguresWriter::Write(const CYearFiguresRow& row, bool stored)
{
    (stored ? m_updated : m_added).emplace_back(row.receiver, row.product);
    return Send(m_statements->upsert, row);
}

std::unique_ptr<CSqlQuery> CYearFiguresWriter::TakeQuery()
{
    return m_statements->upsert.TakeQuery();
}

bool CYearFiguresWriter::Finish(CSqlQuery* taken)
{
    if (taken) {
        if (!taken->execOrReport())
            return false;
        m_statements->upsert.afterRun();
    }
    if (!m_statements->upsert.finish())
        return false;
    if (m_added.empty() || !OpJournalEnabled())
        return true;
    // The new ids, for the insert lines.
    CBulkStatement ids(QStringLiteral("select d.id, v.receiver, v.product from %1 join tfctprognozdata d on "
                                      "d.prognoz = ? and d.receiver = v.receiver and d.product = v.product"),
                       QStringLiteral("v"), {kYearColumns[0], kYearColumns[1]}, {}, {m_prognoz}, BulkRows::Read);
    struct Added {
        int id, receiver, product;
    };
    std::vector<Added> added;
    ids.onRows = [&](CSqlQuery& q) {
        while (q.next())
            added.push_back({q.value(0).toInt(), q.value(1).toInt(), q.value(2).toInt()});
        if (q.readFailed())
            ReportComError(q.lastError());
        return !q.readFailed();
    };
    for (const auto& [receiver, product] : m_added)
        if (!ids.add(receiver).add(product).endRow())
            return false;
    if (!ids.finish())
        return false;
    // Journalled once read whole: outside a transaction a line is a statement of its own.
    for (const Added& a : added)
        QueueJournal([&] { return DataJournalLine(JOURNAL_INSERT, a.id, m_prognoz, a.product, a.receiver); });
    return true;
}

namespace {

const char* const kYearColumnNames[6] = {"sumLast", "sumCurr", "sumNext", "valueLast", "valueCurr", "valueNext"};

// SQLite keeps a receiver's rows before a run in a temporary table of the connection: its transaction
// writes or drops them with the run's rows.
bool MakeSqliteRowsBefore()
{
    return ExecSql(QStringLiteral("create temp table if not exists lir_rows_before (prognoz integer not null, receiver "
                                  "integer not null, product integer not null, sumLast integer not null, sumCurr "
                                  "integer not null, sumNext integer not null, valueLast integer not null, valueCurr "
                                  "integer not null, valueNext integer not null, primary key (prognoz, receiver, "
                                  "product)) without rowid"))
        && ExecSql(QStringLiteral("create temp table if not exists lir_row_moves (product integer primary key, k1, k2, "
                                  "k3, k4, k5, k6, c1, c2, c3, c4, c5, c6)"));
}

QString SqliteKeepRows()
{
    QStringList kept;
    for (const char* c : kYearColumnNames)
        kept << QStringLiteral("coalesce(d.%1, 0)").arg(QLatin1String(c));
    return QStringLiteral("insert or ignore into temp.lir_rows_before (prognoz, receiver, product, sumLast, sumCurr, "
                          "sumNext, valueLast, valueCurr, valueNext) with recursive up(id) as (select value from "
                          "json_each('[' || ? || ']') union select d.product from tfctprognozdata d where ? <> 0 and "
                          "d.prognoz = ? and d.receiver = ? union select p.parent from up join tclsproduct p on "
                          "p.prognoz = ? and p.id = up.id where p.parent > 0) select ?, ?, up.id, %1 from up left join "
                          "tfctprognozdata d on d.prognoz = ? and d.receiver = ? and d.product = up.id")
        .arg(kept.join(QStringLiteral(", ")));
}

// A group's figure moved by the kept (k) and the current (c) figure of its member, exact in 64 bits:
// SQLite makes a REAL of an integer sum beyond them, so that the figure is an integer exactly when it
// fits. The difference goes first unless it alone leaves the range; then both orders leave it only
// when the figure does.
QString SqliteMoved(const QString& group, int i)
{
    return QStringLiteral("case when typeof(m.c%2 - m.k%2) = 'integer' then coalesce(%1, 0) + (m.c%2 - m.k%2) "
                          "else (coalesce(%1, 0) - m.k%2) + m.c%2 end")
        .arg(group)
        .arg(i);
}

// The subordinate receiver groups above the receiver, nearest first, as the server's function walks
// them.
std::optional<std::vector<CReceiverRecord>> SubordinateGroupsAbove(int forecast, int receiver)
{
    std::vector<CReceiverRecord> above;
    // The receiver first, when the forecast has it, then the receivers above it.
    const auto chain = LoadReceiverAncestors(forecast, receiver);
    if (!chain)
        return std::nullopt;
    for (std::size_t i = 1; i < chain->size(); ++i) {
        const CReceiverRecord& r = (*chain)[i];
        if (r.id == receiver || r.isgroup == 0 || r.category == 0 || r.category == -1)
            break;
        above.push_back(r);
    }
    return above;
}

// The journal lines of the group rows written, in their order.
void JournalGroupRows(const std::vector<std::pair<CForecastDataRecord, bool>>& written)
{
    for (const auto& [rec, inserted] : written)
        WriteForecastDataJournal(rec, inserted ? JOURNAL_INSERT : JOURNAL_UPDATE);
}

bool ReadWrittenRows(CSqlQuery& q, int forecast, int group, bool inserted,
                     std::vector<std::pair<CForecastDataRecord, bool>>& written)
{
    while (q.next()) {
        CForecastDataRecord rec;
        rec.id = q.intValue("id");
        rec.prognoz = forecast;
        rec.product = q.intValue("product");
        rec.receiver = group;
        written.emplace_back(std::move(rec), inserted);
    }
    if (q.readFailed()) {
        ReportComError(q.lastError());
        return false;
    }
    return true;
}

// The server's own sentence of an error text ("ERROR:  sentence" and the lines of its detail and context).
QString PrimaryMessage(const QString& text)
{
    const QString first = text.section(u'\n', 0, 0);
    const qsizetype at = first.indexOf(QLatin1String(":  "));
    return (at < 0 ? first : first.mid(at + 3)).trimmed();
}

CGroupMoves MoveSqliteGroups(int forecast, int receiver)
{
    CGroupMoves out;
    const auto above = SubordinateGroupsAbove(forecast, receiver);
    if (!above)
        return out;
    if (above->empty()) {
        out.ok = true;
        return out;
    }
    QStringList kept;
    QStringList current;
    QStringList differ;
    for (const char* c : kYearColumnNames) {
        kept << QStringLiteral("k.") + QLatin1String(c);
        current << QStringLiteral("coalesce(d.%1, 0)").arg(QLatin1String(c));
    }
    {
        if (!ExecSql(QStringLiteral("delete from temp.lir_row_moves")))
            return out;
        CSqlQuery q(
            QStringLiteral("insert into temp.lir_row_moves select k.product, %1, %2 from temp.lir_rows_before k "
                           "left join tfctprognozdata d on d.prognoz = k.prognoz and d.receiver = k.receiver "
                           "and d.product = k.product where k.prognoz = ? and k.receiver = ? and (%1) is not "
                           "(%2)")
                .arg(kept.join(QStringLiteral(", ")), current.join(QStringLiteral(", "))));
        q.bind(forecast).bind(receiver);
        if (!q.execOrReport())
            return out;
        CSqlQuery done(QStringLiteral("delete from temp.lir_rows_before where prognoz = ? and receiver = ?"));
        done.bind(forecast).bind(receiver);
        if (!done.execOrReport())
            return out;
        if (q.numRowsAffected() == 0) {
            out.ok = true;
            return out;
        }
        // As the stage: without its count SQLite would filter the group's rows by the whole table.
        if (!ExecSql(QStringLiteral("analyze temp.lir_row_moves")))
            return out;
    }
    QStringList beyond;
    QStringList sets;
    QStringList differences;
    for (int i = 0; i < 6; ++i) {
        const QString column = QLatin1String(kYearColumnNames[i]);
        beyond << QStringLiteral("typeof(%1) <> 'integer'").arg(SqliteMoved(QStringLiteral("t.") + column, i + 1));
        sets << column + QStringLiteral(" = ") + SqliteMoved(QStringLiteral("t.") + column, i + 1);
        differences << QStringLiteral("m.c%1 - m.k%1").arg(i + 1);
    }
    std::vector<std::pair<CForecastDataRecord, bool>> written;
    for (const CReceiverRecord& group : *above) {
        CSqlQuery check(
            QStringLiteral("select m.product, p.name from temp.lir_row_moves m left join tfctprognozdata t "
                           "on t.prognoz = ? and t.receiver = ? and t.product = m.product left join "
                           "tclsproduct p on p.prognoz = ? and p.id = m.product where %1 order by m.product "
                           "limit 1")
                .arg(beyond.join(QStringLiteral(" or "))));
        check.bind(forecast).bind(group.id).bind(forecast);
        if (!check.execOrReport())
            return out;
        if (check.next()) {
            const QString name = check.value(1).isNull() ? check.value(0).toString() : check.value(1).toString();
            out.refusal = ForecastDataTexts::kGroupSumBeyond.arg(name, group.name);
            return out;
        }
        CSqlQuery update(
            QStringLiteral("update tfctprognozdata as t set %1 from temp.lir_row_moves m where t.prognoz = "
                           "? and t.receiver = ? and t.product = m.product returning id, product")
                .arg(sets.join(QStringLiteral(", "))));
        update.bind(forecast).bind(group.id);
        if (!update.execOrReport() || !ReadWrittenRows(update, forecast, group.id, false, written))
            return out;
        CSqlQuery insert(QStringLiteral("insert into tfctprognozdata (prognoz, product, receiver, %1, comment, base, "
                                        "baseMethod) select ?, m.product, ?, %2, %3, '', '', 0 from "
                                        "temp.lir_row_moves m where not exists (select 1 from tfctprognozdata t "
                                        "where t.prognoz = ? and t.receiver = ? and t.product = m.product) order by "
                                        "m.product returning id, product")
                             .arg(ForecastFigureColumns(), differences.join(QStringLiteral(", ")),
                                  QStringList(ForecastFigureColumnList().size() - 6, QStringLiteral("0"))
                                      .join(QStringLiteral(", "))));
        insert.bind(forecast).bind(group.id).bind(forecast).bind(group.id);
        if (!insert.execOrReport() || !ReadWrittenRows(insert, forecast, group.id, true, written))
            return out;
    }
    JournalGroupRows(written);
    out.ok = true;
    return out;
}

} // namespace

std::unique_ptr<CSqlQuery> KeepReceiverRowsQuery(int forecast, int receiver, const std::vector<int>& products,
                                                 bool stored)
{
    if (Dialect().HasLogins()) {
        auto q = std::make_unique<CSqlQuery>(
            QStringLiteral("select lir_keep_receiver_rows(?, ?, string_to_array(?, ',')::int[], ? <> 0)"),
            CSqlQuery::Batched());
        q->bind(forecast).bind(receiver).bind(IdSetArgument(products)).bind(stored);
        return q;
    }
    // Nothing moves above a receiver whose parent is no subordinate group: nothing is kept.
    const auto above = SubordinateGroupsAbove(forecast, receiver);
    if (!above)
        return nullptr;
    if (above->empty())
        return std::make_unique<CSqlQuery>(QStringLiteral("select 1"), CSqlQuery::Batched());
    if (!MakeSqliteRowsBefore())
        return nullptr;
    // A run keeps the rows once: what an earlier one kept and committed without its moves is gone.
    CSqlQuery stale(QStringLiteral("delete from temp.lir_rows_before where prognoz = ? and receiver = ?"));
    stale.bind(forecast).bind(receiver);
    if (!stale.execOrReport())
        return nullptr;
    static const QString sql = SqliteKeepRows();
    auto q = std::make_unique<CSqlQuery>(sql, CSqlQuery::Batched());
    q->bind(IdSetArgument(products)).bind(stored).bind(forecast).bind(receiver).bind(forecast);
    q->bind(forecast).bind(receiver).bind(forecast).bind(receiver);
    return q;
}

std::unique_ptr<CSqlQuery> GroupsAboveQuery(int forecast, int receiver)
{
    if (!Dialect().HasLogins())
        return nullptr;
    auto q = std::make_unique<CSqlQuery>(
        QStringLiteral("select count(*) as n from tclsreceiver r join tclsreceiver g on g.id = r.category "
                       "join tclsreceivermap m on m.receiver = g.id and m.prognoz = ? where r.id = ? "
                       "and g.isgroup <> 0 and coalesce(g.category, 0) not in (0, -1)"),
        CSqlQuery::Batched());
    q->bind(forecast).bind(receiver);
    return q;
}

bool KeepReceiverRows(int forecast, int receiver, const std::vector<int>& products, bool stored, CSqlQuery* above)
{
    if (above && products.size() > 64) {
        if (!above->execOrReport() || !above->next())
            return false;
        if (above->intValue("n") == 0)
            return true;
    }
    const auto q = KeepReceiverRowsQuery(forecast, receiver, products, stored);
    return q && q->execOrReport();
}

std::unique_ptr<CSqlQuery> ReceiverGroupMovesQuery(int forecast, int receiver)
{
    if (!Dialect().HasLogins())
        return nullptr;
    auto q = std::make_unique<CSqlQuery>(
        QStringLiteral("select dataId, dataReceiver, dataProduct, isNew from lir_recalc_receiver_groups(?, ?)"),
        CSqlQuery::Batched());
    q->bind(forecast).bind(receiver);
    return q;
}

CGroupMoves TakeReceiverGroupMoves(CSqlQuery* q, int forecast, int receiver)
{
    if (!q)
        return MoveSqliteGroups(forecast, receiver);
    CGroupMoves out;
    if (!q->exec()) {
        // The server's own words for a figure beyond the money range: nothing of the transaction stays.
        if (const QSqlError e = q->lastError(); e.nativeErrorCode() == QLatin1String("LIR01"))
            out.refusal = PrimaryMessage(e.databaseText());
        else
            ReportComError(e);
        return out;
    }
    std::vector<std::pair<CForecastDataRecord, bool>> written; // the row, whether it is new
    while (q->next()) {
        CForecastDataRecord rec;
        const bool inserted = q->value("isNew").toBool();
        rec.id = q->intValue("dataId");
        rec.prognoz = forecast;
        rec.product = q->intValue("dataProduct");
        rec.receiver = q->intValue("dataReceiver");
        written.emplace_back(std::move(rec), inserted);
    }
    if (q->readFailed()) {
        ReportComError(q->lastError());
        return out;
    }
    // Journalled once read whole: outside a transaction a line is a statement of its own.
    JournalGroupRows(written);
    out.ok = true;
    return out;
}

std::unique_ptr<CSqlQuery> SendWithGroupMoves(CSqlQuery* written, int forecast, int receiver)
{
    auto moves = written ? ReceiverGroupMovesQuery(forecast, receiver) : nullptr;
    if (moves) {
        CServerBatch batch;
        batch.Add(*written);
        batch.Add(*moves);
        batch.Run();
    }
    return moves;
}

CGroupMoves MoveReceiverGroups(int forecast, int receiver)
{
    const auto q = ReceiverGroupMovesQuery(forecast, receiver);
    return TakeReceiverGroupMoves(q.get(), forecast, receiver);
}

xmlNodePtr ForecastCommentToXml(xmlNodePtr parent, const CForecastDataRecord& rec)
{
    return RecordToXml<R>(parent, XmlNames::kForecastData, rec, kCommentFields);
}

void ForecastCommentsToXml(xmlNodePtr parent, const CForecastDataList& list)
{
    for (const auto& rec : list)
        ForecastCommentToXml(parent, rec);
}
