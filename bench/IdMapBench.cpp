// Reference data whose old-to-new id map takes 10 and 100 MB (pairs of products, with a forecast's and
// a receiver's pair every hundred), laid out as the writer lays it out, handed over as the transport
// host hands it into a fresh copy of the template database, every question answered yes. Each
// hand-over runs in a process of its own, for its time and its peak resident memory; the stored
// pairs are counted. Goals: the peak at 100 MB at most 200 MB, the time at 100 MB at most 12× the
// time at 10 MB.
#include "BenchSummary.h"
#include "ExchangeHandOver.h"
#include "ForecastImport.h"
#include "Session.h"
#include "Settings.h"
#include "TextUtils.h"
#include "TransportHost.h"
#include "db/DbConnection.h"
#include "db/SqlQuery.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kSizesMb[] = {10, 100};
constexpr double kPeakGoalMb = 200.0;
constexpr double kLinearGoal = 12.0;
constexpr int kRuns = 3;

[[noreturn]] void Die(const std::string& what)
{
    std::fprintf(stderr, "bench_id_map: %s\n", what.c_str());
    std::exit(2);
}

QString DocumentPath(const QString& dir, std::size_t mb)
{
    return dir + QStringLiteral("map-%1.xml").arg(mb);
}

// The reference data of forecast 7 from organisation 1 for 2 whose map takes `mb` MB; the number of
// its pairs.
long WriteNsi(const std::string& path, std::size_t mb)
{
    std::ofstream out(path, std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<forecast version=\"" << GetFileVersionString().toStdString()
        << "\" id=\"7\" from=\"1\" to=\"2\" mail=\"a@x.ru\">\n  <receivers>\n    <receiver>\n      "
           "<name>Управление</name>\n      <email>a@x.ru</email>\n      <importedId>1</importedId>\n      "
           "<isgroup>0</isgroup>\n    </receiver>\n    <receiver>\n      <name>Отдел</name>\n      "
           "<email>b@x.ru</email>\n      <importedId>2</importedId>\n      <isgroup>0</isgroup>\n    </receiver>\n"
           "  </receivers>\n  <prognozs>\n    <prognoz>\n      <id>7</id>\n      <name>Прогноз</name>\n      "
           "<year>2026</year>\n      <owner>-20</owner>\n      <ownerName>Минфин</ownerName>\n      "
           "<status>1</status>\n    </prognoz>\n  </prognozs>\n  <old2NewIDMap>\n";
    long pairs = 0;
    std::string chunk;
    for (std::size_t written = 0; written < mb << 20; written += chunk.size()) {
        chunk.clear();
        for (int i = 0; i < 1000; ++i, ++pairs) {
            const char* kind = pairs % 100 == 1 ? "prognoses" : pairs % 100 == 2 ? "receivers" : "products";
            chunk += std::string("    <") + kind + ">\n      <oldID>" + std::to_string(pairs + 100000)
                + "</oldID>\n      <newID>" + std::to_string(pairs + 5000000) + "</newID>\n    </" + kind + ">\n";
        }
        out << chunk;
    }
    out << "  </old2NewIDMap>\n</forecast>\n";
    if (!out)
        Die("cannot write " + path);
    return pairs;
}

// One hand-over in this process: prints its seconds and peak resident memory in MB; fails when it
// stored other than `pairs` pairs.
int HandOverAlone(const QString& dir, const QString& path, long pairs)
{
    qputenv("LIR_HOME", dir.toUtf8());
    Settings().EnableOpJournal = false;
    if (!ConnectFreshDatabase(QStringLiteral(LIR_BIN_DIR "/LIR.db.tmpl"), dir))
        Die("cannot open a copy of the template database");
    CSessionState session;
    InstallTransportHost(session, &ImportForecastFile);
    AnswerEveryQuestionYes();
    const auto start = std::chrono::steady_clock::now();
    const QStringList refusals = HandOver(session, true, path);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    CSqlQuery count(QStringLiteral("select count(*) from tFctOldImportMap"));
    const long stored = count.execOrReport() && count.next() ? count.value(0).toLongLong() : -1;
    GetDBConnection().Close();
    if (!refusals.isEmpty() || stored != pairs) {
        std::fprintf(stderr, "stored %ld pairs of %ld\n", stored, pairs);
        return 1;
    }
    std::printf("%.3f %.1f\n", seconds, PeakResidentMb());
    return 0;
}

struct CRun {
    double seconds = -1, peakMb = -1;
};

CRun HandOverInChild(const QString& dir, const QString& path, long pairs)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--alone"), dir, path, QString::number(pairs)});
    if (!child.waitForFinished(600000) || child.exitCode() != 0) {
        std::fprintf(stderr, "%s", child.readAllStandardError().constData());
        return {};
    }
    const QStringList figures = QString::fromLatin1(child.readAllStandardOutput()).trimmed().split(u' ');
    return figures.size() == 2 ? CRun{figures[0].toDouble(), figures[1].toDouble()} : CRun{};
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc == 5 && std::strcmp(argv[1], "--alone") == 0)
        return HandOverAlone(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), std::atol(argv[4]));
    const QString dir = QDir::tempPath() + QStringLiteral("/bench_id_map-%1/").arg(::getpid());
    QDir().mkpath(dir);
    if (!QFile::copy(QStringLiteral(LIR_BIN_DIR "/lir.xsd"), dir + QStringLiteral("lir.xsd")))
        Die("cannot copy the schema");
    double seconds[std::size(kSizesMb)] = {};
    double peaks[std::size(kSizesMb)] = {};
    for (std::size_t s = 0; s < std::size(kSizesMb); ++s) {
        const QString path = DocumentPath(dir, kSizesMb[s]);
        const long pairs = WriteNsi(path.toStdString(), kSizesMb[s]);
        std::vector<double> times;
        for (int run = 0; run < kRuns; ++run) {
            const CRun r = HandOverInChild(dir, path, pairs);
            if (r.seconds < 0)
                Die("the hand-over of " + std::to_string(kSizesMb[s]) + " MB failed");
            times.push_back(r.seconds);
            peaks[s] = std::max(peaks[s], r.peakMb);
        }
        std::sort(times.begin(), times.end());
        seconds[s] = times[times.size() / 2];
        const std::string what = std::to_string(kSizesMb[s]) + " MB map (" + std::to_string(pairs) + " pairs): ";
        PrintFigure((what + "time, median").c_str(), seconds[s], "s");
        PrintFigure((what + "peak resident memory").c_str(), peaks[s], "MB");
        QFile::remove(path);
    }
    std::printf("\nSummary\n");
    PrintGoal("100 MB map handed over: peak resident memory", peaks[1], "MB", kPeakGoalMb);
    PrintRatio("time at 100 MB to 10 MB", seconds[1] / seconds[0], kLinearGoal);
    QDir(dir).removeRecursively();
    return 0;
}
