#pragma once

#include <QLabel>
#include <QString>

// A field of the status bar that gives way first when the bar is narrower than its fields:
// it holds a name and a figure ("MA20261215-001.log" and "1.2 MiB") and, short of room,
// shows the figure whole and as much of the name as fits, elided in the middle. text() is
// always the whole text, name, a space and figure. It can shrink to a few characters.
class CStatusField : public QLabel {
public:
    using QLabel::QLabel;

    // Shows `name` followed by `figure`.
    void SetParts(const QString& name, const QString& figure);
    // The whole name, or as much of it as the field has room for.
    QString ShownName() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The room the text is painted in.
    QRect TextRect() const;

    QString m_name;
    QString m_figure;
};
