// Old-to-new id pairs per kind of object (tFctOldImportMap): which id an object had in the data it
// came from and which it has here.
#pragma once

#include "tables/TableCommon.h"

#include <map>
#include <memory>
#include <optional>

// Old id to new id, by ascending old id.
using CIdMap = std::map<int, int>;

// The pairs of one kind; none after a reported database error.
std::optional<CIdMap> LoadOldImportMap(int entity, CDBConnection& connection = GetDBConnection());
// Replaces the pairs of one kind, all or nothing (a savepoint inside a caller's transaction).
[[nodiscard]] bool ReplaceOldImportMap(int entity, const CIdMap& map, CDBConnection& connection = GetDBConnection());

// Received pairs that wait in the database until they are stored (db/RowStage.h), so that a map of
// any size costs no memory; none when no stage can be made.
std::unique_ptr<CRowStage> StartOldImportMapStage();
[[nodiscard]] bool StageOldImportPair(CRowStage& stage, int entity, int oldId, int newId);
// The old ids of the kind that the stage holds more than once, ascending; none after a reported error.
std::optional<CFirstIds> StagedOldIdRepeats(const CRowStage& stage, int entity);
// ReplaceOldImportMap with the staged pairs of the kind, by one statement, on the thread's connection
// that holds the stage.
[[nodiscard]] bool ReplaceOldImportMapStaged(int entity, const CRowStage& stage);
