// The recalculation of group rows on a generated forecast of 1,003 receivers (the root, two receiver
// groups of 500 members each) by 1,000 products, on SQLite and, when the PostgreSQL test cluster runs,
// on it: the whole forecast against one aggregate pass over its rows (through the library's own
// interface), and one member edit with the recalculation after it, each edited member in a receiver
// group of 500, with its statements and written rows counted through SQLite's trace.
#include "BenchDatabases.h"
#include "BenchSummary.h"
#include "ForecastGenerator.h"
#include "PlainStatement.h"
#include "RecalcCommands.h"
#include "Settings.h"
#include "StatementCount.h"
#include "db/SqlQuery.h"
#include "tables/Products.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

CGeneratedForecast g_data;
CBenchDatabases g_db;
int g_edits = 0;
// The process's processor time of the edits over their wall time, by dialect.
std::map<int, double> g_editCpuShare;

[[noreturn]] void Die(const QString& what)
{
    std::fprintf(stderr, "bench_recalc: %s\n", qPrintable(what));
    g_db.Close();
    std::exit(1);
}

BenchDialect DialectOf(const benchmark::State& state)
{
    return BenchDialect(state.range(0));
}

// The benchmarks' forecast with its leaves in two receiver groups of 500 members each: an edit moves
// a group of 500.
CForecastShape Shape()
{
    CForecastShape shape = CForecastShape::Benchmark();
    shape.receiverGroups = 2;
    shape.leafReceivers = 1000;
    return shape;
}

bool Generate(BenchDialect dialect, QString* error)
{
    std::printf("Generating the forecast on %s...\n", DialectLabel(dialect));
    std::fflush(stdout);
    const auto generated = GenerateForecast(Shape(), error);
    if (!generated)
        return false;
    g_data = *generated;
    return RunPlain(QStringLiteral("analyze"));
}

// The server's rows that a change left behind are vacuumed and its pages written out now, not by the
// server itself during what is timed next.
void VacuumServerRows()
{
    if (!RunPlain(QStringLiteral("vacuum tfctprognozdata")) || !RunPlain(QStringLiteral("checkpoint")))
        Die(QStringLiteral("vacuum"));
}

void CheckOutcome(const RecalcOutcome& outcome)
{
    if (!outcome.errors.isEmpty())
        Die(outcome.errors.join(u'\n'));
    if (outcome.result != RECALC_DONE)
        Die(QStringLiteral("the recalculation ended with %1").arg(outcome.result));
}

// One aggregate pass over the forecast's rows: one select ... group by through the library's own
// interface.
void AggregatePass()
{
    CPlainStatement pass("select receiver, sum(sumNext) from tfctprognozdata where prognoz = $1 group by receiver");
    const long long n = pass.bind(g_data.forecast).run();
    if (n < 0)
        Die(QString::fromStdString(pass.error()));
    if (n != int(g_data.leafReceivers.size() + g_data.receiverGroups.size() + 1))
        Die(QStringLiteral("aggregate pass: %1 receivers").arg(n));
}

// Seconds of each whole-forecast run and of the aggregate pass just before it, by dialect and journal:
// on a shared machine whose speed moves by a third from one minute to the next, a pass measured
// apart meets another machine than the run it is compared with.
std::map<std::pair<int, int>, std::vector<double>> g_runSeconds;
std::map<std::pair<int, int>, std::vector<double>> g_passSeconds;

void BM_RecalcForecast(benchmark::State& state)
{
    if (!g_db.Use(state, DialectOf(state)))
        return;
    Settings().EnableOpJournal = state.range(1) != 0;
    const RecalcThreadParams params{nullptr, nullptr, g_data.forecast, g_data.root};
    std::vector<double>& runs = g_runSeconds[{int(state.range(0)), int(state.range(1))}];
    std::vector<double>& passes = g_passSeconds[{int(state.range(0)), int(state.range(1))}];
    for (auto _ : state) {
        // Every member changed, so that every group row is written again (a run over sums as they
        // are writes nothing).
        state.PauseTiming();
        CSqlQuery change(QStringLiteral("update tfctprognozdata set sumLast = sumLast + 1 where prognoz = ?"));
        change.bind(g_data.forecast);
        if (!change.exec())
            Die(change.lastError().text());
        // The change's pages are written back now, not by the run's first commit; on the server the
        // rows it left behind are vacuumed now, not by the server's own vacuum during the run.
        if (state.range(0) == kSQLite) {
            CSqlQuery checkpoint(QStringLiteral("pragma wal_checkpoint(truncate)"));
            if (!checkpoint.exec())
                Die(checkpoint.lastError().text());
        } else {
            VacuumServerRows();
        }
        QElapsedTimer timer;
        timer.start();
        AggregatePass();
        passes.push_back(double(timer.nsecsElapsed()) / 1e9);
        state.ResumeTiming();
        timer.start();
        CheckOutcome(RecalcForecastThread(params));
        runs.push_back(double(timer.nsecsElapsed()) / 1e9);
    }
    Settings().EnableOpJournal = false;
}

void BM_AggregatePass(benchmark::State& state)
{
    if (!g_db.Use(state, DialectOf(state)))
        return;
    for (auto _ : state)
        AggregatePass();
}

// The member's rows of the next `count` receivers edited, as the editor's grid holds them before the
// user types: read before the edits, not timed with them.
std::vector<CForecastDataRecord> RowsToEdit(std::size_t count)
{
    std::vector<CForecastDataRecord> rows;
    count = std::min(count, g_data.leafReceivers.size());
    for (std::size_t i = 0; i < count; ++i) {
        const int receiver = g_data.leafReceivers[(size_t(g_edits) + i) % g_data.leafReceivers.size()];
        rows.push_back(GetOrNewForecastData({g_data.forecast, receiver, g_data.deepLeaf}));
    }
    return rows;
}

// The editor's save of a member's cell and the recalculation after it.
void EditOnce(CForecastDataRecord& row)
{
    ++g_edits;
    row.sumNorm += Money::fromInt(1);
    row.sumNext += Money::fromInt(1);
    CheckOutcome(SaveEditedRow(row, g_data.deepGroup, true, nullptr));
}

void BM_MemberEdit(benchmark::State& state)
{
    if (!g_db.Use(state, DialectOf(state)))
        return;
    // The edits start on a settled database, not beside the server's own vacuum of the rows the
    // whole-forecast runs before them left behind (or, alone, of the freshly generated rows).
    if (state.range(0) == kPostgreSQL)
        VacuumServerRows();
    std::vector<CForecastDataRecord> rows = RowsToEdit(std::size_t(state.max_iterations));
    std::size_t next = 0;
    QElapsedTimer timer;
    timer.start();
    const double cpu = ProcessCpuSeconds();
    for (auto _ : state)
        EditOnce(rows[next++ % rows.size()]);
    g_editCpuShare[int(state.range(0))] = (ProcessCpuSeconds() - cpu) / (double(timer.nsecsElapsed()) / 1e9);
}

BENCHMARK(BM_RecalcForecast)
    ->ArgNames({"pg", "journal"})
    ->ArgsProduct({{kSQLite, kPostgreSQL}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5); // one run's ratio to its pass moves with the machine by half
BENCHMARK(BM_AggregatePass)
    ->ArgName("pg")
    ->Arg(kSQLite)
    ->Arg(kPostgreSQL)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_MemberEdit)->ArgName("pg")->Arg(kSQLite)->Arg(kPostgreSQL)->Unit(benchmark::kMillisecond)->Iterations(500);

void Summary(const CSummaryReporter& reporter, BenchDialect dialect)
{
    const char* label = DialectLabel(dialect);
    std::printf("\n%s (%lld data rows)\n", label, g_data.rows);
    if (!g_db.Has(dialect)) {
        PrintSkipped(label, qPrintable(g_db.Reason(dialect)));
        return;
    }
    const std::string pg = "/pg:" + std::to_string(int(dialect));
    const bool server = dialect == kPostgreSQL;
    const double off = reporter.Seconds("BM_RecalcForecast" + pg + "/journal:0/iterations:5");
    const double on = reporter.Seconds("BM_RecalcForecast" + pg + "/journal:1/iterations:5");
    const double pass = reporter.Seconds("BM_AggregatePass" + pg + "/iterations:5");
    if (server) {
        if (off >= 0)
            PrintGoal("whole-forecast recalculation, journal off", off, "s", 10.0);
        if (on >= 0)
            PrintGoal("whole-forecast recalculation, journal on", on, "s", 10.0);
    } else {
        if (off >= 0)
            PrintFigure("whole-forecast recalculation, journal off", off, "s");
        if (on >= 0)
            PrintFigure("whole-forecast recalculation, journal on", on, "s");
    }
    if (pass > 0)
        PrintFigure("one aggregate pass (sum of sumNext per receiver)", pass, "s");
    const int d = int(dialect);
    if (const double ratio = MedianRatio(g_runSeconds[{d, 0}], g_passSeconds[{d, 0}]); ratio >= 0)
        PrintRatio("ratio recalculation (journal off) / pass before it, median", ratio, server ? 0 : 8.0);
    if (const double ratio = MedianRatio(g_runSeconds[{d, 1}], g_passSeconds[{d, 1}]); ratio >= 0)
        PrintRatio("ratio recalculation (journal on) / pass before it, median", ratio, server ? 0 : 12.0);
    if (const double edit = reporter.Seconds("BM_MemberEdit" + pg + "/iterations:500"); edit >= 0)
        PrintGoal("member edit in a group of 500, with the recalculation", edit * 1000.0, "ms", server ? 5.0 : 10.0);
    if (const auto share = g_editCpuShare.find(d); share != g_editCpuShare.end())
        PrintRatio("client CPU / wall time of the edits", share->second, server ? 0.5 : 0.0);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    benchmark::Initialize(&argc, argv);

    QString error;
    if (!g_db.Open(QStringLiteral(LIR_BIN_DIR "/LIR.db.tmpl"), &Generate, &error))
        Die(error);
    std::printf("%lld data rows; the edited member lies below %d group levels, in a receiver group of %d members\n",
                g_data.rows, int(LoadProductPath(g_data.forecast, g_data.deepLeaf).size()) - 1,
                Shape().leafReceivers / Shape().receiverGroups);

    CSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    Summary(reporter, kSQLite);
    Summary(reporter, kPostgreSQL);

    // One more edit on SQLite, counted.
    if (!g_db.Use(kSQLite))
        Die(QStringLiteral("no SQLite database"));
    long long statements = 0;
    long long written = 0;
    {
        std::vector<CForecastDataRecord> rows = RowsToEdit(1);
        CStatementCount count;
        if (!count.valid())
            Die(QStringLiteral("no SQLite handle"));
        const long long changesBefore = sqlite3_total_changes64(count.handle());
        EditOnce(rows.front());
        written = sqlite3_total_changes64(count.handle()) - changesBefore;
        statements = count.statements();
    }
    std::printf("\n");
    PrintGoal("SQL statements of one edit (SQLite)", double(statements), "", 30);
    PrintFigure("rows written by one edit (SQLite)", double(written), "");
    PrintGoal("peak memory (ru_maxrss)", PeakMemoryMb(), "MB", 200);
    g_db.Close();
    return 0;
}
