#include "archiver/window/dialog_zip_status.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "archiver/archiver_form.h"

namespace {
// Room for a long file name in the status line before it is shortened.
constexpr int kStatusWidth = 360;
}  // namespace

CDialogZipStatus::CDialogZipStatus(ZipEntryList entries, const std::string& archive_path,
                                   const ZipWriteOptions& options, QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),  // no close box
      m_job(std::move(entries), archive_path,
            SaveJobCalls{
                [this] { CallAndWait(&CDialogZipStatus::OnBegin); },
                [this] { CallAndWait(&CDialogZipStatus::OnProgress); },
                [this] { CallAndWait(&CDialogZipStatus::OnSaving); },
                [this](const std::string& text) {
                    QMetaObject::invokeMethod(
                        this, [this, text] { ShowMessage(text); }, Qt::BlockingQueuedConnection);
                },
                [this] { CallAndWait(&CDialogZipStatus::OnEnd); },
            },
            options) {
    setObjectName("zipStatusDialog");
    setWindowTitle(QFileInfo(QString::fromStdString(archive_path)).fileName());
    m_status = new QLabel("Status", this);
    m_status->setObjectName("statusLabel");
    m_status->setFixedWidth(kStatusWidth);
    m_bar = new QProgressBar(this);
    m_bar->setObjectName("progressBar");
    m_bar->setTextVisible(false);
    m_bar->setRange(0, 1);
    m_bar->setValue(0);
    m_cancel = new QPushButton("Cancel", this);
    m_cancel->setObjectName("cancelButton");
    // Enter must not press Cancel: the dialog swallows Enter and Esc.
    m_cancel->setAutoDefault(false);
    m_cancel->setDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_job.RequestCancel(); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_status);
    layout->addWidget(m_bar);
    layout->addWidget(m_cancel, 0, Qt::AlignHCenter);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// The dialog closes only on the end call, so the worker has returned from its last call and
// ends at once: the join in SaveJob's destructor does not wait for the writer.
CDialogZipStatus::~CDialogZipStatus() = default;

void CDialogZipStatus::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (m_started) return;
    m_started = true;
    if (!m_job.Start()) {
        QMessageBox::warning(this, "Logbale", "Cannot save zip file!");
        m_ended = true;
        QMetaObject::invokeMethod(
            this, [this] { done(QDialog::Rejected); }, Qt::QueuedConnection);
    }
}

void CDialogZipStatus::reject() {
    // Esc and the window manager's close request: the writer decides when this dialog ends.
    if (m_ended) QDialog::reject();
}

void CDialogZipStatus::closeEvent(QCloseEvent* event) {
    if (!m_ended) event->ignore();
}

void CDialogZipStatus::CallAndWait(void (CDialogZipStatus::*slot)()) {
    QMetaObject::invokeMethod(this, slot, Qt::BlockingQueuedConnection);
}

void CDialogZipStatus::OnBegin() {
    const CZipProgress& p = m_job.Progress();
    const BarSpan span = GetBarSpan(p.position, p.range);
    m_bar->setRange(0, span.maximum);
    m_bar->setValue(span.value);
    ShowStatus(p.status_text);
}

void CDialogZipStatus::OnProgress() {
    const CZipProgress& p = m_job.Progress();
    m_bar->setValue(GetBarSpan(p.position, p.range).value);
    ShowStatus(p.status_text);
}

void CDialogZipStatus::OnSaving() { m_cancel->setEnabled(false); }

void CDialogZipStatus::OnEnd() {
    m_ended = true;
    accept();
}

void CDialogZipStatus::ShowMessage(const std::string& text) {
    QMessageBox::warning(this, "Logbale", QString::fromStdString(text));
}

void CDialogZipStatus::ShowStatus(const std::string& text) {
    m_status_text = QString::fromStdString(text);
    m_status->setText(
        m_status->fontMetrics().elidedText(m_status_text, Qt::ElideMiddle, m_status->width()));
    m_status->setToolTip(m_status_text);
    emit statusShown(m_status_text);
}
