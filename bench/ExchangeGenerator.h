// The two organisations of a forecast exchange, for the exchange's tests and benchmark: the lower one
// (B) holds the forecast with its products, its own receiver and the upper organisation, and the
// consolidated rows it sends; the upper one (A) holds the same forecast and products with B as a
// receiver below its own.
#pragma once

#include "ForecastGenerator.h"
#include "tables/TotalForecasts.h"

namespace ExchangeIds {
inline constexpr int kUpperInA = 1;       // A's own receiver, the top of A's forecast
inline constexpr int kLowerInA = 5;       // B as A's receiver
inline constexpr int kLowerInB = 10;      // B's own receiver (importedId kLowerInA)
inline constexpr int kUpperInB = 90000;   // A in B's database, category -1 (importedId kUpperInA)
inline constexpr int kSubReceivers = 3;   // B's own receivers below it
inline constexpr int kOtherInA = 6;       // another subordinate organisation of A's, below A's own receiver
inline constexpr int kMemberGroup = 20;   // A's receiver group below its own receiver, when B is made a member
inline constexpr int kFirstMember = 1001; // the group's other members follow
} // namespace ExchangeIds

struct CExchangeShape {
    int forecast = 7;
    int products = 5000; // groups included; at least 110
    std::uint64_t seed = 1;
};

// The consolidated rows of B: one per product of the generated forecast, the first with 1234.5678 in
// sumNext.
CTotalForecastList ExchangeTotals(const CExchangeShape& shape, const CGeneratedForecast& forecast);

// Each writes one organisation's database (B with its consolidated rows) on the main connection in one transaction;
// none with the failure's text.
std::optional<CGeneratedForecast> GenerateLowerOrganisation(const CExchangeShape& shape, QString* error = nullptr);
std::optional<CGeneratedForecast> GenerateUpperOrganisation(const CExchangeShape& shape, QString* error = nullptr);

// On A's connected database, in one transaction: another subordinate organisation (kOtherInA) below
// A's own receiver. False on an error.
bool AddOtherLower(int forecast);

// On A's connected database, in one transaction: B made a member of a receiver group (kMemberGroup)
// below A's own receiver, with `members` - 1 other members (from kFirstMember) of `rowsEach` rows each,
// spread over the leaf products, and the group's rows their members' sums (B's rows too, where it has
// any). False on an error.
bool PutLowerInMemberGroup(const CGeneratedForecast& upper, int members, int rowsEach);

// A plain prepared insert of the rows into tfcttotalprognoz, or as B's rows into tfctprognozdata
// (receiver given): the floor the exchange's own writes are measured against. False on an error.
bool InsertTotalRows(const CTotalForecastList& rows);
bool InsertDataRows(const CTotalForecastList& rows, int receiver);
