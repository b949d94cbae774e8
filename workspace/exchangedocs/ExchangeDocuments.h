// The documents that one organisation hands to another: the forecast, the reference data ("НСИ")
// and the comments on a forecast, each with the send description that names it for a transport,
// and the send description of an information message. Each builder makes the whole tree (root
// attributes in their fixed order, the schema location, the sections from the table modules'
// record writers); SaveExchangeDocument writes a tree whole or not at all.
#pragma once

#include "tables/Documentation.h"
#include "tables/ForecastData.h"
#include "tables/Forecasts.h"
#include "tables/MConverts.h"
#include "tables/Measurements.h"
#include "tables/Prices.h"
#include "tables/Products.h"
#include "tables/Receivers.h"
#include "tables/TotalForecasts.h"
#include "xml/XmlRecord.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace ExchangeSchemas {
inline constexpr char kForecast[] = "forecast.xsd";
inline constexpr char kNsi[] = "lir.xsd";
inline constexpr char kComment[] = "comment.xsd";
inline constexpr char kSendEnvelope[] = "forecastEnvelope.xsd";
inline constexpr char kInfoEnvelope[] = "infoEnvelope.xsd";
} // namespace ExchangeSchemas

// The kinds of data a send description names (its typeData).
namespace ExchangeDataType {
inline const QString kForecast = QStringLiteral("Данные");
inline const QString kNsi = QStringLiteral("НСИ");
inline const QString kComments = QStringLiteral("Комментарии");
inline const QString kInfo = QStringLiteral("ИНФОРМАЦИЯ");
} // namespace ExchangeDataType

// The answer the user gave to an import's question, checked again inside the import's write once no
// other writer can change what the question said of the database (another copy of the program may
// have stored rows since): when the question no longer fits, nothing is written and the user is
// asked again.
struct CAskedCheck {
    std::function<bool()> stillFits; // none: nothing to check
    bool* askAgain = nullptr;        // set when the question no longer fits
    // Inside the write: whether it may go on; false sets *askAgain.
    bool Holds() const;
};

// How an import's store ended. Nothing is stored unless it stored.
enum class StoreOutcome {
    Stored,
    Refused,      // a rule judged again inside the store refused the file: `message` says why; it will not pass by
                  // itself
    Failed,       // a database failure that may pass: reported, or said in `message` (PassingFailureCause tells
                  // one that passes by itself: a lock held past its limit, a disk without room)
    NotPermitted, // the server refused a write the login has no right to: `message` says so
};
struct CStoreResult {
    StoreOutcome outcome = StoreOutcome::Failed;
    QString message; // to show; a failure without it was reported
    bool ok() const { return outcome == StoreOutcome::Stored; }
};
// An import's store, in the shape of every store of many rows (StoreInOneTransaction): `store` sets
// `refusal` when a rule refuses the file; a disk without room, a lock held past its limit (or a wait
// the user ended) and a write the login has no right to come back in the import's own words instead
// of the database's error.
CStoreResult StoreReceived(const std::function<bool(QString& refusal)>& store);
// The judgement of a received item before its question, told as a store's end is: `check` answers a
// refusal or nothing; a database failure met while judging means nothing may be asked yet ("Stored"
// here only says that the item may be asked about).
CStoreResult JudgeBeforeQuestion(const std::function<QString()>& check);

namespace StoreTexts {
inline const QString kNotPermitted = QStringLiteral(
    "Сервер базы данных не разрешил пользователю программы записать эти данные: у него нет нужных прав. Файл не "
    "загружен.");
} // namespace StoreTexts

// Where the room can be known (a file database), the refusal of reference data whose staged rows,
// taking `staged` bytes of the temporary folder, leave too little room for their store; empty otherwise.
QString StagedRoomShortage(qint64 staged);
// The same of a received forecast's `rows` staged in `staged` bytes, stored as the receiver's rows in
// the forecast.
QString ForecastRowsRoomShortage(qint64 staged, qint64 rows, int forecast, int receiver);

// The first of `total` items joined by the separator, and "и ещё N" for the others; the first ten
// of the ids so.
QString FirstOfList(const QStringList& first, qsizetype total, const QString& separator);
QString FirstIds(const std::vector<int>& ids);
QString FirstIds(const CFirstIds& ids);

// Root attributes of the forecast document: receivers by the ids their own organisations gave them.
struct CForecastHeader {
    int to = 0;   // importedId of the receiving organisation
    int from = 0; // importedId of the sending organisation
    QString mail; // e-mail of the receiving organisation
    int subReceiverCount = 0;
};

// Root "forecast", schema forecast.xsd: one "prognozdata" per consolidated row.
XmlDocPtr BuildForecastDocument(const CForecastHeader& header, const CTotalForecastList& rows);

// The same document written as it is made, without a tree: the bytes equal those of the tree saved
// with SaveExchangeDocument, whole or not at all.
[[nodiscard]] bool WriteForecastDocument(const CForecastHeader& header, const CTotalForecastList& rows,
                                         const QString& path);

// Old-to-new id pairs of one kind, written in list order.
struct CIdPair {
    int oldId = 0;
    int newId = 0;
};
using CIdPairList = std::vector<CIdPair>;

struct CIdMaps {
    CIdPairList forecasts; // written as "prognoses"
    CIdPairList products;
    CIdPairList receivers;
};

// The reference-data document: the ids of the sender's database. A section whose pointer is null
// is left out; the lists are the caller's and are not copied.
struct CNsiDocument {
    int forecastId = 0;
    int from = 0;                             // the sender's own receiver
    int to = 0;                               // the receiving organisation
    QString mail;                             // its e-mail
    const CReceiverList* receivers = nullptr; // the sender first, then the receiving organisation
    const CProductList* products = nullptr;
    const CForecastList* forecasts = nullptr; // "prognozs"
    const CIdMaps* idMaps = nullptr;          // "old2NewIDMap"
    const CDocumentationList* documents = nullptr;
    const CMeasurementList* measurements = nullptr;
    const CMConvertList* converts = nullptr;
    const CPriceList* prices = nullptr; // "pricies"
};

// Root "forecast", schema lir.xsd, sections in the order of the struct.
XmlDocPtr BuildNsiDocument(const CNsiDocument& nsi);

struct CCommentHeader {
    int from = 0;     // the sender's own receiver
    int forecast = 0; // the sender's forecast
    int to = 0;       // the receiving organisation
    QString mail;     // its e-mail
};

// Root "comment", schema comment.xsd: id, product and comment of each row.
XmlDocPtr BuildCommentDocument(const CCommentHeader& header, const CForecastDataList& rows);

// The send description of a data document; every child is written, empty ones as empty elements.
struct CSendEnvelope {
    QString toName;
    QString toEmail;
    QString fromName;
    QString fromEmail;
    QString nameFile; // full path of the data document
    QString typeData; // ExchangeDataType
};

// Root "forecastEnvelope", schema forecastEnvelope.xsd.
XmlDocPtr BuildSendEnvelope(const CSendEnvelope& envelope);

struct CInfoEnvelope {
    QString toName;
    QString toEmail;
    QString fromName;
    QString fromEmail;
    QString message;
    QString subject;
};

// Root "infoEnvelope", typeData "ИНФОРМАЦИЯ"; it names no schema.
XmlDocPtr BuildInfoEnvelope(const CInfoEnvelope& envelope);

// UTF-8, indented, through a temporary file renamed into place: the file is whole or not there.
[[nodiscard]] bool SaveExchangeDocument(xmlDoc* doc, const QString& path);
