#pragma once

#include <QDialog>
#include <memory>
#include <string>

#include "archiver/save_job.h"

class QLabel;
class QProgressBar;
class QPushButton;

// The progress dialog of one Save: titled with the archive's file name, it runs the writer
// on a worker thread (SaveJob) from the moment it is shown, shows each entry's name and then
// "Saving <path>" in its status line and the writer's progress in its bar, and offers
// Cancel until the archive is complete. It closes only when the writer has returned: Esc
// and the window's close button do nothing. The writer's messages appear over it.
class CDialogZipStatus : public QDialog {
    Q_OBJECT
public:
    CDialogZipStatus(ZipEntryList entries, const std::string& archive_path,
                     const ZipWriteOptions& options, QWidget* parent = nullptr);
    ~CDialogZipStatus() override;

    // The writer's result, once the dialog has closed.
    ZipResult Result() const { return m_job.Result(); }
    // The whole status text; the label shows it shortened in the middle when it is long.
    const QString& StatusText() const { return m_status_text; }

public slots:
    void reject() override;

signals:
    // The status line changed to `text` (given whole); the bar and Cancel are updated already.
    void statusShown(const QString& text);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Runs `slot` on the window thread and waits until it has returned.
    void CallAndWait(void (CDialogZipStatus::*slot)());
    void OnBegin();
    void OnProgress();
    void OnSaving();
    void OnEnd();
    void ShowMessage(const std::string& text);
    void ShowStatus(const std::string& text);

    SaveJob m_job;
    bool m_started = false;
    bool m_ended = false;
    QString m_status_text;
    QLabel* m_status;
    QProgressBar* m_bar;
    QPushButton* m_cancel;
};
