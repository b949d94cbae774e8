#include "ExchangeOpen.h"

#include "AppMessage.h"
#include "ModalHook.h"

#include <QWidget>

#include <utility>

QString AskSchemaFile()
{
    return ModalHook().getOpenFileName(nullptr, ExchangeTexts::kSchemaCaption, QString(), ExchangeTexts::kSchemaFilter);
}

ImportOutcome DeclinedOrUndecided(int answer)
{
    // A program that ends closes its boxes, and a closed question may read as "Нет": then nobody
    // declined.
    return answer == IDNO && !XmlAbortRequested() ? ImportOutcome::Declined : ImportOutcome::Undecided;
}

namespace {

thread_local QString t_refusal;

} // namespace

ImportOutcome ShowRefusal(const QString& message, unsigned icon, QWidget* frame)
{
    if (XmlAbortRequested())
        return ImportOutcome::Undecided;
    t_refusal = message;
    AppMessageBox(message, MB_OK | icon, frame);
    return ImportOutcome::Refused;
}

QString TakeRefusalShown()
{
    return std::exchange(t_refusal, QString());
}
bool ShowMissingParties(const CImportParties& parties, QWidget* frame)
{
    if (!parties.missing.isEmpty())
        t_refusal = parties.missing.join(u' ');
    for (const QString& message : parties.missing)
        AppMessageBox(message, MB_OK | MB_ICONSTOP, frame);
    return parties.found();
}

ImportOutcome ShowStoreFailure(const CStoreResult& stored, QWidget* frame)
{
    if (XmlAbortRequested())
        return ImportOutcome::Undecided;
    if (stored.outcome == StoreOutcome::Refused)
        return ShowRefusal(stored.message, MB_ICONSTOP, frame);
    if (!stored.message.isEmpty())
        AppMessageBox(stored.message, MB_OK | MB_ICONSTOP, frame);
    return ImportOutcome::Later;
}
