// The send dialog: hands prepared send descriptions to the chosen transport one by one, once it
// is on screen, deletes each after its attempt, shows the result of each and the transport's
// error texts, and tells the caller whether everything went through. The transport works on a
// thread of its own: the dialog repaints and says which file goes, and "Прервать", Escape and its
// close box stop the send (the close box then closes it); what did not go through counts as failed.
#pragma once

#include "ExchangeFiles.h"
#include "TransportRegistry.h"
#include "TransportSend.h"

#include <QDialog>

#include <memory>

class CLogEdit;
class CSendRun;
class QLabel;
class QListWidget;
class QPushButton;
class QTabBar;

namespace SendTexts {
inline const QString kCaption = QStringLiteral("Отправка данных");
inline const QString kSucceeded = QStringLiteral(": успешно завершено.");
inline const QString kFailed = QStringLiteral(": ошибка отправки данных.");
inline const QString kFileError = QStringLiteral("Файловая ошибка.");
inline const QString kNoFiles = QStringLiteral("Не указаны файлы для отправки.");
inline const QString kFileTransportDone = QStringLiteral("Отправка успешно завершена.\r\n Имена файлов:\r\n");
// %1 the transport code of the settings.
inline const QString kNotLoaded = QStringLiteral("Модуль транспорта \"%1\" не загружен.");
// While the transport works: %1 the file's name.
inline const QString kSending = QStringLiteral("Отправка: %1...");
inline const QString kStopping = QStringLiteral("Отправка прерывается...");
// The error of a file the stop kept from being sent.
inline const QString kStopped = QStringLiteral("Отправка прервана.");
} // namespace SendTexts

// The lines that tell of a file that did not go: its name with the failure, then the first line of
// the transport's error text and, when it has more, its last one, where a mail's cause stands.
QStringList SendFailureLines(const QString& name, const QString& error);

class CSendDataDlg : public QDialog {
    Q_OBJECT
public:
    enum { IDD = 169 };

    // The transport is the entry of `transports` whose code is the Transport setting. The data
    // documents in `dataFolder` (when given) are removed when the dialog ends, whatever the outcome.
    CSendDataDlg(const CStringPairList& files, const CTransportList& transports, QWidget* parent = nullptr,
                 std::unique_ptr<CSendFolder> dataFolder = nullptr);
    ~CSendDataDlg() override;

    // 1 when every file went through, 0 after any failure or when nothing could be sent.
    int successFlag() const { return m_success; }
    const QString& resultText() const { return m_resultText; }
    const QString& descriptionText() const { return m_descriptionText; }
    // Sending is over and the dialog may be closed.
    bool isDone() const { return m_done; }
    // The SendFailureLines of every file that did not go, for the caller's log.
    const QStringList& failureLines() const { return m_failureLines; }

    void done(int result) override;
    // Returns once the send has ended, also when the event loop was ended from outside (the program
    // closes): the send is then stopped.
    int exec() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void OnInitDialog();
    void OnSend();
    void SendThroughTransport(ITransport* transport);
    // Shows the outcomes the transport's thread has reached; ends the send once that has left.
    void OnProgress();
    // The outcome of the next file: its lines, and its description goes.
    void ReportFile(const QString& error);
    void ShowStatus();
    void RequestStop();
    // Stops the send and waits for the transport's thread to leave.
    void EndRun();
    void ShowTabText();
    // Grows the dialog, up to the screen's width, until the edit holds its longest line whole.
    void FitWidthToText();
    void Finish();

    QListWidget* m_list = nullptr;
    CLogEdit* m_log = nullptr;
    QTabBar* m_tabs = nullptr;
    QPushButton* m_send = nullptr;
    QPushButton* m_stop = nullptr;
    QPushButton* m_close = nullptr;
    QLabel* m_status = nullptr;
    int m_success = 1;
    CStringPairList m_files;
    QString m_resultText;
    QString m_descriptionText;
    QStringList m_failureLines;
    CTransportList m_transports;
    QString m_transportCode;
    std::unique_ptr<CSendFolder> m_dataFolder;
    std::unique_ptr<CSendRun> m_run;
    std::size_t m_reported = 0; // files whose outcome is shown
    bool m_started = false;
    bool m_stopAsked = false;
    bool m_closeAsked = false;
    bool m_done = false;
};
