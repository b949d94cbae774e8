#include "CommentsFile.h"

#include "db/DbStatistics.h"
#include "tables/ImportEventTypes.h"
#include "tables/ImportStatus.h"
#include "tables/Products.h"
#include "tables/TableCommon.h"
#include "tables/TotalForecasts.h"

#include "TextUtils.h"

#include <algorithm>

namespace {

// Read, or NoData without a row.
CCommentsFile WithRows(CCommentsFile file)
{
    file.status = file.rows.empty() ? CCommentsFile::NoData : CCommentsFile::Read;
    file.message = file.rows.empty() ? CommentTexts::kNoData : QString();
    return file;
}

} // namespace

CCommentsFile ReadCommentsFile(const QString& path, const QString& schemaPath)
{
    CCommentsFile file;
    CStreamHandler handler;
    handler.root = [&](const CStreamRoot& root) {
        file.to = XmlToInt(root.attribute("to"));
        file.from = XmlToInt(root.attribute("from"));
        file.forecast = XmlToInt(root.attribute("forecast"));
    };
    handler.step = [](const char*, const char* name) {
        return xmlStrcasecmp(BAD_CAST name, BAD_CAST XmlNames::kTotalForecastData) == 0 ? StreamStep::Read
                                                                                        : StreamStep::Skip;
    };
    handler.limits = [](const char*, const char*) { return TotalForecastCommentLimits(); };
    // The stream keeps a comment to one character more than its column takes; the store cuts it.
    handler.cut = "comment";
    const CTotalForecastRecord blank;
    handler.readFields = [&](const char*, CXmlFlatRecord record) {
        if (auto rec = ReadTotalForecastCommentXml(record, blank))
            file.rows.push_back({rec->product, std::move(rec->comment)});
        return CStreamRead();
    };
    file.message = StreamExchangeFile(path, schemaPath, handler);
    return file.message.isEmpty() ? WithRows(std::move(file)) : file;
}

CCommentsFile ReadCommentsFile(const CExchangeDocument& doc)
{
    CCommentsFile file;
    file.to = doc.intAttribute("to");
    file.from = doc.intAttribute("from");
    file.forecast = doc.intAttribute("forecast");
    if (auto rows = ReadTotalForecastCommentsXml(doc.child(XmlNames::kTotalForecastData)))
        for (CTotalForecastRecord& rec : *rows)
            file.rows.push_back({rec.product, std::move(rec.comment)});
    return WithRows(std::move(file));
}

namespace {

QString UnknownProducts(const CCommentsFile& file, bool* failed)
{
    std::vector<int> products;
    for (const CReceivedComment& row : file.rows)
        products.push_back(row.product);
    std::sort(products.begin(), products.end());
    products.erase(std::unique(products.begin(), products.end()), products.end());
    const auto missing = ProductsMissingFrom(file.forecast, products);
    *failed = !missing;
    if (!missing || missing->empty())
        return QString();
    return CommentTexts::kUnknownProducts.arg(FirstIds(*missing));
}

} // namespace

QString CheckCommentsFile(const CCommentsFile& file)
{
    bool failed = false;
    return UnknownProducts(file, &failed);
}

CStoreResult StoreCommentsFile(const CCommentsFile& file, int senderId)
{
    const int forecast = file.forecast;
    return StoreReceived([&](QString& refusal) {
        RefreshStatistics({"tfcttotalprognoz", "tfctimportstatus"});
        // Not while a consolidation of the forecast runs: it could delete a row made here between its
        // look for commented rows and its delete.
        if (!LockDerivedRows(DerivedRows::Totals, forecast))
            return false;
        bool failed = false;
        refusal = UnknownProducts(file, &failed);
        if (!refusal.isEmpty() || failed)
            return false;
        for (const CReceivedComment& received : file.rows) {
            CTotalForecastRecord row;
            row.prognoz = forecast;
            row.product = received.product;
            row.comment = received.comment;
            if (!SaveTotalForecastComment(row))
                return false;
        }
        return WriteExchangeJournal(forecast, senderId, CommentTexts::kJournalComment, IEK_RECEIVED);
    });
}
