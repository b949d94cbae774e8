#include "NsiFile.h"

#include "db/DbStatistics.h"
#include "db/RowStage.h"
#include "tables/Forecasts.h"
#include "tables/ImportEventTypes.h"
#include "tables/ImportStatus.h"
#include "tables/Measurements.h"
#include "tables/OldImportMap.h"
#include "tables/ReceiverMap.h"
#include "tables/TableCommon.h"

#include <algorithm>
#include <array>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <type_traits>
#include <utility>

namespace {

// A section of the document: the list element and how one of its records is added to the file.
struct CNsiSection {
    const char* list;
    std::function<CStreamRead(const xmlNode*)> add;
    std::function<StreamPieces(const char* name)> base64 = nullptr; // of a record's child
    // The element of a record (none: any element), and the most characters of its fields.
    const char* element = nullptr;
    std::span<const CTextLimit> limits;
};

// Records of another element inside a section are passed by, as a list read has always done; a
// record with a number or a text that does not fit refuses the document with the reader's message.
template <class R>
CNsiSection Section(std::vector<R>& list, std::function<void(R&)> complete = nullptr)
{
    return {XmlFormatOf<R>().list,
            [&list, complete](const xmlNode* node) {
                CStreamRead read;
                if (auto rec = ReadXmlToStore<R>(node, &read.message)) {
                    if (complete)
                        complete(*rec);
                    list.push_back(std::move(*rec));
                } else if (!read.message.isEmpty())
                    read.status = CStreamRead::Refused;
                return read;
            },
            nullptr, XmlFormatOf<R>().element, XmlReceivedLimits<R>()};
}

// A document's content is decoded as the parser reads it: its base64 text is never held whole.
CNsiSection DocumentsSection(std::vector<CDocumentationRecord>& list, CReceivedContent& content)
{
    CNsiSection section = Section<CDocumentationRecord>(list, [&content](auto& rec) { content.MoveInto(rec); });
    section.base64 = [&content](const char* name) -> StreamPieces {
        if (!content.Starts(name))
            return nullptr;
        return [&content](const char* text, std::size_t length) {
            content.Feed(text, qsizetype(length));
            return true;
        };
    };
    return section;
}

// A section whose records wait in a stage of the database, made at its first record; in the list
// when none can be made. A stage that fails later is no longer ready, and the store reads the rows
// again.
struct CStagedRows {
    std::shared_ptr<CRowStage>& stage;
    bool tried = false;
    bool finished = false;
    // The rows found no room in the temporary space: the document is refused with this, not blamed.
    QString shortage;

    void Finish()
    {
        if (stage && !std::exchange(finished, true) && !stage->Finish())
            Lost();
    }
    bool Lost()
    {
        shortage = stage->shortage();
        if (!shortage.isEmpty())
            stage.reset();
        return !shortage.isEmpty();
    }
    // A record staged by `put`, the stage made at the first; kept by `keep` when none can be made.
    template <class Put, class Keep>
    CStreamRead Take(std::unique_ptr<CRowStage> (*start)(), Put&& put, Keep&& keep)
    {
        CStreamRead read;
        if (!std::exchange(tried, true))
            stage = start();
        if (!stage)
            keep();
        else if (!put(*stage) && Lost())
            read.status = CStreamRead::Refused;
        return read;
    }
};

template <class R>
CNsiSection StagedSection(std::vector<R>& list, CStagedRows& rows, std::unique_ptr<CRowStage> (*start)(),
                          bool (*put)(CRowStage&, R&))
{
    return {XmlFormatOf<R>().list,
            [&list, &rows, start, put](const xmlNode* node) {
                CStreamRead read;
                auto rec = ReadXmlToStore<R>(node, &read.message);
                if (!rec) {
                    if (!read.message.isEmpty())
                        read.status = CStreamRead::Refused;
                    return read;
                }
                return rows.Take(
                    start, [&](CRowStage& stage) { return put(stage, *rec); },
                    [&] { list.push_back(std::move(*rec)); });
            },
            nullptr, XmlFormatOf<R>().element, XmlReceivedLimits<R>()};
}

// The ids of an old-to-new pair.
constexpr CTextLimit kIdPairLimits[] = {{"", XmlNames::kOldId, kXmlIntMost}, {"", XmlNames::kNewId, kXmlIntMost}};

// The old-to-new pairs, one at a time as the others' records: a map of any size is never held whole.
CNsiSection IdMapSection(COldIdMapSet& set, CStagedRows& rows)
{
    return {XmlNames::kOld2NewIdMap,
            [&set, &rows](const xmlNode* node) {
                const auto pair = COldIdMap::ReadPair(node);
                if (!pair)
                    return CStreamRead{};
                return rows.Take(
                    &StartOldImportMapStage,
                    [&](CRowStage& stage) { return StageOldImportPair(stage, pair->entity, pair->oldId, pair->newId); },
                    [&] { set.Add(*pair); });
            },
            nullptr, nullptr, kIdPairLimits};
}

bool PutPrice(CRowStage& stage, CPriceRecord& rec)
{
    return StagePrice(stage, rec);
}

// The stages of the file, in the order of its sections.
std::array<const std::shared_ptr<CRowStage>*, 3> Stages(const CNsiFile& nsi)
{
    return {&nsi.productStage, &nsi.priceStage, &nsi.idMapStage};
}

const CReceiverRecord* Received(const CNsiFile& nsi, int importedId)
{
    const auto found = std::find_if(nsi.receivers.begin(), nsi.receivers.end(),
                                    [&](const CReceiverRecord& r) { return r.importedId == importedId; });
    return found != nsi.receivers.end() ? &*found : nullptr;
}

// A received receiver stored as a new row under `parent` and mapped to the forecast; its id or 0.
int StoreReceived(const CReceiverRecord* received, int parent, int forecast)
{
    if (!received)
        return 0;
    CReceiverRecord rec = *received;
    rec.id = -1;
    rec.category = parent;
    if (!SaveReceiver(rec) || !MapReceiverToForecast(rec.id, forecast, -1))
        return -1;
    return rec.id;
}

// Sender and recipient in the receiver tree of the forecast: a recipient already below the stored
// sender, or already at the top of this forecast, is mapped again; otherwise it comes in at the
// top. A sender not stored yet comes in unplaced. None after a database error.
std::optional<CNsiPlaced> PlaceParties(const CNsiFile& nsi)
{
    const int id = nsi.forecastId;
    const auto s = GetReceiverByImportedId(nsi.from);
    std::optional<CReceiverRecord> r = GetForecastReceiverByImportedId(nsi.to, id);
    if (!r || r->category != 0)
        r = GetReceiverByImportedId(nsi.to);
    CNsiPlaced placed;
    const bool belowSender = s && r && s->id != 0 && r->category == s->id;
    const bool topHere = r && r->category == 0 && GetForecastReceiver(r->id, id);
    if (belowSender || topHere) {
        if (!MapReceiverToForecast(r->id, id, -1))
            return std::nullopt;
        placed.recipient = r->id;
    } else {
        placed.recipient = StoreReceived(Received(nsi, nsi.to), 0, id);
    }
    if (s) {
        if (!MapReceiverToForecast(s->id, id, -1))
            return std::nullopt;
        placed.sender = s->id;
    } else {
        placed.sender = StoreReceived(Received(nsi, nsi.from), -1, id);
    }
    if (placed.sender < 0 || placed.recipient < 0)
        return std::nullopt;
    for (const CForecastRecord& f : nsi.forecasts) {
        for (int receiver : {placed.sender, placed.recipient}) {
            if (receiver > 0 && !MapReceiverToForecast(receiver, f.id, -1))
                return std::nullopt;
        }
    }
    return placed;
}

// Receivers that rights rows name cannot be deleted: the load is refused with their names, before
// anything is written.
bool NoReceiverHeldByRights(int id, QString& refusal)
{
    const auto held = LoadReceiversHeldByRights(id);
    if (!held)
        return false;
    if (held->empty())
        return true;
    QStringList names;
    for (const CReceiverRecord& r : *held)
        names << QStringLiteral("\"%1\" (id %2)").arg(r.name).arg(r.id);
    refusal = NsiTexts::kHeldByRights.arg(names.join(QStringLiteral(", ")));
    return false;
}

// The forecast's stored data go; products, receivers that are not at the top and consolidated rows.
// Staged products that come again stay, for the append to rewrite.
bool ClearForecast(int id, const CRowStage* products)
{
    if (!DeleteForecastData(id) || !DeleteTotalForecastsOf(id))
        return false;
    const auto receivers = LoadForecastReceivers(id);
    if (!receivers)
        return false;
    for (const CReceiverRecord& r : *receivers) {
        if (!RemoveReceiverFromForecast(r.id, id))
            return false;
    }
    return products ? DeleteForecastProductsNotStaged(id, *products) : DeleteForecastProducts(id);
}

template <class R, class Save>
bool SaveEach(std::vector<R>& list, Save save)
{
    return std::all_of(list.begin(), list.end(), save);
}

std::optional<CNsiPlaced> StoreRows(CNsiFile& nsi, QString& refusal)
{
    if (!NoReceiverHeldByRights(nsi.forecastId, refusal)
        || !SaveEach(nsi.forecasts, [](CForecastRecord& f) { return SaveForecast(f); })
        || !ClearForecast(nsi.forecastId, nsi.productStage.get())
        || !SaveEach(nsi.measurements, [](CMeasurementRecord& m) { return SaveMeasurement(m); })
        || !SaveEach(nsi.converts, &SaveReceivedMConvert)
        || !(nsi.productStage ? AppendStagedProducts(*nsi.productStage, nsi.forecastId) : AppendProducts(nsi.products))
        // Documents reach the repository only once the rows that describe them are committed.
        || !SaveEach(nsi.documents, [](CDocumentationRecord& d) { return SaveDocumentation(d); }))
        return std::nullopt;
    if (nsi.priceStage) {
        if (!AppendStagedPrices(*nsi.priceStage))
            return std::nullopt;
    } else if (const auto prices = PricesToAppend(nsi.prices); !prices || !AppendPrices(*prices, {})) {
        return std::nullopt;
    }
    const auto placed = PlaceParties(nsi);
    if (!placed)
        return std::nullopt;
    if (nsi.hasIdMaps && !(nsi.idMapStage ? COldIdMap::SaveStaged(*nsi.idMapStage) : COldIdMap().Save(nsi.idMaps)))
        return std::nullopt;
    if (placed->sender > 0
        && !WriteExchangeJournal(nsi.forecastId, placed->sender, NsiTexts::kJournalComment, IEK_RECEIVED))
        return std::nullopt;
    return placed;
}

} // namespace

QString CNsiFile::ReceivedName(int importedId) const
{
    // The last record of the id, as the question has always named it.
    const auto found = std::find_if(receivers.rbegin(), receivers.rend(),
                                    [&](const CReceiverRecord& r) { return r.importedId == importedId; });
    return found != receivers.rend() ? found->name : NsiTexts::kNobody;
}

CNsiFile ReadNsiFile(const QString& path, const QString& schemaPath)
{
    CNsiFile nsi;
    nsi.path = path;
    nsi.schemaPath = schemaPath;
    CReceivedContent content;
    CStagedRows products{nsi.productStage, false, false, {}};
    CStagedRows prices{nsi.priceStage, false, false, {}};
    CStagedRows pairs{nsi.idMapStage, false, false, {}};
    CStagedRows* const staged[] = {&products, &prices, &pairs};
    // A stage's rows are complete when its section ends: the server's COPY holds the connection.
    const auto finishStages = [&] {
        for (CStagedRows* rows : staged)
            rows->Finish();
    };
    const std::vector<CNsiSection> sections{StagedSection(nsi.products, products, &StartProductStage, &StageProduct),
                                            Section(nsi.measurements),
                                            Section(nsi.converts),
                                            DocumentsSection(nsi.documents, content),
                                            StagedSection(nsi.prices, prices, &StartPriceStage, &PutPrice),
                                            Section(nsi.forecasts),
                                            Section(nsi.receivers),
                                            IdMapSection(nsi.idMaps, pairs)};
    // Only the first element of each section is read, as a tree reader finds it.
    std::set<const CNsiSection*> seen;
    const CNsiSection* current = nullptr;
    const auto find = [&](const char* name) -> const CNsiSection* {
        for (const CNsiSection& s : sections)
            if (xmlStrcasecmp(BAD_CAST name, BAD_CAST s.list) == 0)
                return &s;
        return nullptr;
    };
    CStreamHandler handler;
    handler.root = [&](const CStreamRoot& root) {
        nsi.to = XmlToInt(root.attribute("to"));
        nsi.from = XmlToInt(root.attribute("from"));
        nsi.forecastId = XmlToInt(root.attribute("id"));
    };
    handler.step = [&](const char* section, const char* name) {
        if (*section)
            return StreamStep::Read;
        finishStages();
        current = find(name);
        if (!current || !seen.insert(current).second)
            return StreamStep::Skip;
        if (current == &sections.back())
            nsi.hasIdMaps = true;
        return StreamStep::Enter;
    };
    handler.read = [&](const char*, const xmlNode* node) { return current->add(node); };
    handler.base64 = [&](const char* section, const char* name) {
        return *section && current->base64 ? current->base64(name) : nullptr;
    };
    handler.limits = [&](const char*, const char* name) -> std::span<const CTextLimit> {
        return !current->element || xmlStrcasecmp(BAD_CAST name, BAD_CAST current->element) == 0
            ? current->limits
            : std::span<const CTextLimit>();
    };
    nsi.message = StreamExchangeFile(path, schemaPath, handler);
    finishStages();
    for (const CStagedRows* rows : staged)
        if (!rows->shortage.isEmpty()) {
            nsi.message = rows->shortage;
            break;
        }
    if (!nsi.message.isEmpty())
        return nsi;
    // The sender's own id travels in "from"; its record may carry the id it was imported under. The
    // writer puts the sender first, so without a record of that id the first one is the sender, and
    // it keeps "from" so that later documents that name it find it.
    if (!Received(nsi, nsi.from) && !nsi.receivers.empty())
        nsi.receivers.front().importedId = nsi.from;
    nsi.status = CNsiFile::Read;
    return nsi;
}

namespace {

// The references of the document that neither it nor the database holds, each once, in the words of
// kUnknownUnit and kUnknownForecast; none after a reported database error.
std::optional<QStringList> UnknownReferences(const CNsiFile& nsi)
{
    const auto storedUnits = LoadMeasurements();
    const auto storedForecasts = LoadForecasts();
    if (!storedUnits || !storedForecasts)
        return std::nullopt;
    std::set<int> units, forecasts;
    for (const auto* list : {&*storedUnits, &nsi.measurements})
        for (const CMeasurementRecord& u : *list)
            units.insert(u.id);
    for (const auto* list : {&*storedForecasts, &nsi.forecasts})
        for (const CForecastRecord& f : *list)
            forecasts.insert(f.id);
    QStringList missing;
    std::set<std::pair<int, int>> named; // (kind, id): each once
    const auto unit = [&](int id, const QString& by) {
        if (id > 0 && !units.count(id) && named.insert({0, id}).second)
            missing << NsiTexts::kUnknownUnit.arg(id).arg(by);
    };
    const auto forecast = [&](int id, const QString& by) {
        if (!forecasts.count(id) && named.insert({1, id}).second)
            missing << NsiTexts::kUnknownForecast.arg(id).arg(by);
    };
    forecast(nsi.forecastId, NsiTexts::kRootRef);
    // Of the products, each unit and forecast they name with the first product that names it.
    const auto product = [&](int prognoz, const int(&productUnits)[4], const QString& code, const QString& name) {
        const QString by = NsiTexts::kProductRef.arg(code, name);
        forecast(prognoz, by);
        for (int u : productUnits)
            unit(u, by);
    };
    if (nsi.productStage) {
        CRowStream rows(QStringLiteral("select prognoz, measurementNatural, measurementPrice, measurementNatural2, "
                                       "measurementPrice2, code, name from %1 order by ord")
                            .arg(nsi.productStage->table()),
                        {});
        if (!rows.start())
            return std::nullopt;
        while (rows.next())
            product(rows.intAt(0), {rows.intAt(1), rows.intAt(2), rows.intAt(3), rows.intAt(4)}, rows.textAt(5),
                    rows.textAt(6));
        if (!rows.finish())
            return std::nullopt;
    }
    for (const CProductRecord& p : nsi.products)
        product(p.prognoz, {p.measurementNatural, p.measurementPrice, p.measurementNatural2, p.measurementPrice2},
                p.code, p.name);
    for (const CMConvertRecord& c : nsi.converts) {
        const QString by = NsiTexts::kConvertRef.arg(c.base).arg(c.produce);
        unit(c.base, by);
        unit(c.produce, by);
    }
    for (const CDocumentationRecord& d : nsi.documents)
        forecast(d.prognoz, NsiTexts::kDocumentRef.arg(d.name));
    return missing;
}

QString UnknownReferencesRefusal(const CNsiFile& nsi, bool* failed)
{
    const auto missing = UnknownReferences(nsi);
    *failed = !missing;
    if (!missing || missing->isEmpty())
        return QString();
    return NsiTexts::kUnknownReferences.arg(FirstOfList(missing->mid(0, 10), missing->size(), QStringLiteral("; ")));
}

// The ids of the list's records whose key comes more than once, ascending.
template <class R, class Key>
CFirstIds RepeatedIn(const std::vector<R>& list, Key key, int R::*id)
{
    std::set<std::invoke_result_t<Key, const R&>> seen;
    std::set<int> repeated;
    for (const auto& rec : list)
        if (!seen.insert(key(rec)).second)
            repeated.insert(rec.*id);
    CFirstIds out;
    for (int i : repeated)
        out.Add(i);
    return out;
}

template <class R>
CFirstIds RepeatedIds(const std::vector<R>& list)
{
    return RepeatedIn(
        list, [](const R& r) { return r.id; }, &R::id);
}

// Ids by kind, as a refusal lists them: each kind that has any, in the words of its text.
class CIdsByKind {
public:
    void Add(const QString& kind, const CFirstIds& ids)
    {
        if (!ids.empty())
            m_kinds << kind.arg(FirstIds(ids));
    }
    QString Refusal(const QString& text) const
    {
        return m_kinds.isEmpty() ? QString() : text.arg(m_kinds.join(QStringLiteral("; ")));
    }

private:
    QStringList m_kinds;
};

// What the document repeats where the database keeps one row: products by forecast and id, units,
// conversions and documents by id, and old ids of a kind of pair; none after a reported error.
std::optional<QString> RepeatedIdsRefusal(const CNsiFile& nsi)
{
    CIdsByKind found;
    std::optional<CFirstIds> products = RepeatedIn(
        nsi.products, [](const CProductRecord& p) { return std::pair(p.prognoz, p.id); }, &CProductRecord::id);
    if (nsi.productStage && !(products = StagedProductRepeats(*nsi.productStage)))
        return std::nullopt;
    found.Add(NsiTexts::kProductIds, *products);
    found.Add(NsiTexts::kUnitIds, RepeatedIds(nsi.measurements));
    found.Add(NsiTexts::kConvertIds, RepeatedIds(nsi.converts));
    found.Add(NsiTexts::kDocumentIds, RepeatedIds(nsi.documents));
    for (const auto& [entity, kind] : {std::pair(OLDID_PRODUCTS, NsiTexts::kOldIdsOfProducts),
                                       std::pair(OLDID_FORECASTS, NsiTexts::kOldIdsOfForecasts),
                                       std::pair(OLDID_RECEIVERS, NsiTexts::kOldIdsOfReceivers)}) {
        std::optional<CFirstIds> old = CFirstIds{};
        if (nsi.idMapStage)
            old = StagedOldIdRepeats(*nsi.idMapStage, entity);
        else if (const auto repeated = nsi.idMaps.repeated.find(entity); repeated != nsi.idMaps.repeated.end())
            for (int id : repeated->second)
                old->Add(id);
        if (!old)
            return std::nullopt;
        found.Add(NsiTexts::kOldIds.arg(kind, QStringLiteral("%1")), *old);
    }
    return found.Refusal(NsiTexts::kRepeatedIds);
}

// Products of other forecasts than the document's that the database holds (the load replaces only
// that forecast's products and adds the others), and documents whose ids the database holds in
// another forecast; none after a reported error.
std::optional<QString> TakenIdsRefusal(const CNsiFile& nsi)
{
    CIdsByKind found;
    std::optional<CFirstIds> products = CFirstIds{};
    if (nsi.productStage) {
        products = StagedProductsStoredOutside(*nsi.productStage, nsi.forecastId);
    } else {
        std::map<int, std::vector<int>> others; // by forecast
        for (const CProductRecord& p : nsi.products)
            if (p.prognoz != nsi.forecastId)
                others[p.prognoz].push_back(p.id);
        std::set<int> stored;
        for (auto& [forecast, ids] : others) {
            const auto missing = ProductsMissingFrom(forecast, ids);
            if (!missing)
                return std::nullopt;
            std::sort(ids.begin(), ids.end());
            std::set_difference(ids.begin(), ids.end(), missing->begin(), missing->end(),
                                std::inserter(stored, stored.end()));
        }
        for (int id : stored)
            products->Add(id);
    }
    if (!products)
        return std::nullopt;
    found.Add(NsiTexts::kProductIds, *products);
    if (!nsi.documents.empty()) {
        std::map<int, int> received; // id: forecast
        for (const CDocumentationRecord& d : nsi.documents)
            received.emplace(d.id, d.prognoz);
        std::vector<int> ids;
        for (const auto& [id, forecast] : received)
            ids.push_back(id);
        const auto stored = LoadDocumentation(
            SqlFilter(Dialect().IdSetCondition(QStringLiteral("id")), {IdSetArgument(ids)}, QStringLiteral("id")));
        if (!stored)
            return std::nullopt;
        CFirstIds documents;
        for (const CDocumentationRecord& d : *stored)
            if (received[d.id] != d.prognoz)
                documents.Add(d.id);
        found.Add(NsiTexts::kDocumentIds, documents);
    }
    return found.Refusal(NsiTexts::kTakenIds);
}

// The refusals that the store judges again: the ids the document repeats, its references to what
// neither it nor the database holds, and its ids the database holds elsewhere, in that order. A
// database failure (reported) sets *failed.
QString KeysAndReferencesRefusal(const CNsiFile& nsi, bool* failed)
{
    const auto repeated = RepeatedIdsRefusal(nsi);
    *failed = !repeated;
    if (!repeated || !repeated->isEmpty())
        return repeated.value_or(QString());
    if (QString refusal = UnknownReferencesRefusal(nsi, failed); !refusal.isEmpty() || *failed)
        return refusal;
    const auto taken = TakenIdsRefusal(nsi);
    *failed = !taken;
    return taken.value_or(QString());
}

} // namespace

QString CheckNsiFile(const CNsiFile& nsi)
{
    bool failed = false;
    if (QString refusal = KeysAndReferencesRefusal(nsi, &failed); !refusal.isEmpty())
        return refusal;
    // The connection's temporary database holds every stage.
    for (const std::shared_ptr<CRowStage>* stage : Stages(nsi))
        if (*stage)
            return StagedRoomShortage((*stage)->TemporaryBytes());
    return QString();
}

bool HasEarlierReceipts(int forecast)
{
    const auto rows = LoadImportStatus(SqlFilter(QStringLiteral("i.prognoz = ?"), {forecast}));
    return rows && !rows->empty();
}

namespace {

// Staged rows that the connection no longer holds (it was opened again since the file was read, or a
// stage failed) are read from the file again: empty, or why that failed.
QString StagedRowsHeld(CNsiFile& nsi)
{
    const auto lost = [&nsi] {
        const auto stages = Stages(nsi);
        return std::any_of(stages.begin(), stages.end(),
                           [](const std::shared_ptr<CRowStage>* stage) { return *stage && !(*stage)->ready(); });
    };
    if (!lost())
        return QString();
    CNsiFile again = ReadNsiFile(nsi.path, nsi.schemaPath);
    if (!again.ok())
        return again.message;
    nsi.products = std::move(again.products);
    nsi.prices = std::move(again.prices);
    nsi.hasIdMaps = again.hasIdMaps;
    nsi.idMaps = std::move(again.idMaps);
    nsi.productStage = std::move(again.productStage);
    nsi.priceStage = std::move(again.priceStage);
    nsi.idMapStage = std::move(again.idMapStage);
    return lost() ? NsiTexts::kRowsNotStaged : QString();
}

} // namespace

CStoreResult StoreNsiFile(CNsiFile& nsi, const CAskedCheck& asked, CNsiPlaced* placed)
{
    if (QString unread = StagedRowsHeld(nsi); !unread.isEmpty())
        return {StoreOutcome::Failed, unread};
    return StoreReceived([&](QString& refusal) {
        RefreshStatistics({"tfctprognoz", "tclsproduct", "tfctprice", "tclsreceiver", "tclsreceivermap",
                           "tfctprognozdata", "tfcttotalprognoz", "tclsmeasurement", "tclsmconvert",
                           "tfctdocumentation", "tfctimportstatus", "tfctoldimportmap"});
        // Reference data change every derived row of the forecast: no other load or recalculation of it
        // runs meanwhile, and the question's view of earlier loads holds.
        if (!LockDerivedRows(DerivedRows::WholeForecast, nsi.forecastId) || !asked.Holds())
            return false;
        bool failed = false;
        refusal = KeysAndReferencesRefusal(nsi, &failed);
        if (!refusal.isEmpty() || failed)
            return false;
        const auto stored = StoreRows(nsi, refusal);
        if (stored && placed)
            *placed = *stored;
        return stored.has_value();
    });
}
