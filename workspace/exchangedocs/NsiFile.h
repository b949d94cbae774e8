// The reference data ("НСИ") of a forecast that the organisation above sent, read from its document
// and stored: the forecast's products, prices, consolidated rows and non-top receivers are replaced
// in one transaction and the sender and this organisation are placed in the receiver tree. Refusals
// come back as values with the message to show; nothing is shown here.
#pragma once

#include "ExchangeDocuments.h"
#include "ExchangeReader.h"
#include "OldIdMap.h"

#include <QString>

#include <memory>
#include <optional>

// The texts the store and the question share; the dialog's own are in NsiImport.h.
namespace NsiTexts {
inline const QString kNobody = QStringLiteral("нет!!!");
inline const QString kJournalComment = QStringLiteral("НСИ");
// A repeated load that would delete receivers still named by users' rights: "%1" lists them.
inline const QString kHeldByRights =
    QStringLiteral("НСИ не загружен: права пользователей назначены на получателей, которых загрузка удалила бы: "
                   "%1. Снимите эти права и повторите загрузку.");
// References of the document to rows that neither it nor the database holds: %1 lists them.
inline const QString kUnknownReferences =
    QStringLiteral("НСИ не загружен: в файле есть ссылки на данные, которых нет ни в файле, ни в базе данных: %1. "
                   "Получите НСИ от вышестоящей организации заново.");
// %1 the unit's id, %2 what names it.
inline const QString kUnknownUnit = QStringLiteral("единица измерения с id %1 (%2)");
// %1 the forecast's id, %2 what names it.
inline const QString kUnknownForecast = QStringLiteral("прогноз с id %1 (%2)");
// %1 the code, %2 the name.
inline const QString kProductRef = QStringLiteral("продукция «%1 %2»");
inline const QString kConvertRef = QStringLiteral("пересчет единиц %1 → %2");
inline const QString kDocumentRef = QStringLiteral("документ «%1»");
inline const QString kRootRef = QStringLiteral("НСИ этого прогноза");
// Ids that the document gives more than once where each may come once: %1 lists them by kind.
inline const QString kRepeatedIds =
    QStringLiteral("НСИ не загружен: в файле повторяются id, каждый из которых должен быть в нем один раз (%1). "
                   "Получите НСИ от вышестоящей организации заново.");
// Ids of the document that the database holds for other forecasts' data, which the load does not
// replace: %1 lists them by kind.
inline const QString kTakenIds =
    QStringLiteral("НСИ не загружен: id записей файла в базе данных уже заняты записями других прогнозов (%1). "
                   "Удалите эти записи из базы данных или получите НСИ от вышестоящей организации заново.");
// %1 the ids.
inline const QString kProductIds = QStringLiteral("id продукции: %1");
inline const QString kUnitIds = QStringLiteral("id единиц измерения: %1");
inline const QString kConvertIds = QStringLiteral("id пересчетов единиц: %1");
inline const QString kDocumentIds = QStringLiteral("id документов: %1");
// Of the old-to-new pairs: %1 the kind, %2 the old ids.
inline const QString kOldIds = QStringLiteral("старые id %1 в таблице соответствия старых и новых id: %2");
inline const QString kOldIdsOfProducts = QStringLiteral("продукции");
inline const QString kOldIdsOfForecasts = QStringLiteral("прогнозов");
inline const QString kOldIdsOfReceivers = QStringLiteral("получателей");
// The rows read could not wait in the database until they were stored.
inline const QString kRowsNotStaged =
    QStringLiteral("НСИ не загружен: строки файла не удалось сохранить во временной таблице базы данных.");
} // namespace NsiTexts

class CRowStage;

struct CNsiFile {
    enum Status { Read, Refused };
    Status status = Refused;
    QString message; // of a refusal, shown with the stop icon
    int to = 0;
    int from = 0;
    int forecastId = 0;
    CProductList products;
    CMeasurementList measurements;
    CMConvertList converts;
    CDocumentationList documents;
    CPriceList prices;
    CForecastList forecasts;
    CReceiverList receivers;
    // Whether the document has old-to-new pairs ("old2NewIDMap"), which replace the stored ones.
    bool hasIdMaps = false;
    COldIdMapSet idMaps;
    // Products, prices and old-to-new pairs wait in the database until they are stored, when it can
    // hold them; the lists above then stay empty.
    std::shared_ptr<CRowStage> productStage;
    std::shared_ptr<CRowStage> priceStage;
    std::shared_ptr<CRowStage> idMapStage;
    // Where the file was read from: rows the database no longer holds are read again from there.
    QString path;
    QString schemaPath;

    bool ok() const { return status == Read; }
    // The name of the received receiver of that imported id, "нет!!!" without one.
    QString ReceivedName(int importedId) const;
};

// The document at `path` read as a stream against the schema file at `schemaPath`, one record at a
// time; a missing section is empty. Products, prices and old-to-new pairs wait in temporary tables
// of the connection, which nobody else sees and which lock nothing, or without them in the lists. Refused with the
// messages of the exchange reader, also for a record with a number that does not fit or a text longer
// than its column takes.
CNsiFile ReadNsiFile(const QString& path, const QString& schemaPath);

// The refusal to show before the question, naming what it refuses: ids that the document repeats
// where the database keeps each once (products by forecast and id, units, conversions, documents,
// old ids of a kind of pair), references to units or forecasts that neither the document nor the
// database holds, ids of products or documents that the database holds for other forecasts, or
// staged rows that leave too little room for their store; empty otherwise (also after a database
// error, which was reported: the store judges all but the room again).
QString CheckNsiFile(const CNsiFile& nsi);

// Whether the forecast has rows in the exchange journal, so that a load repeats an earlier one;
// false also when that cannot be read (the error is reported).
bool HasEarlierReceipts(int forecast);

// Where the store placed the parties: their ids, 0 for one not placed.
struct CNsiPlaced {
    int sender = 0;
    int recipient = 0;
};

// Stores the file in one transaction, with the journal row "received" of the sender, and tells where
// the parties were placed; nothing is stored unless it stored. The ids and references are judged
// again first. Another load of the same forecast waits until this one has committed; `asked` is checked
// after that wait.
[[nodiscard]] CStoreResult StoreNsiFile(CNsiFile& nsi, const CAskedCheck& asked = {}, CNsiPlaced* placed = nullptr);
