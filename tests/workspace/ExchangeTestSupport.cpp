#include "ExchangeTestSupport.h"

#include "db/DbConnection.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>

void CopySchemas(const QString& home)
{
    // The exchange's schemas; the report definitions' schema lies beside them.
    const QStringList schemas{QStringLiteral("comment.xsd"), QStringLiteral("forecast.xsd"),
                              QStringLiteral("forecastEnvelope.xsd"), QStringLiteral("infoEnvelope.xsd"),
                              QStringLiteral("lir.xsd")};
    for (const QString& name : schemas)
        ASSERT_TRUE(QFile::copy(QStringLiteral(LIR_BIN_DIR "/") + name, home + name))
            << "the build puts " << name.toStdString() << " into " LIR_BIN_DIR;
}

QString TestOutFolder(const QString& name)
{
    const QString folder = QStringLiteral(LIR_TEST_OUT_DIR "/") + name + u'/';
    QDir().mkpath(folder);
    return folder;
}

PeerRun Xmllint(const QString& schema, const QString& file)
{
    return RunPeer(QStringLiteral("xmllint"),
                   {QStringLiteral("--noout"), QStringLiteral("--nonet"), QStringLiteral("--schema"), schema, file});
}

QJsonObject PythonTree(const QString& file)
{
    const PeerRun run =
        RunPeer(QStringLiteral("/usr/bin/python3"), {QStringLiteral(LIR_TEST_SOURCE_DIR "/xml_tree.py"), file});
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    return QJsonDocument::fromJson(run.output.toUtf8()).object();
}

QStringList ChildTags(const QJsonObject& element)
{
    QStringList tags;
    for (const auto& child : element[QStringLiteral("children")].toArray())
        tags << child.toObject()[QStringLiteral("tag")].toString();
    return tags;
}

QString ChildText(const QJsonObject& element, const QString& tag)
{
    for (const auto& child : element[QStringLiteral("children")].toArray())
        if (child.toObject()[QStringLiteral("tag")].toString() == tag)
            return child.toObject()[QStringLiteral("text")].toString();
    return QStringLiteral("<missing>");
}

CTotalForecastList SampleTotals(const QString& base)
{
    CTotalForecastRecord first;
    first.id = 11;
    first.prognoz = 3;
    first.product = 40;
    first.sumLast = Money::fromXmlText(QStringLiteral("1234.5"));
    first.valueNorm = Money::fromXmlText(QStringLiteral("-0.0001"));
    first.sumOther = Money::fromXmlText(QStringLiteral("922337203685477.5807"));
    first.base = base;
    first.baseMethod = 2;
    first.comment = QStringLiteral("не пишется");
    CTotalForecastRecord second;
    second.id = 12;
    second.prognoz = 3;
    second.product = 41;
    second.sumNext = Money::fromXmlText(QStringLiteral("7"));
    return {first, second};
}

namespace {

QList<int> Ids(const QString& sql, const QVariantList& args)
{
    QSqlQuery q(GetDBConnection().GetConnection());
    // The server plans with what it knows of the rows just written: with the figures of the emptier
    // table they were written into, it loops over them for minutes.
    if (GetDBConnection().dialect() == SqlDialect::PostgreSQL) {
        EXPECT_TRUE(q.exec(QStringLiteral("analyze tclsproduct, tfctprognozdata")))
            << q.lastError().text().toStdString();
    }
    EXPECT_TRUE(q.prepare(sql)) << q.lastError().text().toStdString();
    for (const QVariant& a : args)
        q.addBindValue(a);
    EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
    QList<int> ids;
    while (q.next())
        ids << q.value(0).toInt();
    return ids;
}

const char kPriced[] = "exists (select 1 from tfctprice pr where pr.prognoz = %1.prognoz and pr.product = %1.id)";

} // namespace

QList<int> GroupRowsNotSummed(int forecast, int receiver)
{
    // Money is kept in ten-thousandths on SQLite, as numeric on the server.
    const double tenThousandth = GetDBConnection().dialect() == SqlDialect::PostgreSQL ? 0.0001 : 1.0;
    const QString years[3] = {QStringLiteral("Last"), QStringLiteral("Curr"), QStringLiteral("Next")};
    QStringList totals, wrong64, wrong96, wrong112;
    for (const QString& y : years) {
        totals << QStringLiteral("sum(coalesce(d.sum%1, 0) * f.factor) as t%1").arg(y);
        const QString sum = QStringLiteral("coalesce(r.sum%1, 0)").arg(y);
        const QString value = QStringLiteral("coalesce(r.value%1, 0)").arg(y);
        const QString tolerance = QStringLiteral("cast(? as numeric) * (t.k + 1)");
        wrong64 << QStringLiteral("abs(%1 - t.t%2) > %3").arg(sum, y, tolerance);
        wrong96 << QStringLiteral("abs(%1 - t.t%2 - %3) > %4").arg(sum, y, value, tolerance);
        wrong112 << QStringLiteral("abs(%1 - (%2 - t.t%3)) > %4").arg(value, sum, y, tolerance);
    }
    const QString sql =
        QStringLiteral(
            "with f as (select m.id as member, g.id as grp, case when m.measurementPrice = g.measurementPrice "
            "then 1.0 else coalesce((select c.koef from tclsmconvert c where c.base = m.measurementPrice and "
            "c.produce = g.measurementPrice), 1.0 / (select c.koef from tclsmconvert c where c.base = "
            "g.measurementPrice and c.produce = m.measurementPrice)) end as factor from tclsproduct m join "
            "tclsproduct g on g.prognoz = m.prognoz and g.id = m.parent where m.prognoz = ? and g.isgroup <> 0 and "
            "%1), "
            "t as (select f.grp, %2, count(*) as k from f left join tfctprognozdata d on d.prognoz = ? and "
            "d.receiver = ? and d.product = f.member group by f.grp) "
            "select g.id from tclsproduct g join t on t.grp = g.id left join tfctprognozdata r on r.prognoz = ? and "
            "r.receiver = ? and r.product = g.id where g.prognoz = ? and %3 and ((g.type = 64 and (%4)) or "
            "(g.type = 96 and (%5)) or (g.type in (112, 1) and (%6))) order by g.id")
            .arg(QString::fromLatin1(kPriced).arg(QStringLiteral("m")), totals.join(QStringLiteral(", ")),
                 QString::fromLatin1(kPriced).arg(QStringLiteral("g")), wrong64.join(QStringLiteral(" or ")),
                 wrong96.join(QStringLiteral(" or ")), wrong112.join(QStringLiteral(" or ")));
    QVariantList args{forecast, forecast, receiver, forecast, receiver, forecast};
    for (int i = 0; i < 9; ++i)
        args << tenThousandth;
    return Ids(sql, args);
}

QList<int> ReceiverGroupRowsNotSummed(int forecast, int group)
{
    QStringList sums, differ;
    for (const char* column : {"sumLast", "sumCurr", "sumNext", "valueLast", "valueCurr", "valueNext"}) {
        sums << QStringLiteral("sum(d.%1) as %1").arg(QLatin1String(column));
        differ << QStringLiteral("coalesce(gd.%1, 0) <> coalesce(s.%1, 0)").arg(QLatin1String(column));
    }
    return Ids(QStringLiteral("select p.id from tclsproduct p left join tfctprognozdata gd on gd.prognoz = ? and "
                              "gd.receiver = ? and gd.product = p.id left join (select d.product, %1 from "
                              "tfctprognozdata d join tclsreceiver r on r.id = d.receiver where d.prognoz = ? and "
                              "r.category = ? group by d.product) s on s.product = p.id where p.prognoz = ? and %2 and "
                              "(%3) order by p.id")
                   .arg(sums.join(QStringLiteral(", ")), QString::fromLatin1(kPriced).arg(QStringLiteral("p")),
                        differ.join(QStringLiteral(" or "))),
               {forecast, group, forecast, group, forecast});
}
