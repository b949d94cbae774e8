// Opening a received document on the user-interface thread: the schema is asked for through the
// modal hook while it is missing, and a refusal is shown with the stop icon; so are the parties of
// an import that the database does not know.
#pragma once

#include "ExchangeDocuments.h"
#include "ExchangeReader.h"
#include "ImportParties.h"

class QWidget;

// The open-file dialog "Файл проверки XML" for *.xsd files; empty when cancelled.
QString AskSchemaFile();

// What became of a received file, for the transport host: whether the mail that brought it may go.
enum class ImportOutcome {
    Taken,        // stored: the program is done with it
    Refused,      // refused with its message shown, for a cause that will not pass by itself: done with it too
    Declined,     // the user answered "Нет"
    Undecided,    // the question went unanswered (the program is ending), or no schema was chosen
    Later,        // not taken for a cause that may pass (a lock, a full disk): offered again, but not at every poll
    NotPermitted, // the login may not store it: it stays for a copy of the program whose login may
};

// While it lives, the imports of the calling thread serve the file of an item the transport host
// received: what they cannot take stays with the transport, and their messages say where it waits.
class CReceivedItemScope {
public:
    explicit CReceivedItemScope(const QString& path);
    ~CReceivedItemScope();
    CReceivedItemScope(const CReceivedItemScope&) = delete;
    CReceivedItemScope& operator=(const CReceivedItemScope&) = delete;

private:
    QString m_outer;
};

// What an answer other than "Да" to an import's question makes of the file (nothing decided while the
// program ends: its boxes are closed for it).
ImportOutcome DeclinedOrUndecided(int answer);
// Shows a refusal of the file; nothing while the program is ending (the read was cut short for it). A
// cause that passes by itself (PassingFailureCause) puts the file off instead, as ShowPutOff does.
ImportOutcome ShowRefusal(const QString& message, unsigned icon, QWidget* frame);
// Shows, as information, that the file was not taken for a cause that passes by itself; a received one
// is put off, and the message says where it waits and when it comes back.
ImportOutcome ShowPutOff(const QString& message, QWidget* frame);
// Shows the refusal of a file the login may not store; a received one stays for a copy of the program
// whose login may, and the message says so.
ImportOutcome ShowNotPermitted(const QString& refusal, QWidget* frame);
// The message of the last refusal shown on the calling thread, taken out (for the journal of a
// received item).
QString TakeRefusalShown();

// Shows why a store did not store (a failure without its message was reported): a refusal leaves the
// program done with the file, a write the login has no right to leaves it for another copy of the
// program, any other failure may pass.
ImportOutcome ShowStoreFailure(const CStoreResult& stored, QWidget* frame);

// Shows the message of each party not found with the stop icon; whether both were found.
bool ShowMissingParties(const CImportParties& parties, QWidget* frame);
