// Forecast data (tfctprognozdata): the figures one receiver enters for one product of a forecast.
#pragma once

#include "db/BulkStatement.h"
#include "tables/ForecastRow.h"

#include <libxml/tree.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// lastUpdate has no column in this table: it is only carried along by copies.
struct CForecastDataRecord : CForecastRowFields {
    int receiver = 0;
};

using CForecastDataList = std::vector<CForecastDataRecord>;

std::optional<CForecastDataRecord> GetForecastData(const CForecastKey& key);
// The stored row, else a new record (id -1) with the three keys.
CForecastDataRecord GetOrNewForecastData(const CForecastKey& key);
std::optional<CForecastDataList> LoadForecastData(const SqlFilter& filter = {});
// Deletes the forecast's rows without journal lines.
[[nodiscard]] bool DeleteForecastData(int prognoz);
// Both answer true when the count cannot be read, so that nothing is deleted by mistake.
bool HasForecastDataForReceiver(int receiver, int prognoz, OnDbError onError = OnDbError::Report);
// The products of the receiver's rows in the forecast, ascending; none after a reported database error.
std::optional<std::vector<int>> ReceiverProducts(int receiver, int prognoz);
bool HasForecastDataForProduct(int product, int prognoz);
// Totals of one receiver over a set of products: a leaf adds its sums, a group its quantities.
// None for an empty set, and on a database error, which is reported: a caller that decides itself
// whether to show it collects it (CErrorCollector).
std::optional<CForecastDataRecord> GetForecastDataTotals(int prognoz, int receiver, const std::vector<int>& products);
// The per-(forecast, product) sums over all receivers' rows that the filter lets through.
std::optional<CForecastDataList> LoadForecastDataSums(const SqlFilter& filter = {});
// None when id, prognoz, product or receiver is not an integer.
std::optional<CForecastDataRecord> ReadForecastDataRow(const CSqlQuery& q);
// The select of whole rows that ReadForecastDataRow reads, without a condition.
const QString& ForecastDataSelect();
// Every field except lastUpdate, which the destination keeps.
void CopyToForecastDataRecord(const CForecastDataRecord& source, CForecastDataRecord& destination);

// Saves by (prognoz, product, receiver); the record's id plays no part in finding the row. A new
// row's id is read back into the record only when takeNewId is set.
[[nodiscard]] bool SaveForecastData(CForecastDataRecord& rec, bool takeNewId);
// The same save as a statement made Batched (to go to the server with others), and the save it
// answers: its journal line and, with takeNewId, the new id.
std::unique_ptr<CSqlQuery> ForecastDataSaveQuery(const CForecastDataRecord& rec);
[[nodiscard]] bool TakeForecastDataSave(CSqlQuery& q, CForecastDataRecord& rec, bool takeNewId);
// Saves rows of one receiver and distinct products as SaveForecastData taking new ids does, on a server by one
// statement; the journal lines follow in the rows' order. False after a reported database error.
[[nodiscard]] bool SaveForecastDataRows(const std::vector<CForecastDataRecord*>& rows);
// Where that save is one statement on a server, the statement made Batched (to go with others), else
// null; and the save with its answer (a null statement: SaveForecastDataRows).
std::unique_ptr<CSqlQuery> ForecastDataRowsQuery(const std::vector<CForecastDataRecord*>& rows);
[[nodiscard]] bool TakeForecastDataRows(CSqlQuery* q, const std::vector<CForecastDataRecord*>& rows);
// The columns of a data row as bulk writes give them: prognoz, product, receiver, the figures, comment,
// base, baseMethod.
std::vector<BulkColumn> ForecastDataBulkColumns();
class CRowStage;

// The rows of a received document staged in a temporary table of the connection while the document is
// read (on a server filled by COPY), so that the document's size costs no memory and storing them once
// the user agreed is done by sets over rows the database already holds. The table is the connection's
// own: nobody else sees it, and filling it locks nothing of the database. Each stage has a table of
// its own.
class CForecastRowStage {
public:
    CForecastRowStage();
    // Drops the staging table.
    ~CForecastRowStage();
    CForecastRowStage(const CForecastRowStage&) = delete;
    CForecastRowStage& operator=(const CForecastRowStage&) = delete;

    // False, with nothing reported, when the rows cannot be staged.
    [[nodiscard]] bool Start();
    [[nodiscard]] bool Add(const CForecastDataRecord& rec);
    // Whether every row added is staged.
    [[nodiscard]] bool Finish();
    // After Add or Finish failed: the message when the rows found no room (CRowStage::shortage).
    QString shortage() const;
    // Whether the rows are staged whole in the connection that is open now.
    bool ready() const;
    // The table, for statements that read it; empty before Start.
    const QString& table() const;
    // Whether two staged rows have the same product; known once finished.
    bool repeatsProducts() const { return m_repeats; }
    // The products the rows name, ascending, each once; known once finished.
    const std::vector<int>& products() const { return m_products; }
    // CRowStage::TemporaryBytes.
    qint64 TemporaryBytes() const;

private:
    std::unique_ptr<CRowStage> m_stage;
    std::vector<int> m_products; // the rows' products
    bool m_repeats = false;
    bool m_ready = false;
};

// The staged rows the store keeps (of rows with the same product the last one) of products the forecast
// holds, with their product's parent, price unit, the parent's price unit and whether it is a group:
// Member, a row of a product with a price row; MemberSums, the sums (not the quantities) of several
// such rows of products that are not groups, priced in their parent's unit, without a product;
// Unpriced, one row for the products of a parent that have no price row, without figures.
struct CStagedRow {
    enum Kind { Member = 1, MemberSums = 2, Unpriced = 3 } kind = Member;
    int product = 0;
    int parent = 0;
    int unit = 0;
    int parentUnit = 0;
    bool group = false;
    bool overflow = false;        // a figure beyond the money range: only sums of several rows are
    std::array<Money, 6> figures; // in the order of kYearFigures; NULL as an invalid zero
};
// Read in no particular order, in one pass over the stage. On a server a stage of a small document
// is surveyed by a statement that may go with others (AddTo a batch); a large one's rows stream.
class CStagedSurvey {
public:
    // A stage of at most this many products is small: its survey's rows, no more than its products, come
    // whole, and its products may be named by their values.
    static constexpr std::size_t kSmall = 10000;

    CStagedSurvey(const CForecastRowStage& stage, int prognoz);
    // Whether it went with the batch.
    bool AddTo(CServerBatch& batch);
    // False after a reported database error.
    [[nodiscard]] bool Read(const std::function<void(const CStagedRow&)>& each);

private:
    CRowStream m_stream;
    bool m_large; // the server sorts its sums with more memory than a statement's default
};

// Replaces the receiver's rows in the forecast by the staged rows: its stored rows of products the stage
// does not carry are deleted (with their journal lines); the staged rows are saved as SaveForecastData
// without new ids does them one after another, by sets: each received comment appended to the stored one, of rows with
// the same product the last one, an update line for a stored or repeated product and an insert line
// otherwise, in the document's order (the lines are made by the database once committed). False after
// a reported database error.
[[nodiscard]] bool SaveReceiverForecastData(int prognoz, int receiver,
                                            const std::shared_ptr<const CForecastRowStage>& stage);
// The name of the first staged product whose comment, appended to the receiver's stored one as the
// save appends it, would not fit its column; empty when every one fits, none after a reported error. A
// statement made Batched (CServerBatch), and the reading of its answer.
std::unique_ptr<CSqlQuery> CommentTooLongQuery(int prognoz, int receiver,
                                               const std::shared_ptr<const CForecastRowStage>& stage);
std::optional<QString> ReadCommentTooLong(CSqlQuery& q);
// Insert (1) or update (0) line.
void WriteForecastDataJournal(const CForecastDataRecord& rec, int operation);
// The receiver groups above a receiver move by what a run changes of the receiver's rows, in the run's
// transaction. Before the run writes, the receiver's rows of the products, of the products above them
// and (stored) of every product it has a row of are kept as they stand (a missing row as zeros; what the
// transaction kept first of a product stays). After it, each subordinate receiver group above the
// receiver, nearest first, takes each product's difference between the kept rows and the rows
// written, and the kept rows go: a product whose rows stay moves nothing, and no row is made for it.
// On a server both run as the server's functions, which move groups whose rows the user may neither
// read nor write. The keeping as a statement made Batched (null after a reported error), and run.
std::unique_ptr<CSqlQuery> KeepReceiverRowsQuery(int forecast, int receiver, const std::vector<int>& products,
                                                 bool stored);
// Many products go to a server only where a group above will move by them, as `above` tells
// (GroupsAboveQuery, which may go beforehand with other statements); without it they all go.
[[nodiscard]] bool KeepReceiverRows(int forecast, int receiver, const std::vector<int>& products, bool stored,
                                    CSqlQuery* above = nullptr);
// On a server, the statement that tells whether a subordinate group above the receiver is in the
// forecast, made Batched; none on SQLite.
std::unique_ptr<CSqlQuery> GroupsAboveQuery(int forecast, int receiver);
// How the moves ended: done, refused because a group's figure would leave the money range (the
// refusal names the product and the group; the caller's transaction must store nothing), or failed
// with a reported database error.
struct CGroupMoves {
    bool ok = false;
    QString refusal;
};
// The moves, with their journal lines. On a server as a statement made Batched (null elsewhere), and
// its answer taken (a null statement: the moves made by the program's own statements).
std::unique_ptr<CSqlQuery> ReceiverGroupMovesQuery(int forecast, int receiver);
CGroupMoves TakeReceiverGroupMoves(CSqlQuery* q, int forecast, int receiver);
// On a server, the statement that writes a receiver's rows (made Batched; none without one) and the
// moves above the receiver go together: the moves are made once the rows are written and need no answer
// of theirs. The moves' statement, to take after the rows' answer; none where they run alone after.
std::unique_ptr<CSqlQuery> SendWithGroupMoves(CSqlQuery* written, int forecast, int receiver);
CGroupMoves MoveReceiverGroups(int forecast, int receiver);

namespace ForecastDataTexts {
// %1 the product, %2 the receiver group; the server's function says the same.
inline const QString kGroupSumBeyond =
    QStringLiteral("сумма продукции «%1» по группе получателей «%2» вышла бы за пределы денежного формата "
                   "(±922 337 203 685 477,5807): слишком велики суммы получателей этой группы.");
} // namespace ForecastDataTexts

// A row's six year figures by its keys, in the order of kYearFigures.
struct CYearFiguresRow {
    int receiver = 0;
    int product = 0;
    std::array<Money, 6> figures;
};
inline constexpr Money CForecastRowFields::*kYearFigures[6] = {
    &CForecastRowFields::sumLast,   &CForecastRowFields::sumCurr,   &CForecastRowFields::sumNext,
    &CForecastRowFields::valueLast, &CForecastRowFields::valueCurr, &CForecastRowFields::valueNext};
// Every row of the forecast with its year figures, in no particular order, in one statement; false
// after a reported database error.
[[nodiscard]] bool ReadForecastYearFigures(int prognoz, const std::function<void(const CYearFiguresRow&)>& each);
// Writes the year figures of rows of the forecast by sets, inside the caller's transaction: a stored
// row keeps its other figures, comment, base and method (NULL ones become 0 or empty, as the save of
// the row read does), an added row has them empty. Each row journals its line as SaveForecastData
// does, an added row's with its new id.
class CYearFiguresWriter {
public:
    explicit CYearFiguresWriter(int prognoz);
    ~CYearFiguresWriter();
    CYearFiguresWriter(const CYearFiguresWriter&) = delete;
    CYearFiguresWriter& operator=(const CYearFiguresWriter&) = delete;

    // False after a reported database error.
    [[nodiscard]] bool Write(const CYearFiguresRow& row, bool stored);
    // On a server, where the rows written are one statement's: that statement made Batched, to go
    // with others (CServerBatch); Finish then takes its answer. Null elsewhere.
    std::unique_ptr<CSqlQuery> TakeQuery();
    // Writes what is left (or takes the answer of the statement taken) and journals the added rows.
    [[nodiscard]] bool Finish(CSqlQuery* taken = nullptr);

private:
    struct Statements;
    int m_prognoz;
    std::unique_ptr<Statements> m_statements;
    std::vector<std::pair<int, int>> m_added;   // (receiver, product)
    std::vector<std::pair<int, int>> m_updated; // stored rows sent but not run yet: their lines wait
};

// "prognozdata" elements of the forecast document, without a list element (ReadXmlSiblings reads a run
// of them).
template <>
const CXmlFormat<CForecastDataRecord>& XmlFormatOf<CForecastDataRecord>();
// The comment element of a row: id, product and comment.
xmlNodePtr ForecastCommentToXml(xmlNodePtr parent, const CForecastDataRecord& rec);
void ForecastCommentsToXml(xmlNodePtr parent, const CForecastDataList& list);
