#include "DbTest.h"

#include "Settings.h"
#include "db/SqlQuery.h"

#include <QDir>
#include <QFile>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

std::atomic<int> g_dbCounter{0};

} // namespace

std::string DialectName(const ::testing::TestParamInfo<SqlDialect>& info)
{
    return info.param == SqlDialect::PostgreSQL ? "PostgreSQL" : "SQLite";
}

void DbTest::SetUp()
{
    TempHomeTest::SetUp();
    CSettings& s = Settings();
    s.EnableOpJournal = false;
    s.Transport = QStringLiteral("File");

    if (dialect() == SqlDialect::PostgreSQL && !PgAdminParams())
        GTEST_SKIP() << "PostgreSQL test cluster is not running (PGHOST is not set)";
    const auto made = NewDatabase();
    ASSERT_TRUE(made);
    m_params = *made;
    ASSERT_TRUE(GetDBConnection().ConnectWith(m_params));
    ASSERT_TRUE(messages.empty()) << messages.front().text.toStdString();
}

std::optional<DbConnectParams> DbTest::NewDatabase()
{
    DbConnectParams params;
    if (dialect() == SqlDialect::SQLite) {
        params.dialect = SqlDialect::SQLite;
        // The test's own database is LIR.db, a further one LIR2.db, LIR3.db...
        ++m_files;
        params.file = home() + (m_files == 1 ? QStringLiteral("LIR.db") : QStringLiteral("LIR%1.db").arg(m_files));
        if (!QFile::copy(QStringLiteral(LIR_BIN_DIR "/LIR.db.tmpl"), params.file)) {
            ADD_FAILURE() << "the template database is built with the project";
            return std::nullopt;
        }
        QFile::setPermissions(params.file, QFile::ReadOwner | QFile::WriteOwner);
        return params;
    }
    auto admin = PgAdminParams();
    if (!admin) {
        ADD_FAILURE() << "PostgreSQL test cluster is not running (PGHOST is not set)";
        return std::nullopt;
    }
    const QString name = QStringLiteral("lir_t%1_%2").arg(getpid()).arg(++g_dbCounter);
    if (const QString failure = CreateScratchPgDatabase(name); !failure.isEmpty()) {
        ADD_FAILURE() << failure.toStdString();
        return std::nullopt;
    }
    m_pgDatabases << name;
    params = *admin;
    params.dbName = name;
    return params;
}

void DbTest::TearDown()
{
    GetDBConnection().Close();
    for (const QString& name : m_pgDatabases)
        DropScratchPgDatabase(name);
    // Their grants went with the databases.
    for (const QString& login : m_logins)
        EXPECT_EQ(ExecPgAsAdmin(QStringLiteral("postgres"), QStringLiteral("drop role if exists ") + login), "");
    Settings().EnableOpJournal = false;
    TempHomeTest::TearDown();
}

void DbTest::Exec(const QString& sql, const QVariantList& args)
{
    CSqlQuery q(sql);
    q.bindAll(args);
    ASSERT_TRUE(q.exec()) << sql.toStdString() << ": " << q.lastError().text().toStdString();
}

QVariant DbTest::Scalar(const QString& sql, const QVariantList& args)
{
    CSqlQuery q(sql);
    q.bindAll(args);
    if (!q.exec()) {
        ADD_FAILURE() << sql.toStdString() << ": " << q.lastError().text().toStdString();
        return QVariant();
    }
    return q.next() ? q.value(0) : QVariant();
}

qlonglong DbTest::Count(const QString& table, const QString& where, const QVariantList& args)
{
    return Scalar(QStringLiteral("select count(*) from ") + table
                      + (where.isEmpty() ? QString() : QStringLiteral(" where ") + where),
                  args)
        .toLongLong();
}

void DbTest::ExecAsAdmin(const QString& sql)
{
    ASSERT_FALSE(m_pgDatabases.isEmpty());
    const QString failure = ExecPgAsAdmin(m_pgDatabases.front(), sql);
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
}

QString DbTest::AddLogin(const QString& group)
{
    const QString login = QStringLiteral("lir_l%1_%2").arg(getpid()).arg(m_logins.size() + 1);
    m_logins << login;
    ExecAsAdmin(QStringLiteral("create role %1 login password 'pw' in role %2").arg(login, group));
    ExecAsAdmin(QStringLiteral("grant connect on database %1 to %2").arg(m_pgDatabases.front(), login));
    return login;
}

bool DbTest::ConnectAs(const QString& login)
{
    DbConnectParams as = m_params;
    if (!login.isEmpty()) {
        // Over TCP, as a program on another computer logs in.
        as.host = qEnvironmentVariable("PGTEST_TCPHOST", QStringLiteral("127.0.0.1"));
        as.user = login;
        as.password = QStringLiteral("pw");
    }
    return GetDBConnection().ConnectWith(as);
}

void DbTest::SetJournal(bool on)
{
    Settings().EnableOpJournal = on;
}

QStringList DbTest::JournalTexts()
{
    QStringList out;
    CSqlQuery q(QStringLiteral("select Text from tFctOpJournal order by id"));
    if (q.exec())
        while (q.next())
            out << q.value(0).toString();
    return out;
}

QSqlDatabase DbTest::AddPeerConnection(const QString& name) const
{
    QSqlDatabase db = QSqlDatabase::addDatabase(isPg() ? "QPSQL" : "QSQLITE", name);
    if (isPg()) {
        db.setHostName(m_params.host);
        db.setPort(m_params.port);
        db.setUserName(m_params.user);
        db.setPassword(m_params.password);
        db.setDatabaseName(m_params.dbName);
    } else {
        db.setDatabaseName(m_params.file);
    }
    return db;
}

CSmallDisk::CSmallDisk(const QString& folder, const char* size)
    : m_folder(QFile::encodeName(folder))
{
    QDir().mkpath(folder);
    if (mount("lirdisk", m_folder.constData(), "tmpfs", 0, (QByteArray("size=") + size).constData()) != 0) {
        m_failure =
            QStringLiteral("no small file system can be mounted here: ") + QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    m_filler = ::open((m_folder + "/filler").constData(), O_RDWR | O_CREAT, 0600);
    sqlite3_temp_directory = sqlite3_mprintf("%s", m_folder.constData());
}

CSmallDisk::~CSmallDisk()
{
    if (!m_failure.isEmpty())
        return;
    GetDBConnection().Close();
    ::close(m_filler);
    sqlite3_free(std::exchange(sqlite3_temp_directory, nullptr));
    EXPECT_EQ(umount(m_folder.constData()), 0) << std::strerror(errno);
}

qint64 CSmallDisk::Free() const
{
    struct statvfs fs;
    EXPECT_EQ(statvfs(m_folder.constData(), &fs), 0);
    return qint64(fs.f_bavail) * qint64(fs.f_frsize);
}

void CSmallDisk::Leave(qint64 room)
{
    struct stat filler;
    ASSERT_EQ(fstat(m_filler, &filler), 0);
    const off_t size = std::max<off_t>(0, filler.st_size + Free() - room);
    ASSERT_EQ(ftruncate(m_filler, size), 0);
    if (size > 0) {
        ASSERT_EQ(posix_fallocate(m_filler, 0, size), 0);
    }
}
