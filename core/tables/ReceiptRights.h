// Whether the session's login may store what a received document carries, judged before the user is
// asked, as the server judges the store's writes: its groups' privileges on the tables (or columns)
// the store writes and on the owner's functions it calls, and the rights rows that the row policies
// and those functions look for. A file database has no logins and grants everything.
#pragma once

#include <QString>

#include <optional>

enum ReceiptRight : unsigned {
    RR_RECEIVER_DATA = 1,      // a receiver's forecast data, the rows of the receiver groups above it and
                               // its exchange journal
    RR_FORECAST_RECEIVERS = 2, // a forecast's receiver map
    RR_REFERENCE_DATA = 4,     // a forecast's reference data, replaced whole with its derived rows
    RR_FORECAST_COMMENTS = 8,  // the comments of a forecast's consolidated rows and the exchange journal of
                               // their sender
};

struct CReceiptRights {
    unsigned lacking = 0; // of the rights asked for
    QString login;        // the session's login (empty on a file database)
    QString forecastName; // of the forecast asked about, empty when it is not stored
};

// The rights of `needed` that the login lacks for the receiver (a document's sender) in the forecast;
// none after a reported database failure.
std::optional<CReceiptRights> JudgeReceiptRights(unsigned needed, int forecast, int receiver);
