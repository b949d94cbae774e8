// The forecast document received from a subordinate organisation, read as a stream: the program's version on the root,
// the schema validation as the parser goes, and the "prognozdata" elements one at a time, so that a large document is
// never held as a tree. Refusals come back as values with the message to show.
#pragma once

#include "ExchangeDocuments.h"

#include "ReceivedGroups.h"
#include "tables/ForecastData.h"

#include <QString>

#include <memory>
#include <vector>

namespace ForecastImportTexts {
inline const QString kNoData = QStringLiteral("Отсутствуют данные для загрузки!");
inline const QString kSenderMissing = QStringLiteral("Отправитель прогноза не найден в базе");
inline const QString kRecipientMissing = QStringLiteral("Получатель прогноза не найден в базе");
inline const QString kUnknownName = QStringLiteral("нет!!!");
// %1 the sender, %2 the recipient.
inline const QString kQuestion = QStringLiteral("Получен прогноз от \"%1\" для \"%2\". Загрузить?");
// %1 the sender.
inline const QString kReplaceWarning = QStringLiteral(
    "\n\nВНИМАНИЕ: Предыдущие данные от \"%1\" уже находятся в базе данных и в ходе загрузки будут уничтожены.");
// %1 the product, %2 the column's limit.
inline const QString kJoinedCommentTooLong =
    QStringLiteral("Комментарий продукта «%1» вместе с уже сохраненным комментарием длиннее %2 знаков. Прогноз не "
                   "загружен: сократите сохраненный комментарий и загрузите файл снова.");
// %1 the ids.
inline const QString kUnknownProducts = QStringLiteral(
    "Прогноз не загружен: в нем есть продукция, которой нет в НСИ этого прогноза (id продукции в файле: %1). "
    "Отправитель работает с другим НСИ: пусть он получит текущее НСИ (\"Прогноз > Получение НСИ...\") и "
    "отправит прогноз снова.");
// %1 why the recalculation cannot run.
inline const QString kGroupsNotRecalculated =
    QStringLiteral("Прогноз не загружен: строки групп продукции нельзя пересчитать по НСИ этого прогноза. %1.");
// What the reference data lacks for a member that carries figures: %1 the member, %2 its group; where
// it is set follows (the book's name).
inline const QString kNoPriceUnit = QStringLiteral(
    "Прогноз не загружен: у продукции «%1» (группа «%2») не задана ценовая единица измерения, и строки групп "
    "продукции, в которые она входит, нельзя пересчитать.");
// %1 the conversion's text, %2 the member, %3 its group.
inline const QString kNoConversion =
    QStringLiteral("Прогноз не загружен: %1 (продукция «%2» в группе «%3»), и строки групп продукции, в которые она "
                   "входит, нельзя пересчитать.");
inline const QString kPriceUnitBook =
    QStringLiteral("ценовую единицу измерения продукции в справочнике \"Виды продукции\"");
inline const QString kConversionBook =
    QStringLiteral("коэффициент пересчета единиц в справочнике \"Единицы измерения\"");
// The organisation keeps the forecast's reference data: %1 what to set where.
inline const QString kSetItHere =
    QStringLiteral(" Задайте %1 в НСИ этого прогноза и загрузите файл снова (\"Прогноз > Получение прогноза...\").");
// It receives them from the organisation above: %1 what that one sets where.
inline const QString kAskTheKeeper = QStringLiteral(
    " НСИ этого прогноза ведет вышестоящая организация: сообщите ей, что нужно задать %1, получите исправленное НСИ "
    "(\"Прогноз > Получение НСИ...\") и загрузите файл снова (\"Прогноз > Получение прогноза...\").");
// The sender's figures make a group's sum too large: %1 the product group.
inline const QString kGroupSumTooLarge = QStringLiteral(
    "Прогноз не загружен: сумма по группе продукции «%1» вышла бы за пределы денежного формата "
    "(±922 337 203 685 477,5807): слишком велики суммы в файле. Отправителю нужно исправить их и отправить "
    "прогноз снова.");
// The figures make a receiver group's sum too large: the moves' text follows.
inline const QString kNotLoaded = QStringLiteral("Прогноз не загружен: ");
inline const QString kLoaded = QStringLiteral("Файл %1 успешно загружен!");
// %1 how many, %2 the first of them.
inline const QString kRecalculated =
    QStringLiteral("\n\nСтроки групп продукции, не совпавшие с суммами входящих в них позиций, пересчитаны: %1 (%2).");
inline const QString kJournalComment = QStringLiteral("Прогноз");
inline const QString kFilter = QStringLiteral("Файлы XML (*.xml)");
} // namespace ForecastImportTexts

struct CJudgedPaths;

struct CForecastFile {
    enum Status { Read, Refused, NoData };
    Status status = Refused;
    QString message; // of a refusal (stop icon) or of NoData (exclamation icon)
    int to = 0;
    int from = 0;
    int subReceiverCount = 0; // 0 when missing or not a number
    int forecast = 0;         // of the first row; every row carries it
    int rowCount = 0;
    QString path, schemaPath;
    // The sender's group rows that the store recalculated.
    CReceiptRecalc recalculated;
    // The rows, in document order, wait in the database (none when they could not be staged: the
    // store then reads the document again).
    std::shared_ptr<CForecastRowStage> stage;
    // What the check before the question read of the groups the rows reach, for the store while
    // nothing may have changed since; kept by the check, which judges the file without changing it.
    mutable std::shared_ptr<const CJudgedPaths> judged;

    bool ok() const { return status == Read; }
};

// The document at `path` checked against the schema file at `schemaPath`. Refused with the messages
// of the exchange reader: the version (before any row is read), a parse failure, a validation
// failure, and also rows of more than one forecast, and a text longer than its column takes.
CForecastFile ReadForecastFile(const QString& path, const QString& schemaPath);

// The rules that can change between the question and the store: products the forecast does not hold
// (by the first of their ids), and a received comment that would not fit beside the stored one. Their
// statements are made beforehand and may go with others (CServerBatch); Refusal reads their answers.
class CChangingRules {
public:
    explicit CChangingRules(const CForecastFile& file);
    std::vector<CSqlQuery*> Queries() const;
    // Empty when both hold; a database failure (reported) sets *failed.
    QString Refusal(bool* failed);

private:
    std::unique_ptr<CSqlQuery> m_unknown;
    std::unique_ptr<CSqlQuery> m_comment;
};

// The refusal to show before the question, judged against the database: products the forecast's
// reference data do not hold, group rows that cannot be recalculated there, no room to store the rows,
// a received comment that would not fit beside the sender's stored one; empty when none applies (also
// when the rows no longer wait in the connection: the store judges them then).
QString CheckForecastFile(const CForecastFile& file);

// Stores what the file carries as the sender's rows, in one transaction: the sender's map row with
// its sub-receiver count, every row by (forecast, sender, product) with the received comment
// appended to a stored one, the sender's group rows and the rows of the receiver groups above it
// recalculated (file.recalculated says which of the sender's changed), and the journal row
// "received". The rules that can change since the question (the products, the joined comment) are
// judged again first, unless the database cannot have changed since the check. Rows that no longer
// wait in the connection (it was opened anew since the read) are read from the document again.
// Another import of the same sender's rows waits until this one has committed; `asked` is checked
// after that wait.
[[nodiscard]] CStoreResult StoreForecastFile(CForecastFile& file, const CAskedCheck& asked = {});
