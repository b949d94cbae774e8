#include "OldImportMap.h"

#include "db/RowStage.h"

namespace {

// The pairs of the kind go, for those that replace them.
bool DeleteOldImportMap(int entity, CDBConnection& connection)
{
    CSqlQuery remove(QStringLiteral("delete from tFctOldImportMap where entity = ?"), connection);
    return remove.bind(entity).execOrReport();
}

} // namespace

std::optional<CIdMap> LoadOldImportMap(int entity, CDBConnection& connection)
{
    CSqlQuery q(QStringLiteral("select oldID, newID from tFctOldImportMap where entity = ?"), connection);
    q.bind(entity);
    if (!q.execOrReport())
        return std::nullopt;
    CIdMap map;
    while (q.next())
        map[q.value(0).toInt()] = q.value(1).toInt();
    return map;
}

bool ReplaceOldImportMap(int entity, const CIdMap& map, CDBConnection& connection)
{
    CTransaction transaction(connection);
    if (!transaction.isActive() || !DeleteOldImportMap(entity, connection))
        return false;
    CSqlQuery insert(QStringLiteral("insert into tFctOldImportMap(entity, oldID, newID) values(?, ?, ?)"), connection);
    for (const auto& [oldId, newId] : map) {
        if (!insert.bind(entity).bind(oldId).bind(newId).execOrReport())
            return false;
    }
    return transaction.commit();
}

std::unique_ptr<CRowStage> StartOldImportMapStage()
{
    auto stage = std::make_unique<CRowStage>(
        QStringLiteral("oldids"),
        std::vector<BulkColumn>{{"entity", BulkType::Int}, {"oldid", BulkType::Int}, {"newid", BulkType::Int}},
        QStringLiteral("entity, oldid"));
    if (!stage->Start())
        return nullptr;
    return stage;
}

bool StageOldImportPair(CRowStage& stage, int entity, int oldId, int newId)
{
    return stage.add(entity).add(oldId).add(newId).endRow();
}

std::optional<CFirstIds> StagedOldIdRepeats(const CRowStage& stage, int entity)
{
    return StagedRepeats(stage, QStringLiteral("entity, oldid"), QStringLiteral("oldid"),
                         SqlFilter(QStringLiteral("entity = ?"), {entity}));
}

bool ReplaceOldImportMapStaged(int entity, const CRowStage& stage)
{
    CDBConnection& connection = GetDBConnection();
    CTransaction transaction(connection);
    if (!transaction.isActive() || !DeleteOldImportMap(entity, connection))
        return false;
    CSqlQuery insert(QStringLiteral("insert into tFctOldImportMap(entity, oldID, newID) select entity, oldid, newid "
                                    "from %1 where entity = ? order by oldid")
                         .arg(stage.table()),
                     connection);
    return insert.bind(entity).execOrReport() && transaction.commit();
}
