#pragma once

#include <QWidget>
#include <array>
#include <ctime>
#include <functional>

#include "archiver/archiver_form.h"
#include "archiver/archiver_setting.h"
#include "archiver/zip_writer.h"
#include "utility/colour_scheme.h"

class CDialogCheckBox;
class CDialogZipStatus;
class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;

// The archiver's form: the "Type" group with "All" and one box per channel in two columns
// of up to ten, the "Date" group with the first and last day, the "Save path" group with the
// save folder and its browse button, and "Save". What the form decides lives in
// archiver_form.h and log_selection.h; this class lays out and wires.
class CLogbaleView : public QWidget {
    Q_OBJECT
public:
    // Builds the form over `settings` (loaded already): every channel in use ticked, both days
    // today. The view sets the save folder of `settings` when the user picks one.
    explicit CLogbaleView(ArchiverSettings& settings, QWidget* parent = nullptr);

    // The clock that names the archive; tests may replace it.
    void SetClock(std::function<std::time_t()> clock) { m_clock = std::move(clock); }
    // Options of the ZIP writer for Save; tests and benchmarks may change them.
    void SetWriteOptions(const ZipWriteOptions& options) { m_write_options = options; }

    // The Save command: collects the chosen files, says "There is no file!" when there are
    // none, otherwise writes the archive with the progress dialog. Save is disabled meanwhile.
    void Save();
    // Lets the user pick the save folder; OK stores it in logbale.ini, Cancel changes nothing.
    void BrowseSaveFolder();
    // Paints the form and its read-only save folder on the page colours of `scheme`
    // (UtilsLib::PageColours), their texts in the application palette's colours where those
    // read there, else in the scheme's. The form starts in the scheme of the palette.
    void SetColourScheme(UtilsLib::ColourScheme scheme);

signals:
    // The Save command opens its progress dialog; it is about to run.
    void progressDialogOpened(CDialogZipStatus* dialog);

private:
    void SetAll(bool ticked);

    ArchiverSettings& m_settings;
    ChannelTicks m_ticks;
    std::function<std::time_t()> m_clock;
    ZipWriteOptions m_write_options;
    QCheckBox* m_all;
    std::array<CDialogCheckBox*, kArchiverChannels> m_boxes{};
    QDateEdit* m_first_day;
    QDateEdit* m_last_day;
    QLineEdit* m_save_path;
    QPushButton* m_browse;
    QPushButton* m_save;
    QLabel* m_version;
};
