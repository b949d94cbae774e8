#include "ForecastImport.h"

#include "AppMessage.h"
#include "ExchangeDocuments.h"
#include "ExchangeOpen.h"
#include "ExchangeTexts.h"
#include "ForecastFile.h"
#include "ModalHook.h"
#include "ReceiptPermission.h"
#include "Settings.h"
#include "StatusText.h"
#include "UiThread.h"
#include "WaitCursor.h"
#include "WorkspaceRefresh.h"

#include <QCoreApplication>
#include <QWidget>

using namespace ForecastImportTexts;

ImportOutcome ImportForecastFile(CSessionState& session, QWidget* frame, const QString& path)
{
    // Message boxes and the main window's refresh belong to the user-interface thread.
    Q_ASSERT(IsUiThread() || !QCoreApplication::instance());
    static_cast<void>(session);
    const QString schema = FindSchemaFile(ExchangeSchemas::kForecast, &AskSchemaFile);
    if (schema.isEmpty())
        return ImportOutcome::Undecided;
    CWaitCursor wait;
    CStatusText status(ImportStatusTexts::kForecast);
    status.Step(ImportStatusTexts::kReading);
    CForecastFile file = ReadForecastFile(path, schema);
    if (file.status == CForecastFile::NoData)
        return ShowRefusal(file.message, MB_ICONEXCLAMATION, frame);
    if (!file.ok())
        return ShowRefusal(file.message, MB_ICONSTOP, frame);

    const CImportParties parties =
        FindImportParties(file.from, file.to, file.forecast, PartyKey::Id, kSenderMissing, kRecipientMissing);
    if (!ShowMissingParties(parties, frame))
        return ImportOutcome::Refused;
    const QString& senderName = parties.sender->name;
    // What the database cannot take is said before anything is asked.
    status.Step(ImportStatusTexts::kChecking);
    if (const QString refusal =
            ReceiptRightsRefusal(ReceiptRightsTexts::kForecast, RR_RECEIVER_DATA | RR_FORECAST_RECEIVERS, file.forecast,
                                 file.from, senderName);
        !refusal.isEmpty())
        return ShowNotPermitted(refusal, frame);
    if (const CStoreResult judged = JudgeBeforeQuestion([&] { return CheckForecastFile(file); }); !judged.ok())
        return ShowStoreFailure(judged, frame);

    // Asked again, with the warning, when another copy of the program stored the sender's rows between
    // the question and the write.
    for (;;) {
        QString question = kQuestion.arg(senderName, parties.recipient->name);
        unsigned icon = MB_ICONQUESTION;
        // A failed read counts as stored rows: the warning is shown rather than left out.
        const bool warned = HasForecastDataForReceiver(file.from, file.forecast, OnDbError::Silent);
        if (warned) {
            question += kReplaceWarning.arg(senderName);
            icon = MB_ICONEXCLAMATION;
        }
        if (const int answer = AppMessageBox(question, MB_YESNO | icon, frame); answer != IDYES)
            return DeclinedOrUndecided(answer);
        status.Step(ImportStatusTexts::kStoring);
        bool askAgain = false;
        const CAskedCheck asked{
            [&] { return warned || !HasForecastDataForReceiver(file.from, file.forecast, OnDbError::Report); },
            &askAgain};
        const CStoreResult stored = StoreForecastFile(file, asked);
        if (stored.ok())
            break;
        if (!askAgain)
            return ShowStoreFailure(stored, frame);
    }
    file.stage.reset();
    status.Step(ImportStatusTexts::kRefreshing);
    if (IWorkspaceRefresh* refresh = WorkspaceRefresh()) {
        refresh->FillForecastCombo();
        refresh->ReloadForecastReceiver();
    }
    status.End();
    QString loaded = kLoaded.arg(path);
    if (const CReceiptRecalc& r = file.recalculated; r.changed > 0)
        loaded += kRecalculated.arg(r.changed).arg(FirstOfList(r.names, r.changed, QStringLiteral("; ")));
    AppMessageBox(loaded, MB_OK | MB_ICONINFORMATION, frame);
    return ImportOutcome::Taken;
}

void OnReceiveForecast(CSessionState& session, QWidget* frame)
{
    const QStringList paths = ModalHook().getOpenFileNames(frame, QString(), Settings().ImportDir, kFilter);
    for (const QString& path : paths) {
        ImportForecastFile(session, frame, path);
        if (IWorkspaceRefresh* refresh = WorkspaceRefresh())
            refresh->NotifyEventJournal(1);
    }
}
