#include "SendDataDlg.h"

#include "LogEdit.h"
#include "ProgressBar.h"
#include "Settings.h"

#include <transport/ITransport.h>

#include <QCloseEvent>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QVBoxLayout>
#include <QtMath>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr int kListId = 1090;
constexpr int kTabsId = 1039;
constexpr int kLogId = 1058;
constexpr int kSendId = 1037;
constexpr int kCloseId = 1;
constexpr int kDescriptionTab = 1;
// The transports' list and the text share the width the dialog gains two to three.
constexpr int kListStretch = 2;
constexpr int kTextStretch = 3;
constexpr int kTabSpaces = 4;

QString IdName(int id)
{
    return QStringLiteral("id%1").arg(id);
}

// The texts keep their CR LF; the edit shows plain line ends.
QString ForDisplay(QString text)
{
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

} // namespace

// The sends of one dialog on a thread of their own, one file after the other until all have been
// tried or the stop came. Each outcome is kept for the dialog, which is told of it.
class CSendRun {
public:
    CSendRun(ITransport* transport, std::vector<QString> paths, std::function<void()> told)
        : m_transport(transport)
        , m_paths(std::move(paths))
        , m_told(std::move(told))
        , m_stop(TransportEventCreate(false))
    {
        m_thread = std::thread([this] { Body(); });
    }
    ~CSendRun()
    {
        Finish();
        TransportEventClose(m_stop);
    }
    CSendRun(const CSendRun&) = delete;
    CSendRun& operator=(const CSendRun&) = delete;

    void Stop()
    {
        m_stopAsked = true;
        if (m_stop >= 0)
            TransportEventSet(m_stop);
    }
    // Stops the send and returns once the thread has left.
    void Finish()
    {
        Stop();
        if (m_thread.joinable())
            m_thread.join();
    }
    // The errors of the files tried since the last call, in their order (empty: sent); true once the
    // thread has tried all it will.
    bool Take(std::vector<QString>& outcomes)
    {
        const std::lock_guard lock(m_mutex);
        outcomes = std::exchange(m_outcomes, {});
        return m_ended;
    }

private:
    void Body()
    {
        for (const QString& path : m_paths) {
            if (m_stopAsked)
                break;
            QString error = SendFileThroughTransport(m_transport, path, m_stop);
            {
                const std::lock_guard lock(m_mutex);
                m_outcomes.push_back(std::move(error));
            }
            m_told();
        }
        {
            const std::lock_guard lock(m_mutex);
            m_ended = true;
        }
        m_told();
    }

    ITransport* m_transport;
    const std::vector<QString> m_paths;
    const std::function<void()> m_told;
    const int m_stop;
    std::atomic<bool> m_stopAsked{false};
    std::mutex m_mutex;
    std::vector<QString> m_outcomes;
    bool m_ended = false;
    std::thread m_thread;
};

QStringList SendFailureLines(const QString& name, const QString& error)
{
    QStringList lines;
    for (const QString& line : error.split(u'\n'))
        if (const QString text = line.trimmed(); !text.isEmpty())
            lines << text;
    if (lines.size() > 2)
        lines = QStringList{lines.front(), lines.back()};
    for (QString& line : lines)
        line.prepend(u'\t');
    lines.prepend(name + SendTexts::kFailed);
    return lines;
}

CSendDataDlg::CSendDataDlg(const CStringPairList& files, const CTransportList& transports, QWidget* parent,
                           std::unique_ptr<CSendFolder> dataFolder)
    : QDialog(parent)
    , m_files(files)
    , m_transports(transports)
    , m_dataFolder(std::move(dataFolder))
{
    setObjectName(IdName(IDD));
    setWindowTitle(SendTexts::kCaption);

    auto* group = new QGroupBox(QStringLiteral("Транспорт"), this);
    m_list = new QListWidget(group);
    m_list->setObjectName(IdName(kListId));
    m_list->setSortingEnabled(true);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(m_list);

    m_tabs = new QTabBar(this);
    m_tabs->setObjectName(IdName(kTabsId));
    m_log = new CLogEdit(this);
    m_log->setObjectName(IdName(kLogId));
    m_log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_log->setTabStopDistance(m_log->fontMetrics().horizontalAdvance(QString(kTabSpaces, u' ')));
    auto* right = new QVBoxLayout;
    right->setSpacing(0);
    right->addWidget(m_tabs);
    right->addWidget(m_log, 1);

    m_send = new QPushButton(QStringLiteral("Отправить"), this);
    m_send->setObjectName(IdName(kSendId));
    m_send->setAutoDefault(false);
    m_send->hide();
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("sendText"));
    m_stop = new QPushButton(kStopWaitCaption, this);
    m_stop->setObjectName(QStringLiteral("sendStop"));
    m_stop->setAutoDefault(false);
    m_stop->hide();
    m_close = new QPushButton(QStringLiteral("Закрыть"), this);
    m_close->setObjectName(IdName(kCloseId));
    m_close->setDefault(true);

    auto* top = new QHBoxLayout;
    top->addWidget(group, kListStretch);
    top->addLayout(right, kTextStretch);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_status, 1);
    buttons->addWidget(m_send);
    buttons->addWidget(m_stop);
    buttons->addWidget(m_close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(buttons);
    // 372 x 198 dialog units.
    resize(558, 322);

    connect(m_send, &QPushButton::clicked, this, [this] { OnSend(); });
    connect(m_stop, &QPushButton::clicked, this, [this] { RequestStop(); });
    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_tabs, &QTabBar::currentChanged, this, [this] { ShowTabText(); });
    OnInitDialog();
}

CSendDataDlg::~CSendDataDlg()
{
    // Shown without its own loop, it may go before the send has ended.
    m_closeAsked = false;
    EndRun();
}

void CSendDataDlg::OnInitDialog()
{
    m_success = 1;
    m_list->setEnabled(false);
    m_tabs->addTab(QStringLiteral("Результат"));
    m_tabs->addTab(QStringLiteral("Описание"));
    m_transportCode = Settings().Transport;
    QListWidgetItem* chosen = nullptr;
    for (std::size_t i = 0; i < m_transports.size(); ++i) {
        auto* item = new QListWidgetItem(m_transports[i].displayName, m_list);
        item->setData(Qt::UserRole, qulonglong(i));
        // Codes compare exactly; the last entry of the code wins.
        if (m_transports[i].code == m_transportCode)
            chosen = item;
    }
    if (chosen)
        m_list->setCurrentItem(chosen);
    m_close->setEnabled(false);
}

void CSendDataDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Sending starts once the dialog is on screen, and only once.
    if (!m_started) {
        m_started = true;
        QMetaObject::invokeMethod(m_send, &QPushButton::click, Qt::QueuedConnection);
    }
}

void CSendDataDlg::OnSend()
{
    if (m_done)
        return;
    QListWidgetItem* item = m_list->currentItem();
    if (!item) {
        // The chosen transport is not loaded: nothing is sent or deleted, and nothing went through.
        m_success = 0;
        m_failureLines << SendTexts::kNotLoaded.arg(m_transportCode);
        m_resultText = m_failureLines.back() + QStringLiteral("\r\n");
        Finish();
        return;
    }
    m_resultText.clear();
    m_descriptionText.clear();
    if (m_files.empty()) {
        m_resultText = SendTexts::kFileError;
        m_descriptionText = SendTexts::kNoFiles;
        m_success = 0;
        Finish();
        return;
    }
    if (m_transportCode == QStringLiteral("File")) {
        m_success = 1;
        m_resultText = SendTexts::kFileTransportDone;
        for (const CStringPair& file : m_files)
            m_resultText += file.name + QStringLiteral(": ") + file.path + QStringLiteral("\r\n");
        Finish();
        return;
    }
    SendThroughTransport(m_transports[item->data(Qt::UserRole).toULongLong()].transport);
}

void CSendDataDlg::SendThroughTransport(ITransport* transport)
{
    if (m_stopAsked) {
        OnProgress(); // nothing was tried: every file is told as stopped
        return;
    }
    std::vector<QString> paths;
    for (const CStringPair& file : m_files)
        paths.push_back(file.path);
    m_stop->show();
    ShowStatus();
    m_run = std::make_unique<CSendRun>(transport, std::move(paths), [this] {
        QMetaObject::invokeMethod(
            this, [this] { OnProgress(); }, Qt::QueuedConnection);
    });
}

void CSendDataDlg::OnProgress()
{
    if (m_done)
        return; // a notice that came after the end
    std::vector<QString> outcomes;
    const bool ended = !m_run || m_run->Take(outcomes);
    for (const QString& error : outcomes)
        ReportFile(error);
    if (!ended) {
        ShowStatus();
        return;
    }
    m_run.reset();
    // What the stop kept from being tried did not go.
    while (m_reported < m_files.size())
        ReportFile(SendTexts::kStopped);
    m_stop->hide();
    m_status->clear();
    Finish();
    if (m_closeAsked)
        done(QDialog::Rejected);
}

void CSendDataDlg::ReportFile(const QString& error)
{
    const CStringPair& file = m_files[m_reported++];
    if (!error.isEmpty()) {
        const QStringList lines = SendFailureLines(file.name, error);
        m_resultText += lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
        m_log->AppendLine(lines.join(QStringLiteral("\r\n")));
        m_failureLines += lines;
        m_descriptionText += file.name + QStringLiteral(": ") + error + QStringLiteral("\r\n");
        m_success = 0;
    } else {
        m_resultText += file.name + SendTexts::kSucceeded + QStringLiteral("\r\n");
        m_log->AppendLine(file.name + SendTexts::kSucceeded);
    }
    QFile::remove(file.path);
}

void CSendDataDlg::ShowStatus()
{
    if (m_stopAsked)
        m_status->setText(SendTexts::kStopping);
    else if (m_reported < m_files.size())
        m_status->setText(SendTexts::kSending.arg(m_files[m_reported].name));
}

void CSendDataDlg::RequestStop()
{
    if (m_done || m_stopAsked)
        return;
    m_stopAsked = true;
    if (m_run)
        m_run->Stop();
    m_stop->setEnabled(false);
    ShowStatus();
}

void CSendDataDlg::EndRun()
{
    if (!m_run)
        return;
    RequestStop();
    m_run->Finish();
    OnProgress();
}

int CSendDataDlg::exec()
{
    const int result = QDialog::exec();
    EndRun();
    return result;
}

void CSendDataDlg::Finish()
{
    m_done = true;
    ShowTabText();
    m_close->setEnabled(true);
}

void CSendDataDlg::ShowTabText()
{
    m_log->setPlainText(ForDisplay(m_tabs->currentIndex() == kDescriptionTab ? m_descriptionText : m_resultText));
    FitWidthToText();
}

void CSendDataDlg::FitWidthToText()
{
    const QFontMetrics metrics = m_log->fontMetrics();
    int widest = 0;
    for (const QString& line : m_log->toPlainText().split(u'\n'))
        widest = std::max(widest, metrics.horizontalAdvance(QString(line).replace(u'\t', QString(kTabSpaces, u' '))));
    const int chrome = m_log->width() - m_log->viewport()->width() + 2 * qCeil(m_log->document()->documentMargin()) + 2;
    const int missing = widest + chrome - m_log->width();
    if (missing <= 0)
        return;
    int target = width() + (missing * (kListStretch + kTextStretch) + kTextStretch - 1) / kTextStretch;
    QRect room(x(), y(), target, height());
    if (const QScreen* s = screen())
        room = s->availableGeometry();
    target = std::min(target, room.width());
    if (target <= width())
        return;
    // It grows to both sides and stays on the screen.
    const int left = std::clamp(x() - (target - width()) / 2, room.left(), room.left() + room.width() - target);
    move(left, y());
    resize(target, height());
}

void CSendDataDlg::done(int result)
{
    // Escape stops the send; the dialog stays to show what went through.
    if (!m_done) {
        RequestStop();
        return;
    }
    m_dataFolder.reset();
    QDialog::done(result);
}

void CSendDataDlg::closeEvent(QCloseEvent* event)
{
    // The close box stops the send and closes the dialog once the transport has let go.
    if (!m_done) {
        m_closeAsked = true;
        RequestStop();
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}
