#include "SchemaCheck.h"

#include "SqlScript.h"

#include <QRegularExpression>
#include <QSqlQuery>

namespace {

// What the schema script makes, as the catalog names it.
struct ExpectedObjects {
    QStringList functions; // schema.name
    QStringList policies;  // table.policy
    QStringList secured;   // tables with row security
    QStringList rights;    // role|schema.function(argument types)
};

QString WithoutComments(const QString& batch)
{
    QStringList lines;
    for (const QString& line : batch.split(u'\n'))
        if (!line.trimmed().startsWith(QLatin1String("--")))
            lines << line;
    return lines.join(u'\n').simplified();
}

QString Qualified(const QString& name)
{
    return name.contains(u'.') ? name : QStringLiteral("public.") + name;
}

// The signatures of a list ("f(int, int), g(text)"), cut at the commas outside the parentheses.
QStringList Signatures(const QString& list)
{
    QStringList found;
    int depth = 0;
    QString current;
    for (const QChar c : list) {
        depth += c == u'(' ? 1 : c == u')' ? -1 : 0;
        if (c == u',' && depth == 0) {
            found << Qualified(current.trimmed().toLower());
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.trimmed().isEmpty())
        found << Qualified(current.trimmed().toLower());
    return found;
}

const ExpectedObjects& Expected()
{
    static const ExpectedObjects expected = [] {
        using RE = QRegularExpression;
        static const RE function(QStringLiteral("^CREATE FUNCTION ((?:\\w+\\.)?\\w+)\\s*\\("),
                                 RE::CaseInsensitiveOption);
        static const RE policy(QStringLiteral("^CREATE POLICY (\\w+) ON (\\w+)"), RE::CaseInsensitiveOption);
        static const RE secured(QStringLiteral("^ALTER TABLE (\\w+) ENABLE ROW LEVEL SECURITY$"),
                                RE::CaseInsensitiveOption);
        static const RE grant(QStringLiteral("^GRANT EXECUTE ON FUNCTION (.+) TO ([\\w, ]+)$"),
                              RE::CaseInsensitiveOption);
        ExpectedObjects e;
        for (const QString& batch : SplitSqlBatches(SchemaScript(SqlDialect::PostgreSQL))) {
            const QString statement = WithoutComments(batch);
            if (const auto m = function.match(statement); m.hasMatch())
                e.functions << Qualified(m.captured(1).toLower());
            else if (const auto p = policy.match(statement); p.hasMatch())
                e.policies << p.captured(2).toLower() + u'.' + p.captured(1).toLower();
            else if (const auto s = secured.match(statement); s.hasMatch())
                e.secured << s.captured(1).toLower();
            else if (const auto g = grant.match(statement); g.hasMatch())
                for (const QString& role : g.captured(2).split(u',', Qt::SkipEmptyParts))
                    for (const QString& signature : Signatures(g.captured(1)))
                        e.rights << role.trimmed().toLower() + u'|' + signature;
        }
        return e;
    }();
    return expected;
}

QString Unqualified(const QString& name)
{
    return name.startsWith(QLatin1String("public.")) ? name.mid(7) : name;
}

} // namespace

bool MissingServerObjects(const QSqlDatabase& db, QStringList* missing, QSqlError* error)
{
    const ExpectedObjects& e = Expected();
    QSqlQuery q(db);
    // Names are bound as lines of a text; a function that is missing has no rights to look at.
    q.prepare(QStringLiteral(
        "select m.k, m.n from ("
        "select 1 k, x.n, x.i from unnest(string_to_array(?, chr(10))) with ordinality x (n, i) where not exists "
        "(select 1 from pg_proc p join pg_namespace s on s.oid = p.pronamespace where s.nspname || '.' || p.proname = "
        "x.n) "
        "union all select 2, x.n, x.i from unnest(string_to_array(?, chr(10))) with ordinality x (n, i) where not "
        "exists "
        "(select 1 from pg_policy o join pg_class c on c.oid = o.polrelid join pg_namespace s on s.oid = "
        "c.relnamespace "
        "and s.nspname = 'public' where c.relname || '.' || o.polname = x.n) "
        "union all select 3, x.n, x.i from unnest(string_to_array(?, chr(10))) with ordinality x (n, i) where not "
        "exists "
        "(select 1 from pg_class c join pg_namespace s on s.oid = c.relnamespace and s.nspname = 'public' "
        "where c.relname = x.n and c.relrowsecurity) "
        "union all select 4, x.n, x.i from unnest(string_to_array(?, chr(10))) with ordinality x (n, i) where case "
        "when to_regprocedure(split_part(x.n, '|', 2)) is null "
        "or not exists (select 1 from pg_roles r where r.rolname = split_part(x.n, '|', 1)) then true "
        "else not has_function_privilege(split_part(x.n, '|', 1), to_regprocedure(split_part(x.n, '|', 2)), "
        "'EXECUTE') end) m order by m.k, m.i"));
    for (const QStringList* names : {&e.functions, &e.policies, &e.secured, &e.rights})
        q.addBindValue(names->join(u'\n'));
    if (!q.exec()) {
        *error = q.lastError();
        return false;
    }
    missing->clear();
    while (q.next()) {
        const int kind = q.value(0).toInt();
        const QString name = q.value(1).toString();
        if (kind == 1)
            *missing << QStringLiteral("функции %1").arg(Unqualified(name));
        else if (kind == 2)
            *missing
                << QStringLiteral("правила доступа %1 таблицы %2").arg(name.section(u'.', 1), name.section(u'.', 0, 0));
        else if (kind == 3)
            *missing << QStringLiteral("защиты строк таблицы %1").arg(name);
        else
            *missing << QStringLiteral("права группы %1 на функцию %2")
                            .arg(name.section(u'|', 0, 0), Unqualified(name.section(u'|', 1)));
    }
    return true;
}

QString MissingObjectsText(const QStringList& missing)
{
    constexpr int kShown = 5;
    QString text = missing.mid(0, kShown).join(QStringLiteral(", "));
    if (missing.size() > kShown)
        text += QStringLiteral(" и еще %1").arg(missing.size() - kShown);
    return text;
}
