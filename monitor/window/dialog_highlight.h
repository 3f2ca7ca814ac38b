#pragma once

#include <QDialog>

#include "monitor/window_logic/line_marker.h"

class QCheckBox;
class QTableWidget;

// The editor of the highlight rules: whether lines take their level's colour, and the rules
// in order (text or regular expression, match case, colour). OK checks every rule with the
// regular expression engine and refuses, with the engine's message, a rule that does not
// compile; the dialog then stays open on that rule.
class CDialogHighlight : public QDialog {
    Q_OBJECT
public:
    CDialogHighlight(const monitor::HighlightSettings& settings, QWidget* parent = nullptr);

    // The settings as edited; valid after the dialog was accepted.
    const monitor::HighlightSettings& Settings() const { return m_settings; }

    void accept() override;

private:
    void AddRow(const monitor::HighlightRule& rule);
    void SetRowColour(int row, quint32 colour);
    void MoveSelectedRow(int step);
    void PickColour(int row);
    monitor::HighlightSettings Collect() const;

    monitor::HighlightSettings m_settings;
    QCheckBox* m_levels = nullptr;
    QTableWidget* m_table = nullptr;
};
