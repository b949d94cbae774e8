// The derived rows of a received forecast. A receipt replaces the sender's rows by the document's, so
// that its group rows are judged and made from the staged rows alone: only the product groups on the
// paths from the products it writes or replaces up to the top, each from its members that carry a row
// (a member without one adds nothing, and neither its unit nor its price is looked at). The receiver
// groups above the sender then move by what changed of the sender's rows (MoveReceiverGroups).
#pragma once

#include "RecalcRun.h"

#include <QStringList>

#include <memory>

// Why the sender's group rows cannot be made: a member that carries figures has no price unit
// (NoPriceUnit) or no coefficient into its group's unit (NoConversion, `conversion` the pair's text),
// with `product` the member and `group` the group; a group's figure leaves the money range (Overflow,
// `group` the product group), or a receiver group's above the sender does (GroupsAbove, `status` the
// text naming the product and the receiver group); else `status` holds a database failure or another
// message.
struct CReceivedGroupsFailure {
    enum Kind { Other, NoPriceUnit, NoConversion, Overflow, GroupsAbove } kind = Other;
    QString product{};
    QString group{};
    QString conversion{};
    CCalcStatus status{};
    int productId = 0; // the member, and the units of the pair, until their names are read
    int unit = 0;
    int groupUnit = 0;
};

// What the recalculation changed of the sender's own group rows: the group rows that were not the
// sums of their members (missing ones among them where the members sum to something), and the names of
// the first of them in the tree's order.
inline constexpr qsizetype kReceiptRecalcNames = 5;
struct CReceiptRecalc {
    int changed = 0;
    QStringList names;
};

// The product groups a receipt reaches: those above the products it writes (the staged ones) or
// replaces (the sender's stored ones), and what the staged rows add to them, read before the store
// writes. Without `loaded` the forecast has no top group: nothing is recalculated.
struct CReceivedSums;
struct CReceivedPaths {
    CProductList groups;
    int top = 0;
    bool loaded = false;
    std::shared_ptr<const CReceivedSums> sums; // what the staged rows add to each group they reach
};
// `alongside`: statements made Batched that go to a server with those of the paths.
CCalcResult<CReceivedPaths, CReceivedGroupsFailure> LoadReceivedPaths(CRecalcRun& run, const CForecastRowStage& stage,
                                                                      int receiverId,
                                                                      const std::vector<CSqlQuery*>& alongside = {});

// The sender's group rows as the staged rows make them, judged without writing.
CCalcResult<CReceiptRecalc, CReceivedGroupsFailure> CheckReceivedGroups(CRecalcRun& run, const CReceivedPaths& paths);

// Inside the store's transaction, once the sender is in the forecast and the staged rows are its rows:
// writes the sender's group rows of the paths that change, with their journal lines, then moves the
// receiver groups above the sender by what changed of its rows since they were kept (KeepReceiverRows
// before the store wrote them).
CCalcResult<CReceiptRecalc, CReceivedGroupsFailure> RecalcReceivedRows(CRecalcRun& run, int receiverId,
                                                                       const CReceivedPaths& paths);
