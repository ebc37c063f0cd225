// The message boxes the program's own windows show, and placing a window
// over another. Every box carries the program's name as its title unless it
// has one of its own, and holds one English sentence or a lead line with a
// message.
#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

void InfoBox(QWidget *parent, const QString &text);
void ErrorBox(QWidget *parent, const QString &text);

// A two-button question; true when the writer chose the first button. The
// default button (Return) is the first when YesIsDefault, else the second;
// Escape and the close box always choose the second.
bool AskBox(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
            const QString &yesCaption, const QString &noCaption, bool yesIsDefault);

// Moves Window so that its frame is centred over Over's frame; nothing
// without Over.
void CentreOver(QWidget *window, const QWidget *over);
