// The comments that the organisation above sent on single products of this organisation's figures,
// read from their document and stored on the consolidated rows of the products. Refusals come back
// as values with the message to show; nothing is shown here.
#pragma once

#include "ExchangeDocuments.h"
#include "ExchangeReader.h"

#include <vector>

// One received comment: no more than the store needs, so that a large document stays small.
struct CReceivedComment {
    int product = 0;
    QString comment;
};

struct CCommentsFile {
    enum Status { Read, Refused, NoData };
    Status status = Refused;
    QString message; // of a refusal (stop icon) or of NoData (exclamation icon)
    int to = 0;      // the parties by the ids they were imported under
    int from = 0;
    int forecast = 0;
    std::vector<CReceivedComment> rows;

    bool ok() const { return status == Read; }
};

// The comment document at `path` read as a stream against the schema file at `schemaPath`, one row at a
// time (the root's children "prognozdata"). Refused with the messages of the exchange reader, also for
// a comment longer than its column takes; NoData without any row.
CCommentsFile ReadCommentsFile(const QString& path, const QString& schemaPath);
// The same of a document read whole (ReadExchangeDocument); NoData without any row.
CCommentsFile ReadCommentsFile(const CExchangeDocument& doc);

// The refusal to show before the question when the comments name products that the forecast does not
// hold, naming them; empty otherwise (also after a database error, which was reported: the store
// judges them again).
QString CheckCommentsFile(const CCommentsFile& file);

// Each row's comment on the forecast's consolidated row of its product, and the journal row
// "received" of the sender, in one transaction; nothing is stored unless it stored. The products are
// judged again first.
[[nodiscard]] CStoreResult StoreCommentsFile(const CCommentsFile& file, int senderId);

// The texts of the reader and the store; the dialog's own are in CommentsExchange.h.
namespace CommentTexts {
inline const QString kJournalComment = QStringLiteral("Комментарии к прогнозу");
inline const QString kNoData = QStringLiteral("Отсутствуют данные для загрузки!");
// %1 the ids.
inline const QString kUnknownProducts = QStringLiteral(
    "Комментарии не загружены: в них есть продукция, которой нет в НСИ этого прогноза (id продукции в файле: "
    "%1). Получите текущее НСИ (\"Прогноз > Получение НСИ...\") и загрузите файл снова.");
} // namespace CommentTexts
