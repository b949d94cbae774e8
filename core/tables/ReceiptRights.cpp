#include "ReceiptRights.h"

#include "tables/TableCommon.h"

#include <QStringList>

#include <initializer_list>

namespace {

// The login holds the privilege on each of the table's columns.
QString OnColumns(const char* table, const char* privilege, std::initializer_list<const char*> columns)
{
    QStringList all;
    for (const char* column : columns)
        all << QStringLiteral("has_column_privilege('public.%1', '%2', '%3')")
                   .arg(QLatin1String(table), QLatin1String(column), QLatin1String(privilege));
    return all.join(QStringLiteral(" and "));
}

// The login holds each of the privileges on the whole table.
QString OnTable(const char* table, std::initializer_list<const char*> privileges)
{
    QStringList all;
    for (const char* privilege : privileges)
        all << QStringLiteral("has_table_privilege('public.%1', '%2')")
                   .arg(QLatin1String(table), QLatin1String(privilege));
    return all.join(QStringLiteral(" and "));
}

QString MayCall(const char* signature)
{
    return QStringLiteral("coalesce(has_function_privilege(to_regprocedure('public.%1')::oid, 'EXECUTE'), false)")
        .arg(QLatin1String(signature));
}

// me.every: the row policies and the owner's functions let the login write every row (administrators,
// experts, the database's owner; superusers are members of every group); me.granted: a member of
// lir_users, whose rights rows decide.
const QString kLogin = QStringLiteral(
    "with me as (select pg_has_role(r.oid, 'lir_admins', 'MEMBER') or pg_has_role(r.oid, 'lir_experts', 'MEMBER') "
    "or r.oid = (select d.datdba from pg_database d where d.datname = current_database()) as every, "
    "pg_has_role(r.oid, 'lir_users', 'MEMBER') as granted from pg_roles r where r.rolname = session_user) ");

// A rights row of the login names the receiver (bound second) in the forecast (bound first).
const QString kRightsRow =
    QStringLiteral("exists (select 1 from tFctUserRights u where u.UserSID = convert_to(session_user, 'UTF8') "
                   "and u.ForecastID = ? and u.ReceiverID = ?)");

// The exchange journal's row of the receiver, a forecast and a receiver bound.
QString JournalRow()
{
    return OnColumns("tfctimportstatus", "INSERT", {"prognoz", "receiver", "send", "received", "comment", "event"})
        + QStringLiteral(" and (me.every or (me.granted and f_LoginHasReceiver(?, ?)))");
}

// As the store of a received forecast writes the sender's rows; binds forecast and receiver twice.
QString ReceiverData()
{
    return OnColumns("tfctprognozdata", "INSERT",
                     {"prognoz", "product", "receiver", "sumlast", "sumcurr", "sumnext", "valuelast", "valuecurr",
                      "valuenext", "comment", "base", "basemethod"})
        + QStringLiteral(" and ")
        + OnColumns("tfctprognozdata", "UPDATE",
                    {"sumlast", "sumcurr", "sumnext", "valuelast", "valuecurr", "valuenext", "comment"})
        + QStringLiteral(" and ") + MayCall("lir_lock_derived_rows(int, int, int)") + QStringLiteral(" and ")
        + MayCall("lir_keep_receiver_rows(int, int, int[], boolean)") + QStringLiteral(" and ")
        + MayCall("lir_recalc_receiver_groups(int, int)") + QStringLiteral(" and (me.every or (me.granted and ")
        + kRightsRow + QStringLiteral(")) and ") + JournalRow();
}

QString ForecastReceivers()
{
    return OnColumns("tclsreceivermap", "INSERT", {"prognoz", "receiver", "subreceivercount"}) + QStringLiteral(" and ")
        + OnColumns("tclsreceivermap", "UPDATE", {"subreceivercount"});
}

// What a load of reference data replaces, and its lock of the whole forecast's derived rows.
QString ReferenceData()
{
    QStringList all;
    for (const char* table : {"tfctprognoz", "tclsproduct", "tfctprice", "tfctdocumentation", "tfctoldimportmap",
                              "tclsreceiver", "tclsreceivermap"})
        all << OnTable(table, {"INSERT", "UPDATE", "DELETE"});
    for (const char* table : {"tfctprognozdata", "tfcttotalprognoz"})
        all << OnTable(table, {"DELETE"});
    for (const char* table : {"tclsmeasurement", "tclsmconvert"})
        all << QStringLiteral("has_any_column_privilege('public.%1', 'INSERT') and "
                              "has_any_column_privilege('public.%1', 'UPDATE')")
                   .arg(QLatin1String(table));
    all << OnTable("tfctimportstatus", {"INSERT"}) << MayCall("lir_lock_derived_rows(int, int, int)")
        << QStringLiteral("me.every");
    return all.join(QStringLiteral(" and "));
}

// The comments on the consolidated rows and the sender's journal row; binds the forecast, then forecast
// and receiver.
QString ForecastComments()
{
    return OnColumns("tfcttotalprognoz", "INSERT",
                     {"prognoz", "product", "comment", "sumlast", "sumcurr", "sumnext", "valuelast", "valuecurr",
                      "valuenext"})
        + QStringLiteral(" and ") + OnColumns("tfcttotalprognoz", "UPDATE", {"comment"}) + QStringLiteral(" and ")
        + MayCall("lir_lock_derived_rows(int, int, int)")
        + QStringLiteral(" and (me.every or (me.granted and f_LoginHasForecast(?))) and ") + JournalRow();
}

} // namespace

std::optional<CReceiptRights> JudgeReceiptRights(unsigned needed, int forecast, int receiver)
{
    if (!Dialect().HasLogins())
        return CReceiptRights{};
    const struct {
        ReceiptRight right;
        QString (*condition)();
        QVariantList args;
    } rights[] = {{RR_RECEIVER_DATA, &ReceiverData, {forecast, receiver, forecast, receiver}},
                  {RR_FORECAST_RECEIVERS, &ForecastReceivers, {}},
                  {RR_REFERENCE_DATA, &ReferenceData, {}},
                  {RR_FORECAST_COMMENTS, &ForecastComments, {forecast, forecast, receiver}}};
    QString columns;
    QVariantList args{forecast};
    for (const auto& r : rights) {
        if (!(needed & r.right))
            continue;
        columns += QStringLiteral(", coalesce(") + r.condition() + QStringLiteral(", false)");
        args += r.args;
    }
    CSqlQuery q(kLogin
                + QStringLiteral("select session_user::text, (select f.name from tfctprognoz f where f.id = ?)%1 "
                                 "from me")
                      .arg(columns));
    q.bindAll(args);
    if (!q.execOrReport() || !q.next())
        return std::nullopt;
    CReceiptRights judged;
    judged.login = q.value(0).toString();
    judged.forecastName = q.value(1).toString();
    int column = 2;
    for (const auto& r : rights)
        if ((needed & r.right) && !q.value(column++).toBool())
            judged.lacking |= r.right;
    return judged;
}
