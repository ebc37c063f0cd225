// A scene-break chooser made of a drop-down list and a one-line edit: the
// three usual break lines, "A blank line", and "Other..." which shows the
// edit for a break of the writer's own. An optional row of further controls
// (the import dialog's question about empty lines) is only shown when the
// break is not a blank line, and its window grows and shrinks with it.
#pragma once

#include <QObject>
#include <QString>

#include <array>

class QComboBox;
class QLineEdit;
class QWidget;

inline const std::array<QString, 3> SceneBreakStyles = {
    QStringLiteral("* * *"), QStringLiteral("***"), QStringLiteral("#")};

class TBreakChoice : public QObject
{
    Q_OBJECT

public:
    static constexpr int BlankLineIndex = 3;
    static constexpr int OtherIndex = 4;

    // Owned by the combo and freed with it. Row may be null.
    TBreakChoice(QComboBox *combo, QLineEdit *edit, QWidget *row);

    void SetBreak(const QString &text);
    // The chosen break ('' for a blank line); False only for "Other..." with
    // nothing typed.
    bool GetBreak(QString &text) const;

    // The combo's change handler; Sender is null when the change came from
    // code rather than from the writer.
    void ComboChange(QObject *sender);

private:
    QComboBox *FCombo;
    QLineEdit *FEdit;
    QWidget *FRow;
    bool FRowShown = true;
};
