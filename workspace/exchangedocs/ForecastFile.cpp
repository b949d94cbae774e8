#include "ForecastFile.h"

#include "ExchangeReader.h"
#include "TextUtils.h"
#include "db/DbStatistics.h"
#include "db/SqliteStatement.h"
#include "db/TextLimits.h"
#include "tables/Forecasts.h"
#include "tables/ImportEventTypes.h"
#include "tables/ImportStatus.h"
#include "tables/Products.h"
#include "tables/ReceiverMap.h"
#include "tables/TableCommon.h"

#include <algorithm>
#include <iterator>

using namespace ForecastImportTexts;

namespace {

CForecastFile Refused(const QString& message)
{
    CForecastFile file;
    file.message = message;
    return file;
}

} // namespace

CForecastFile ReadForecastFile(const QString& path, const QString& schemaPath)
{
    CForecastFile file;
    file.path = path;
    file.schemaPath = schemaPath;
    auto stage = std::make_shared<CForecastRowStage>();
    if (!stage->Start())
        stage.reset();
    // The rows found no room in the temporary space: the document is not at fault, and reading it
    // again at the answer would fail the same way.
    QString shortage;
    const auto lost = [&] {
        shortage = stage->shortage();
        stage.reset();
        return !shortage.isEmpty();
    };
    CStreamHandler handler;
    handler.root = [&](const CStreamRoot& root) {
        file.to = XmlToInt(root.attribute("to"));
        file.from = XmlToInt(root.attribute("from"));
        file.subReceiverCount = XmlToInt(root.attribute("subReceiverCount"));
    };
    handler.step = [](const char*, const char* name) {
        return xmlStrcasecmp(BAD_CAST name, BAD_CAST XmlNames::kForecastData) == 0 ? StreamStep::Read
                                                                                   : StreamStep::Skip;
    };
    handler.limits = [](const char*, const char*) { return XmlReceivedLimits<CForecastDataRecord>(); };
    handler.readFields = [&](const char*, CXmlFlatRecord record) {
        CStreamRead read;
        auto rec = ReadXmlToStore<CForecastDataRecord>(record, &read.message);
        if (!rec) {
            read.status = read.message.isEmpty() ? CStreamRead::Invalid : CStreamRead::Refused;
            return read;
        }
        if (file.rowCount == 0)
            file.forecast = rec->prognoz;
        else if (rec->prognoz != file.forecast) {
            // The rows would go into another forecast than the one the question names.
            read.status = CStreamRead::Invalid;
            return read;
        }
        if (stage && !stage->Add(*rec) && lost()) {
            read.status = CStreamRead::Refused;
            return read;
        }
        ++file.rowCount;
        return read;
    };
    const QString refusal = StreamExchangeFile(path, schemaPath, handler);
    if (!shortage.isEmpty())
        return Refused(shortage);
    if (!refusal.isEmpty())
        return Refused(refusal);
    if (file.rowCount == 0) {
        file.status = CForecastFile::NoData;
        file.message = ForecastImportTexts::kNoData;
        return file;
    }
    if (stage && stage->Finish())
        file.stage = std::move(stage);
    else if (stage && lost())
        return Refused(shortage);
    file.status = CForecastFile::Read;
    return file;
}

namespace {

// The rows staged again from the document when they no longer wait in the connection: empty, or why
// the document no longer reads as it did.
QString StageAgain(CForecastFile& file)
{
    if (file.stage && file.stage->ready())
        return QString();
    file.stage.reset();
    CForecastFile again = ReadForecastFile(file.path, file.schemaPath);
    const bool same = again.ok() && again.to == file.to && again.from == file.from
        && again.subReceiverCount == file.subReceiverCount && again.forecast == file.forecast
        && again.rowCount == file.rowCount;
    if (same && again.stage) {
        file.stage = std::move(again.stage);
        return QString();
    }
    return again.ok() ? ExchangeTexts::kReadFailed.arg(file.path, QString()) : again.message;
}

// Why the sender's group rows cannot be made, in words that tell who sets what: the organisation that
// keeps the forecast's reference data, or the one that receives them from it. Empty after a reported
// database failure.
QString GroupsRefusal(int forecast, const CReceivedGroupsFailure& failure)
{
    using F = CReceivedGroupsFailure;
    switch (failure.kind) {
    case F::NoPriceUnit:
    case F::NoConversion: {
        const auto rec = GetForecast(forecast);
        const bool keeper = rec && rec->owner == kOwnForecastOwner;
        const QString what = failure.kind == F::NoPriceUnit ? kPriceUnitBook : kConversionBook;
        const QString why = failure.kind == F::NoPriceUnit
            ? kNoPriceUnit.arg(failure.product, failure.group)
            : kNoConversion.arg(failure.conversion, failure.product, failure.group);
        return why + (keeper ? kSetItHere : kAskTheKeeper).arg(what);
    }
    case F::Overflow:
        return kGroupSumTooLarge.arg(failure.group);
    case F::GroupsAbove:
        return kNotLoaded + failure.status.message();
    case F::Other:
        break;
    }
    return failure.status.dbFailure() ? QString() : kGroupsNotRecalculated.arg(failure.status.message());
}

} // namespace

CChangingRules::CChangingRules(const CForecastFile& file)
{
    if (!file.stage || !file.stage->ready())
        return;
    m_unknown = ProductsMissingQuery(file.forecast,
                                     QStringLiteral("select product as id from %1").arg(file.stage->table()), {});
    m_comment = CommentTooLongQuery(file.forecast, file.from, file.stage);
}

std::vector<CSqlQuery*> CChangingRules::Queries() const
{
    return m_unknown ? std::vector<CSqlQuery*>{m_unknown.get(), m_comment.get()} : std::vector<CSqlQuery*>{};
}

QString CChangingRules::Refusal(bool* failed)
{
    *failed = false;
    if (!m_unknown)
        return QString();
    const auto missing = ReadMissingProducts(*m_unknown);
    *failed = !missing;
    if (!missing || !missing->empty())
        return missing ? kUnknownProducts.arg(FirstIds(*missing)) : QString();
    const auto product = ReadCommentTooLong(*m_comment);
    *failed = !product;
    return product && !product->isEmpty()
        ? kJoinedCommentTooLong.arg(*product).arg(TextLimitOf("tfctprognozdata", "comment"))
        : QString();
}

struct CJudgedPaths {
    const CForecastRowStage* stage;
    std::pair<std::int64_t, std::int64_t> mark;
    CReceivedPaths paths;
};

namespace {

// The paths the check before the question read, where the database cannot have changed since.
const CReceivedPaths* JudgedPaths(const CForecastFile& file)
{
    const auto& judged = file.judged;
    return judged && judged->stage == file.stage.get() && SqliteChangeMark() == judged->mark ? &judged->paths : nullptr;
}

} // namespace

QString CheckForecastFile(const CForecastFile& file)
{
    file.judged.reset();
    if (!file.stage || !file.stage->ready())
        return QString();
    {
        CRecalcRun run(file.forecast);
        try {
            // The rules go with the reads of the paths; they are judged first.
            CChangingRules rules(file);
            const auto mark = SqliteChangeMark();
            auto paths = LoadReceivedPaths(run, *file.stage, file.from, rules.Queries());
            bool failed = false;
            if (QString refusal = rules.Refusal(&failed); !refusal.isEmpty())
                return refusal;
            const auto groups = paths ? CheckReceivedGroups(run, *paths) : paths.failure();
            if (!groups) {
                if (QString refusal = GroupsRefusal(file.forecast, groups.failure()); !refusal.isEmpty())
                    return refusal;
            } else if (mark) {
                file.judged = std::make_shared<CJudgedPaths>(CJudgedPaths{file.stage.get(), *mark, std::move(*paths)});
            }
        } catch (const CRecalcCancelled&) {
            return QString();
        }
    }
    return ForecastRowsRoomShortage(file.stage->TemporaryBytes(), file.rowCount, file.forecast, file.from);
}

CStoreResult StoreForecastFile(CForecastFile& file, const CAskedCheck& asked)
{
    if (QString unread = StageAgain(file); !unread.isEmpty())
        return {StoreOutcome::Failed, unread};
    const int forecast = file.forecast;
    const int sender = file.from;
    return StoreReceived([&](QString& refusal) {
        RefreshStatistics({"tfctprognozdata", "tclsreceivermap", "tfctimportstatus"});
        // The sender's rows are written by one import at a time: the question's view of them holds.
        if (!LockDerivedRows(DerivedRows::ReceiverGroups, forecast, sender) || !asked.Holds())
            return false;
        // Whatever the sender sent of its group rows, and whatever the editor's switch says: the rows
        // derived from others agree with them once the transaction commits. The groups the receipt
        // reaches, and the sender's rows for the moves of the receiver groups above it, as they stand.
        try {
            CRecalcRun run(forecast);
            // What the check before the question judged holds while the database cannot have changed
            // since; otherwise the rules are judged again, with the reads of the paths.
            const CReceivedPaths* paths = JudgedPaths(file);
            std::optional<CCalcResult<CReceivedPaths, CReceivedGroupsFailure>> read;
            const auto above = GroupsAboveQuery(forecast, sender);
            if (!paths) {
                CChangingRules rules(file);
                std::vector<CSqlQuery*> alongside = rules.Queries();
                if (above)
                    alongside.push_back(above.get());
                read.emplace(LoadReceivedPaths(run, *file.stage, sender, alongside));
                bool failed = false;
                refusal = rules.Refusal(&failed);
                if (!refusal.isEmpty() || failed)
                    return false;
                if (!*read) {
                    refusal = GroupsRefusal(forecast, read->failure());
                    return false;
                }
                paths = &**read;
            }
            if (!KeepReceiverRows(forecast, sender, file.stage->products(), true, above.get())
                || !MapReceiverToForecast(sender, forecast, file.subReceiverCount)
                || !SaveReceiverForecastData(forecast, sender, file.stage))
                return false;
            auto recalculated = RecalcReceivedRows(run, sender, *paths);
            if (!recalculated) {
                refusal = GroupsRefusal(forecast, recalculated.failure());
                return false;
            }
            file.recalculated = std::move(*recalculated);
        } catch (const CRecalcCancelled&) {
            return false;
        }
        return WriteExchangeJournal(forecast, sender, ForecastImportTexts::kJournalComment, IEK_RECEIVED);
    });
}
