#pragma once

#include <QDialog>
#include <array>
#include <string>
#include <vector>

#include "monitor/window_logic/channels_form.h"
#include "settings/setting.h"

class QLabel;
class QLineEdit;
class QScrollArea;
class QSpinBox;

// Edit > Channels: the number of channels in use and, for each, its caption, folder, prefix
// and days to keep. It starts from what the settings file holds (GetFileSetting()). The rules
// of monitor::CheckChannels are shown beside the fields they concern while the user types. OK
// saves nothing while a rule is broken, asks before channels share a folder, saves through
// SaveChannels (a failed write is told, with the file and the reason, and the dialog stays
// open), then offers to restart the monitor, since the channels are read once at start.
class DialogChannels : public QDialog {
    Q_OBJECT
public:
    // OK saves to `ini_path` (GetIniPath() in the monitor).
    explicit DialogChannels(std::string ini_path, QWidget* parent = nullptr);

    // True after OK when the user chose "Restart now".
    bool RestartChosen() const { return m_restart; }

    void accept() override;

private:
    struct Row {
        QWidget* box = nullptr;
        QLineEdit* caption = nullptr;
        QLineEdit* folder = nullptr;
        QLineEdit* prefix = nullptr;
        QSpinBox* days = nullptr;
        std::array<QLabel*, 4> problems{};  // beside caption, folder, prefix, days
    };

    Row MakeRow(int channel, QWidget* parent);
    // The channels as typed; channels beyond the count as the file holds them.
    ChannelSet Typed() const;
    // Checks the typed channels and shows each problem beside its field.
    std::vector<monitor::ChannelProblem> Check();
    // Shows the rows of the channels in use.
    void ShowRows();
    QWidget* FieldOf(const monitor::ChannelProblem& problem) const;
    // Brings the field of the first problem of `weight` into view and gives it the focus.
    void FocusFirst(const std::vector<monitor::ChannelProblem>& problems,
                    monitor::ProblemWeight weight);
    // Offers the restart; true for "Restart now".
    bool OfferRestart();

    std::string m_ini_path;
    ChannelSet m_file;  // the channels as the settings file holds them
    std::string m_log_root;
    size_t m_name_max;
    QSpinBox* m_count;
    QScrollArea* m_scroll;
    QLabel* m_summary;
    std::array<Row, kChannelCount> m_rows;
    bool m_restart = false;
};
