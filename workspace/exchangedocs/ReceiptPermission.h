// The refusal of a received document whose store the session's login may not write, said before the
// user is asked: it names the sender and each right the login lacks.
#pragma once

#include "tables/ReceiptRights.h"

#include <QString>

namespace ReceiptRightsTexts {
// The heads: %1 the sender, %2 the login, %3 the rights it lacks.
inline const QString kForecast = QStringLiteral("Прогноз от \"%1\" не загружен: у пользователя %2 нет %3.");
inline const QString kNsi = QStringLiteral("НСИ от \"%1\" не загружен: у пользователя %2 нет %3.");
inline const QString kComments =
    QStringLiteral("Комментарии к прогнозу от \"%1\" не загружены: у пользователя %2 нет %3.");
// %1 the receiver, %2 the forecast.
inline const QString kReceiverData =
    QStringLiteral("прав на данные получателя \"%1\" в прогнозе \"%2\" (их назначает администратор: \"Прогноз > "
                   "Администрирование...\")");
// %1 the forecast.
inline const QString kForecastData =
    QStringLiteral("прав на данные прогноза \"%1\" (их назначает администратор: \"Прогноз > Администрирование...\")");
inline const QString kForecastReceivers =
    QStringLiteral("права изменять получателей прогноза (оно есть у ролей «Администратор» и «Ведущий специалист»)");
inline const QString kReferenceData =
    QStringLiteral("права изменять НСИ (оно есть у ролей «Администратор» и «Ведущий специалист»)");
inline const QString kAnd = QStringLiteral(" и ");
} // namespace ReceiptRightsTexts

// The refusal in the words of `head` when the login lacks any of the `needed` rights for the sender in
// the forecast; empty when it lacks none, or when they could not be read (the failure was reported, and
// the store meets the rights itself).
QString ReceiptRightsRefusal(const QString& head, unsigned needed, int forecast, int sender, const QString& senderName);
