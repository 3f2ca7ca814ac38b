/*
 * Edits the highlight settings in a table with one row per rule and hands them back only once the
 * marker accepts all of them. The table cells are the working state: AddRow writes a rule into a
 * row, SetRowColour keeps its colour as item data, and Collect reads the rows back. accept() tries
 * the collected settings on a temporary LineMarker before it replaces m_settings, so a cancelled
 * dialog still holds what the constructor was given. Row order is rule order, which is why rows
 * can be moved.
 */
#include "monitor/window/dialog_highlight.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <array>

#include "monitor/window/form_widgets.h"
#include "monitor/window/qt_text.h"
#include "monitor/window/regex_engine.h"
#include "monitor/window_logic/highlight_rules_file.h"

namespace {

// kColumns is the number of columns and must stay last: it sizes the table and ends the loops over
// columns. The header captions in the constructor follow the same order.
enum Column { kTextColumn, kRegexColumn, kCaseColumn, kColourColumn, kColumns };

// Colours offered to new rules in turn; each reads on the page's light background.
constexpr std::array<quint32, 5> kNewRuleColours = {0x268bd2, 0xd33682, 0x859900, 0x6c71c4,
                                                    0x2aa198};

// The flags leave out Qt::ItemIsEditable, so the cell offers its check box but no text editor. The
// caller passes the new item to setItem, which takes ownership.
QTableWidgetItem* CheckItem(bool checked) {
    auto* item = new QTableWidgetItem;
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    return item;
}

}  // namespace

CDialogHighlight::CDialogHighlight(const monitor::HighlightSettings& settings, QWidget* parent)
    : QDialog(parent), m_settings(settings) {
    setObjectName("highlightDialog");
    setWindowTitle("Highlight Rules");

    m_levels = new QCheckBox("Colour error and warning lines by their level word", this);
    m_levels->setObjectName("levelColoursCheck");
    m_levels->setChecked(settings.levels);

    auto* hint = new QLabel("The first rule that matches a line gives its colour.", this);
    hint->setObjectName("rulesHintLabel");

    m_table = new QTableWidget(0, kColumns, this);
    m_table->setObjectName("rulesTable");
    m_table->setHorizontalHeaderLabels({"Text", "Regular Expression", "Match Case", "Colour"});
    // One cell at a time, so that a rule's colour stays visible while its row is edited.
    m_table->setSelectionBehavior(QAbstractItemView::SelectItems);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->verticalHeader()->setVisible(false);
    m_table->horizontalHeader()->setSectionResizeMode(kTextColumn, QHeaderView::Stretch);
    // Starts at the second column because kTextColumn is the first: the other columns shrink to
    // their contents and the text gets the remaining width.
    for (int column = kRegexColumn; column < kColumns; ++column) {
        m_table->horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    m_table->setMinimumSize(560, 220);
    for (const auto& rule : settings.rules) AddRow(rule);
    // Colour cells are not editable, so a double-click there is free to open the picker.
    connect(m_table, &QTableWidget::cellDoubleClicked, this, [this](int row, int column) {
        if (column == kColourColumn) PickColour(row);
    });

    auto* add = MakeButton(this, "addRuleButton", "Add");
    auto* remove = MakeButton(this, "removeRuleButton", "Remove");
    auto* up = MakeButton(this, "moveRuleUpButton", "Move Up");
    auto* down = MakeButton(this, "moveRuleDownButton", "Move Down");
    auto* colour = MakeButton(this, "ruleColourButton", "Colour...");
    connect(add, &QPushButton::clicked, this, [this] {
        // The row count before the insertion picks the colour: with 2 rules it is index 2, with 5
        // rules 5 % 5 = 0 and the colours start again.
        const auto index = static_cast<size_t>(m_table->rowCount()) % kNewRuleColours.size();
        AddRow({{"", false, false}, kNewRuleColours[index]});
        // AddRow appends, so the new rule is the last row; its text cell opens for typing at once.
        const int row = m_table->rowCount() - 1;
        m_table->setCurrentCell(row, kTextColumn);
        m_table->editItem(m_table->item(row, kTextColumn));
    });
    connect(remove, &QPushButton::clicked, this, [this] {
        const int row = m_table->currentRow();
        if (row >= 0) m_table->removeRow(row);
    });
    connect(up, &QPushButton::clicked, this, [this] { MoveSelectedRow(-1); });
    connect(down, &QPushButton::clicked, this, [this] { MoveSelectedRow(1); });
    connect(colour, &QPushButton::clicked, this, [this] {
        if (m_table->currentRow() >= 0) PickColour(m_table->currentRow());
    });
    // Move Up and Move Down only where the current rule can move; Remove and Colour only with
    // a rule.
    const auto update_buttons = [this, remove, up, down, colour] {
        // currentRow() is -1 without a current cell, which disables all four buttons. With 3 rows,
        // row 0 can only move down, and row 2 can only move up because 2 + 1 < 3 fails.
        const int row = m_table->currentRow();
        remove->setEnabled(row >= 0);
        colour->setEnabled(row >= 0);
        up->setEnabled(row > 0);
        down->setEnabled(row >= 0 && row + 1 < m_table->rowCount());
    };
    connect(m_table, &QTableWidget::currentCellChanged, this, update_buttons);
    // A row added or removed elsewhere can change what the current rule may do without changing
    // the current cell: the last rule can move down once another follows it.
    connect(m_table->model(), &QAbstractItemModel::rowsInserted, this, update_buttons);
    connect(m_table->model(), &QAbstractItemModel::rowsRemoved, this, update_buttons);
    // The rows were filled before these connections existed, so the first state has to be set by
    // hand.
    update_buttons();
    auto* buttons_column = new QVBoxLayout;
    for (QPushButton* button : {add, remove, up, down, colour}) buttons_column->addWidget(button);
    buttons_column->addStretch(1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName("highlightButtons");
    buttons->button(QDialogButtonBox::Ok)->setObjectName("okButton");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("cancelButton");
    connect(buttons, &QDialogButtonBox::accepted, this, &CDialogHighlight::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CDialogHighlight::reject);

    auto* middle = new QHBoxLayout;
    middle->addWidget(m_table, 1);
    middle->addLayout(buttons_column);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_levels);
    layout->addWidget(hint);
    layout->addLayout(middle, 1);
    layout->addWidget(buttons);
}

// Gives every column of the new row an item. Collect, PickColour and MoveSelectedRow rely on that,
// since they use the items without a null test.
void CDialogHighlight::AddRow(const monitor::HighlightRule& rule) {
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    m_table->setItem(row, kTextColumn, new QTableWidgetItem(ToQt(rule.pattern.text)));
    m_table->setItem(row, kRegexColumn, CheckItem(rule.pattern.regex));
    m_table->setItem(row, kCaseColumn, CheckItem(rule.pattern.match_case));
    auto* colour = new QTableWidgetItem;
    // Not editable: typed text would change the name shown but not the value under Qt::UserRole,
    // which is the one that counts.
    colour->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    m_table->setItem(row, kColourColumn, colour);
    SetRowColour(row, rule.colour);
}

// The number under Qt::UserRole is what PickColour and Collect read; text and background only
// display it. For 0x268bd2 the lightness is (210 + 38) / 2 / 255, about 0.49, so the name is
// written in white.
void CDialogHighlight::SetRowColour(int row, quint32 colour) {
    QTableWidgetItem* item = m_table->item(row, kColourColumn);
    const QColor shown = QColor::fromRgb(colour);
    item->setData(Qt::UserRole, colour);
    item->setText(ToQt(monitor::FormatColour(colour)));
    item->setBackground(shown);
    // The colour's name stays readable on the colour itself.
    item->setForeground(shown.lightnessF() > 0.55 ? Qt::black : Qt::white);
}

void CDialogHighlight::PickColour(int row) {
    const QColor current =
        QColor::fromRgb(m_table->item(row, kColourColumn)->data(Qt::UserRole).toUInt());
    const QColor picked = QColorDialog::getColor(current, this, "Rule Colour");
    // A cancelled picker returns an invalid colour and the rule keeps its own. rgb() carries the
    // alpha in the top byte, so the mask turns 0xff268bd2 into 0x268bd2, the form the rules use.
    if (picked.isValid()) SetRowColour(row, picked.rgb() & 0xffffff);
}

void CDialogHighlight::MoveSelectedRow(int step) {
    const int row = m_table->currentRow();
    const int target = row + step;
    // Also covers no current row: with row -1 and step 1 the target would be 0, a valid row, so
    // the row needs its own test.
    if (row < 0 || target < 0 || target >= m_table->rowCount()) return;
    for (int column = 0; column < kColumns; ++column) {
        // Both items are taken out before either is put back, because setItem deletes an item that
        // still sits in the cell.
        QTableWidgetItem* a = m_table->takeItem(row, column);
        QTableWidgetItem* b = m_table->takeItem(target, column);
        m_table->setItem(row, column, b);
        m_table->setItem(target, column, a);
    }
    // The current cell follows the rule, so repeated clicks keep moving the same one, and the
    // change of cell updates the buttons.
    m_table->setCurrentCell(target, m_table->currentColumn());
}

// Reads the rows from top to bottom, one rule for each, without judging them; rows with empty text
// are included. accept() depends on rule index and row number being equal.
monitor::HighlightSettings CDialogHighlight::Collect() const {
    monitor::HighlightSettings settings;
    settings.levels = m_levels->isChecked();
    for (int row = 0; row < m_table->rowCount(); ++row) {
        monitor::HighlightRule rule;
        rule.pattern.text = m_table->item(row, kTextColumn)->text().toStdString();
        rule.pattern.regex = m_table->item(row, kRegexColumn)->checkState() == Qt::Checked;
        rule.pattern.match_case = m_table->item(row, kCaseColumn)->checkState() == Qt::Checked;
        rule.colour = m_table->item(row, kColourColumn)->data(Qt::UserRole).toUInt();
        settings.rules.push_back(std::move(rule));
    }
    return settings;
}

void CDialogHighlight::accept() {
    const monitor::HighlightSettings settings = Collect();
    monitor::LineMarker check;
    // The marker exists only for this check. A refusal names the rule by its index from 0, which
    // is also its row; the message counts from 1, so index 0 reads "Rule 1".
    if (const auto refusal = check.Set(settings, monitor::QtRegexCompiler())) {
        const int row = static_cast<int>(refusal->rule);
        m_table->setCurrentCell(row, kTextColumn);
        QMessageBox box(
            QMessageBox::Warning, "Highlight Rules",
            QString("Rule %1 cannot be used.\n%2").arg(row + 1).arg(ToQt(refusal->message)),
            QMessageBox::Ok, this);
        box.setObjectName("ruleRefusedMessage");
        box.exec();
        // Returning without QDialog::accept() keeps the dialog open and m_settings unchanged.
        return;
    }
    m_settings = settings;
    QDialog::accept();
}
