#include "ExchangeOpen.h"

#include "AppMessage.h"
#include "ExchangeTexts.h"
#include "ModalHook.h"

#include <QFileInfo>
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
// The file of the received item being served on this thread; empty when none is.
thread_local QString t_receivedItem;

} // namespace

CReceivedItemScope::CReceivedItemScope(const QString& path)
    : m_outer(std::exchange(t_receivedItem, path))
{
}

CReceivedItemScope::~CReceivedItemScope()
{
    t_receivedItem = m_outer;
}

ImportOutcome ShowRefusal(const QString& message, unsigned icon, QWidget* frame)
{
    if (XmlAbortRequested())
        return ImportOutcome::Undecided;
    if (!PassingFailureCause(message).isEmpty())
        return ShowPutOff(message, frame);
    t_refusal = message;
    AppMessageBox(message, MB_OK | icon, frame);
    return ImportOutcome::Refused;
}

ImportOutcome ShowPutOff(const QString& message, QWidget* frame)
{
    if (XmlAbortRequested())
        return ImportOutcome::Undecided;
    const QString cause = PassingFailureCause(message);
    AppMessageBox(t_receivedItem.isEmpty() || cause.isEmpty()
                      ? message
                      : ExchangeTexts::kPutOff.arg(cause, QFileInfo(t_receivedItem).fileName()),
                  MB_OK | MB_ICONINFORMATION, frame);
    return ImportOutcome::Later;
}

ImportOutcome ShowNotPermitted(const QString& refusal, QWidget* frame)
{
    if (XmlAbortRequested())
        return ImportOutcome::Undecided;
    t_refusal = refusal;
    AppMessageBox(t_receivedItem.isEmpty() ? refusal : ExchangeTexts::kLeftForOthers.arg(refusal),
                  MB_OK | MB_ICONINFORMATION, frame);
    return ImportOutcome::NotPermitted;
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
    if (stored.outcome == StoreOutcome::NotPermitted)
        return ShowNotPermitted(stored.message, frame);
    if (!PassingFailureCause(stored.message).isEmpty())
        return ShowPutOff(stored.message, frame);
    if (!stored.message.isEmpty())
        AppMessageBox(stored.message, MB_OK | MB_ICONSTOP, frame);
    return ImportOutcome::Later;
}
