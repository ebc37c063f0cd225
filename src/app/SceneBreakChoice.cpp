/*
 * Joins a list of scene break styles to an edit box for a custom one, and translates between the
 * two controls and a single string, where an empty string means a blank line. SetBreak loads the
 * string and GetBreak reads it back; ComboChange runs after each change to show or hide the edit
 * box and the optional row.
 */
#include "SceneBreakChoice.h"

#include <QComboBox>
#include <QLineEdit>
#include <QWidget>

TBreakChoice::TBreakChoice(QComboBox *combo, QLineEdit *edit, QWidget *row)
    : QObject(combo)
    , FCombo(combo)
    , FEdit(edit)
    , FRow(row)
{
    FCombo->clear();
    for (const QString &style : SceneBreakStyles)
        FCombo->addItem(style);
    // These two rows follow the styles directly, and BlankLineIndex and OtherIndex must match
    // their positions.
    FCombo->addItem(QStringLiteral("A blank line"));
    FCombo->addItem(QStringLiteral("Other..."));
    FCombo->setCurrentIndex(1);
    // This signal comes from the user's choice and not from setCurrentIndex, so code that sets the
    // row calls ComboChange itself.
    connect(FCombo, &QComboBox::activated, this, [this] { ComboChange(FCombo); });
    FEdit->setMaxLength(20);
    FEdit->setPlaceholderText(QStringLiteral("e.g. \u00A7"));
    if (FRow)
        FRowShown = !FRow->isHidden();
    ComboChange(nullptr);
}

void TBreakChoice::ComboChange(QObject *sender)
{
    const int index = FCombo->currentIndex();
    if (FRow) {
        const bool show = index != BlankLineIndex;
        if (show != FRowShown) {
            FRowShown = show;
            FRow->setVisible(show);
            if (QWidget *parent = FRow->parentWidget()) {
                // The parent grows or shrinks by the row's height, once per real change.
                const int delta = show ? FRow->height() : -FRow->height();
                parent->resize(parent->width(), parent->height() + delta);
            }
        }
    }
    const bool other = index == OtherIndex;
    const bool wasShown = !FEdit->isHidden();
    FEdit->setVisible(other);
    // Focus moves only after a user's choice; calls from code pass null.
    if (other && !wasShown && sender && FEdit->isEnabled())
        FEdit->setFocus();
}

void TBreakChoice::SetBreak(const QString &text)
{
    FEdit->clear();
    const QString trimmed = text.trimmed();
    if (text.isEmpty() || trimmed.isEmpty()) {
        FCombo->setCurrentIndex(BlankLineIndex);
    } else {
        int found = -1;
        for (int i = 0; i < int(SceneBreakStyles.size()); ++i)
            if (SceneBreakStyles[i] == trimmed)
                found = i;
        if (found >= 0) {
            FCombo->setCurrentIndex(found);
        } else {
            FCombo->setCurrentIndex(OtherIndex);
            FEdit->setText(trimmed);
        }
    }
    ComboChange(nullptr);
}

bool TBreakChoice::GetBreak(QString &text) const
{
    const int index = FCombo->currentIndex();
    if (index < 0) {
        text = SceneBreakStyles[1];
        return true;
    }
    if (index < int(SceneBreakStyles.size())) {
        text = SceneBreakStyles[index];
        return true;
    }
    if (index == BlankLineIndex) {
        text.clear();
        return true;
    }
    // Custom text that is blank gives false, telling the caller to keep the old break.
    text = FEdit->text().trimmed();
    return !text.isEmpty();
}
