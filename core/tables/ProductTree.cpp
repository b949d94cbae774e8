#include "ProductTree.h"

#include "db/BulkStatement.h"
#include "tables/TreeCollect.h"

#include <unordered_map>

namespace {

auto ProductChildren(int forecastId)
{
    return [forecastId](int parentId) { return LoadProductChildren(parentId, forecastId); };
}

bool ProductIsGroup(const CProductRecord& p)
{
    return p.IsGroup();
}

struct CTreeNode {
    int id;
    bool group;
};
using CTreeNodes = std::vector<CTreeNode>;

// The forecast's priced products by parent, each parent's members in the order the loader of a level
// gives them, read in one statement: a report walks tens of thousands of groups, and a statement a
// group with every column of every member took most of its start. None when it cannot be read (the
// error is reported) or when a product lacks a value that the record's reader requires: the level
// loader then reads the tree and tells which.
std::optional<std::unordered_map<int, CTreeNodes>> PricedMembers(int forecastId, bool* incomplete)
{
    CRowStream q(QStringLiteral("select p1.id, p1.parent, p1.isgroup,"
                                " case when p1.parent is null or p1.position is null or p1.type is null"
                                " or p1.name is null or p1.offsetMin is null or p1.offsetMax is null"
                                " or p1.avRep is null or p1.avCur is null or p1.avProg is null or p1.priceIdx is null"
                                " or p1.id is null then 1 else 0 end"
                                " from tclsproduct p1 where p1.prognoz = ? and exists (select 1 from tfctprice pr"
                                " where pr.prognoz = p1.prognoz and pr.product = p1.id)"
                                " order by p1.parent, p1.position, p1.id"),
                 {forecastId});
    if (!q.start())
        return std::nullopt;
    std::unordered_map<int, CTreeNodes> members;
    while (q.next()) {
        if (q.intAt(3) != 0) {
            *incomplete = true;
            return std::nullopt;
        }
        members[q.intAt(1)].push_back({q.intAt(0), q.intAt(2) != 0});
    }
    if (!q.finish())
        return std::nullopt;
    return members;
}

} // namespace

bool CollectProductTree(int forecastId, CProductDepthMap& depthMap, std::vector<int>* idList, CProductList* recordList)
{
    if (!recordList) {
        bool incomplete = false;
        if (const auto members = PricedMembers(forecastId, &incomplete)) {
            const CTreeNodes none;
            const auto children = [&](int parentId) -> std::optional<CTreeNodes> {
                const auto it = members->find(parentId);
                return it == members->end() ? none : it->second;
            };
            std::optional<CTreeNode> top;
            if (const auto it = members->find(0); it != members->end() && !it->second.empty())
                top = it->second.front();
            return CollectTree(top, depthMap, idList, static_cast<CTreeNodes*>(nullptr), children,
                               [](const CTreeNode& n) { return n.group; });
        }
        if (!incomplete)
            return false;
    }
    return CollectTree(GetRootProduct(forecastId), depthMap, idList, recordList, ProductChildren(forecastId),
                       ProductIsGroup);
}

bool CollectProductSubtree(int forecastId, int parentId, CProductDepthMap& depthMap, int depth,
                           std::vector<int>* idList, CProductList* recordList)
{
    return CollectTreeLevel(parentId, depthMap, depth, idList, recordList, ProductChildren(forecastId), ProductIsGroup);
}
