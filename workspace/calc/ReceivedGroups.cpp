#include "ReceivedGroups.h"

#include "db/SqlDialect.h"

#include <algorithm>
#include <set>
#include <tuple>
#include <unordered_map>

namespace {

using Failure = CReceivedGroupsFailure;
using Figures = std::array<Money, 6>;

// What a group's staged members add to it, in its unit, or the first failure met adding them, and when.
struct CParentSums {
    Money totals[3];
    std::optional<Failure> failure;
    qint64 order = 0;
};

} // namespace

// What the staged rows add to the groups they reach, gathered in one pass over the stage before the
// store writes: by parent, and the rows the document gives groups (their own or, for a group off the
// paths, its parent's member).
struct CReceivedSums {
    struct CGroupRow {
        int parent = 0;
        int unit = 0;
        Figures figures;
    };
    std::unordered_map<int, CParentSums> byParent;
    std::unordered_map<int, CGroupRow> groupRows;
    std::set<int> reached; // the parents, and the groups with a row
};

namespace {

// A group on a path from a written product to the top, with what its members add up to.
struct CPathGroup {
    explicit CPathGroup(const CProductRecord& g)
        : record(g)
        , acc(g)
    {
    }
    const CProductRecord& record;
    int depth = -1; // from the top; -1 while unknown, below the top when the chain does not reach it
    CGroupAccumulator acc;
    std::optional<Figures> staged; // the row the document gives it
    Figures after{};
    bool rowAfter = false; // it has a row once stored
};

struct CComputed {
    CProductList records;
    std::unordered_map<int, CPathGroup> groups; // those under the top only
    std::vector<const CPathGroup*> order;       // the tree's order, top first
};

bool Equal(const Figures& a, const Figures& b)
{
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].raw() != b[i].raw())
            return false;
    return true;
}

// The depth of a group below the top, through its parents among the loaded groups; -2 where the chain
// leaves them or comes round.
int DepthOf(std::unordered_map<int, CPathGroup>& groups, CPathGroup& g, int top)
{
    if (g.depth != -1)
        return g.depth;
    g.depth = -2; // a cycle meets this
    if (g.record.id == top) {
        g.depth = 0;
    } else if (const auto parent = groups.find(g.record.parent); parent != groups.end()) {
        const int above = DepthOf(groups, parent->second, top);
        g.depth = above < 0 ? -2 : above + 1;
    }
    return g.depth;
}

// The member's factor into the group's unit (none for the same unit); false when there is none.
bool FactorOf(CUnitPairCache& koef, int unit, int groupUnit, std::optional<double>& factor)
{
    factor.reset();
    if (unit == groupUnit)
        return true;
    factor = koef.Factor(unit, groupUnit);
    return factor.has_value();
}

// Adds a member's three sums to a group's totals in the group's unit; fills the failure (without the
// group's name) and answers false when it cannot.
bool AddMember(CUnitPairCache& koef, Money totals[3], int groupUnit, int member, int unit, const Figures& figures,
               std::optional<Failure>& failure)
{
    std::optional<double> factor;
    if (unit == 0 || !FactorOf(koef, unit, groupUnit, factor)) {
        // The names are read once the rows are: they come from the database.
        failure = Failure{.kind = unit == 0 ? Failure::NoPriceUnit : Failure::NoConversion,
                          .productId = member,
                          .unit = unit,
                          .groupUnit = groupUnit};
        return false;
    }
    if (!AddConvertedSums(totals, {figures[0], figures[1], figures[2]}, factor)) {
        failure = Failure{.kind = Failure::Overflow};
        return false;
    }
    return true;
}

bool AddMember(CUnitPairCache& koef, CPathGroup& group, int member, int unit, const Figures& figures,
               std::optional<Failure>& failure)
{
    Money totals[3] = {group.acc.last, group.acc.curr, group.acc.next};
    if (!AddMember(koef, totals, group.record.measurementPrice, member, unit, figures, failure)) {
        failure->group = group.record.name;
        return false;
    }
    group.acc.last = totals[0];
    group.acc.curr = totals[1];
    group.acc.next = totals[2];
    return true;
}

// The names a failure shows, read once the rows are.
Failure Named(CRecalcRun& run, Failure failure)
{
    if (failure.kind == Failure::NoConversion) {
        const auto found = ConversionKoef(run.koef(), failure.unit, failure.groupUnit);
        failure.conversion = found ? QString() : found.failure().text();
    }
    if (failure.productId != 0) {
        const auto product = GetProduct(failure.productId, run.forecast());
        failure.product = product ? product->name : QString::number(failure.productId);
    }
    if (const CCalcStatus db = run.CheckDb(); !db)
        failure.status = db;
    return failure;
}

Figures FiguresOf(const CForecastRowFields& row)
{
    Figures f;
    for (std::size_t i = 0; i < f.size(); ++i)
        f[i] = row.*kYearFigures[i];
    return f;
}

Failure DbFailed()
{
    return Failure{.status = CCalcStatus::DbFailed()};
}

CCalcResult<CComputed, Failure> Compute(CRecalcRun& run, const CReceivedPaths& paths)
{
    CComputed out;
    if (!paths.loaded || !paths.sums)
        return out;
    out.records = paths.groups;
    for (const CProductRecord& p : out.records)
        out.groups.emplace(p.id, CPathGroup(p));
    for (auto& [id, g] : out.groups)
        DepthOf(out.groups, g, paths.top);
    std::erase_if(out.groups, [](const auto& g) { return g.second.depth < 0; });
    if (out.groups.empty())
        return out;

    // What the members that carry a row add to each group: everything the document gives below a group,
    // but the groups themselves, which follow from their own members. The first failure met counts.
    const CReceivedSums& sums = *paths.sums;
    const std::pair<const int, CParentSums>* failed = nullptr;
    for (const auto& parent : sums.byParent)
        if (parent.second.failure && out.groups.contains(parent.first)
            && (!failed || parent.second.order < failed->second.order))
            failed = &parent;
    if (failed) {
        Failure failure = *failed->second.failure;
        failure.group = out.groups.at(failed->first).record.name;
        return Named(run, failure);
    }
    for (const auto& [parent, added] : sums.byParent)
        if (const auto group = out.groups.find(parent); group != out.groups.end()) {
            group->second.acc.last = added.totals[0];
            group->second.acc.curr = added.totals[1];
            group->second.acc.next = added.totals[2];
        }
    std::optional<Failure> failure;
    for (const auto& [product, row] : sums.groupRows) {
        if (const auto self = out.groups.find(product); self != out.groups.end())
            self->second.staged = row.figures;
        else if (const auto group = out.groups.find(row.parent); group != out.groups.end()
                 && !AddMember(run.koef(), group->second, product, row.unit, row.figures, failure))
            return Named(run, *failure);
    }

    std::vector<CPathGroup*> deepest;
    for (auto& [id, g] : out.groups)
        deepest.push_back(&g);
    // Children in position order, so that the tree's order below is the breadth-first one.
    const auto byTree = [](const CPathGroup* a, const CPathGroup* b) {
        return std::tie(a->depth, a->record.position, a->record.id)
            < std::tie(b->depth, b->record.position, b->record.id);
    };
    std::sort(deepest.begin(), deepest.end(), byTree);
    for (auto it = deepest.rbegin(); it != deepest.rend(); ++it) {
        run.CheckCancel();
        CPathGroup& g = **it;
        CForecastRowFields row;
        const Figures before = g.staged.value_or(Figures{});
        for (std::size_t i = 0; i < before.size(); ++i)
            row.*kYearFigures[i] = before[i];
        if (!WriteGroupSums(g.acc, row))
            return Named(run, Failure{.kind = Failure::Overflow, .group = g.record.name});
        g.after = FiguresOf(row);
        // A group row missing from the document counts, and is made, where its members sum to something.
        g.rowAfter = g.staged.has_value() || !Equal(before, g.after);
        if (!g.rowAfter || g.depth == 0)
            continue;
        CPathGroup& parent = out.groups.at(g.record.parent);
        if (!AddMember(run.koef(), parent, g.record.id, g.record.measurementPrice, g.after, failure))
            return Named(run, *failure);
    }
    // Breadth first: by depth, then by the order of the parents, then by position.
    std::unordered_map<int, std::size_t> place;
    for (CPathGroup* g : deepest)
        out.order.push_back(g);
    std::stable_sort(out.order.begin(), out.order.end(),
                     [&](const CPathGroup* a, const CPathGroup* b) { return a->depth < b->depth; });
    for (std::size_t begin = 0; begin < out.order.size();) {
        std::size_t end = begin;
        while (end < out.order.size() && out.order[end]->depth == out.order[begin]->depth)
            ++end;
        const auto parentPlace = [&](const CPathGroup* g) {
            const auto it = place.find(g->record.parent);
            return it == place.end() ? std::size_t(0) : it->second;
        };
        std::sort(out.order.begin() + std::ptrdiff_t(begin), out.order.begin() + std::ptrdiff_t(end),
                  [&](const CPathGroup* a, const CPathGroup* b) {
                      return std::tuple(parentPlace(a), a->record.position, a->record.id)
                          < std::tuple(parentPlace(b), b->record.position, b->record.id);
                  });
        for (std::size_t i = begin; i < end; ++i)
            place[out.order[i]->record.id] = i;
        begin = end;
    }
    return out;
}

CReceiptRecalc Mended(const CComputed& computed)
{
    CReceiptRecalc result;
    for (const CPathGroup* g : computed.order)
        if (!Equal(g->staged.value_or(Figures{}), g->after)) {
            ++result.changed;
            if (result.names.size() < kReceiptRecalcNames)
                result.names << g->record.name;
        }
    return result;
}

} // namespace

CCalcResult<CReceivedPaths, CReceivedGroupsFailure> LoadReceivedPaths(CRecalcRun& run, const CForecastRowStage& stage,
                                                                      int receiverId,
                                                                      const std::vector<CSqlQuery*>& alongside)
{
    // The groups above the staged rows and above the sender's stored rows that the receipt drops: those
    // it replaces lead where their staged rows do.
    const int forecast = run.forecast();
    // A small stage's products go as values: the statement's text, and the server's plan of it, stay
    // from one receipt to the next.
    const bool asValues = stage.products().size() <= CStagedSurvey::kSmall;
    const QVariant products = asValues ? IdSetArgument(stage.products()) : QVariant();
    QVariantList args{forecast, receiverId};
    QString dropped =
        QStringLiteral("select d.product as id from tfctprognozdata d where d.prognoz = ? and d.receiver = ? and ");
    if (asValues) {
        dropped += QStringLiteral("d.product not in (select n.id from ")
            + Dialect().IdSetRows(QStringLiteral("n"), QStringLiteral("id")) + u')';
        args << products;
    } else {
        dropped += Dialect().NotInTable(QStringLiteral("d.product"), stage.table(), QStringLiteral("product"));
    }
    const QString ids =
        QStringLiteral(" union all select r.id from ") + Dialect().IdSetRows(QStringLiteral("r"), QStringLiteral("id"));
    // On a server all that the paths are read from goes in one wait where the survey of the stage
    // comes whole: the groups are found from the staged products themselves. Otherwise from the
    // parents the survey finds.
    CStagedSurvey survey(stage, forecast);
    const auto topQuery = RootProductQuery(forecast);
    const auto koefQuery = CUnitPairCache::Query();
    CServerBatch batch;
    batch.Add(*topQuery);
    batch.Add(*koefQuery);
    std::unique_ptr<CSqlQuery> aboveQuery;
    if (survey.AddTo(batch)) {
        aboveQuery = PricedGroupsAboveQuery(forecast, dropped + ids, QVariantList(args) << products);
        batch.Add(*aboveQuery);
    }
    for (CSqlQuery* q : alongside)
        batch.Add(*q);
    batch.Run();
    CReceivedPaths paths;
    const auto top = ReadFirstProduct(*topQuery);
    if (!run.CheckDb())
        return DbFailed();
    if (!top || !top->IsGroup())
        return paths;
    run.koef().Load(*koefQuery);
    if (!run.koef().Readable())
        return DbFailed();
    auto sums = std::make_shared<CReceivedSums>();
    qint64 order = 0;
    const bool read = survey.Read([&](const CStagedRow& r) {
        ++order;
        if (r.parent > 0)
            sums->reached.insert(r.parent);
        if (r.kind == CStagedRow::Unpriced)
            return;
        if (r.group) {
            sums->reached.insert(r.product);
            sums->groupRows[r.product] = {r.parent, r.unit, r.figures};
            return;
        }
        CParentSums& added = sums->byParent[r.parent];
        if (added.failure)
            return;
        if (r.overflow)
            added.failure = Failure{.kind = Failure::Overflow};
        else
            AddMember(run.koef(), added.totals, r.parentUnit, r.product, r.unit, r.figures, added.failure);
        added.order = order;
    });
    if (!read)
        return DbFailed();
    if (!aboveQuery)
        aboveQuery = PricedGroupsAboveQuery(forecast, dropped + ids,
                                            args << IdSetArgument({sums->reached.begin(), sums->reached.end()}));
    auto groups = ReadProducts(*aboveQuery);
    if (!groups)
        return DbFailed();
    paths.groups = std::move(*groups);
    paths.top = top->id;
    paths.loaded = true;
    paths.sums = std::move(sums);
    return paths;
}

CCalcResult<CReceiptRecalc, CReceivedGroupsFailure> CheckReceivedGroups(CRecalcRun& run, const CReceivedPaths& paths)
{
    const auto computed = Compute(run, paths);
    if (!computed)
        return computed.failure();
    return Mended(*computed);
}

CCalcResult<CReceiptRecalc, CReceivedGroupsFailure> RecalcReceivedRows(CRecalcRun& run, int receiverId,
                                                                       const CReceivedPaths& paths)
{
    const auto computed = Compute(run, paths);
    if (!computed)
        return computed.failure();
    CYearFiguresWriter writer(run.forecast());
    for (const CPathGroup* g : computed->order)
        if (!Equal(g->staged.value_or(Figures{}), g->after)
            && !writer.Write({receiverId, g->record.id, g->after}, g->staged.has_value()))
            return DbFailed();
    const auto written = writer.TakeQuery();
    const auto moves = SendWithGroupMoves(written.get(), run.forecast(), receiverId);
    if (!writer.Finish(written.get()))
        return DbFailed();
    const CGroupMoves moved = moves ? TakeReceiverGroupMoves(moves.get(), run.forecast(), receiverId)
                                    : MoveReceiverGroups(run.forecast(), receiverId);
    if (!moved.ok)
        return moved.refusal.isEmpty()
            ? DbFailed()
            : Failure{.kind = Failure::GroupsAbove, .status = CCalcStatus::Failed(moved.refusal)};
    return Mended(*computed);
}
