#include "ReceiptPermission.h"

#include <QStringList>

QString ReceiptRightsRefusal(const QString& head, unsigned needed, int forecast, int sender, const QString& senderName)
{
    using namespace ReceiptRightsTexts;
    const auto judged = JudgeReceiptRights(needed, forecast, sender);
    if (!judged || judged->lacking == 0)
        return QString();
    const QString forecastName = judged->forecastName.isEmpty() ? QString::number(forecast) : judged->forecastName;
    QStringList lacking;
    if (judged->lacking & RR_RECEIVER_DATA)
        lacking << kReceiverData.arg(senderName, forecastName);
    if (judged->lacking & RR_FORECAST_COMMENTS)
        lacking << kForecastData.arg(forecastName);
    if (judged->lacking & RR_FORECAST_RECEIVERS)
        lacking << kForecastReceivers;
    if (judged->lacking & RR_REFERENCE_DATA)
        lacking << kReferenceData;
    return head.arg(senderName, judged->login, lacking.join(kAnd));
}
