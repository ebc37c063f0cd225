/*
 * Shows modal message boxes and centres one window over another. The two plain boxes share one
 * helper and return nothing, while the question box builds its own two buttons and reports which
 * was clicked; each box blocks its caller until the writer answers.
 */
#include "DialogBoxes.h"

#include <QPushButton>
#include <QWidget>

namespace {

const QString ProgramName = QStringLiteral("Amblet");

void ShowBox(QWidget *parent, QMessageBox::Icon icon, const QString &text)
{
    QMessageBox box(icon, ProgramName, text, QMessageBox::Ok, parent);
    // Book titles and file names are shown as they are, never as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace

void InfoBox(QWidget *parent, const QString &text)
{
    ShowBox(parent, QMessageBox::Information, text);
}

void ErrorBox(QWidget *parent, const QString &text)
{
    ShowBox(parent, QMessageBox::Critical, text);
}

bool AskBox(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
            const QString &yesCaption, const QString &noCaption, bool yesIsDefault)
{
    QMessageBox box(icon, title.isEmpty() ? ProgramName : title, text, QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);
    QPushButton *yes = box.addButton(yesCaption, QMessageBox::YesRole);
    QPushButton *no = box.addButton(noCaption, QMessageBox::NoRole);
    box.setDefaultButton(yesIsDefault ? yes : no);
    box.setEscapeButton(no);
    box.exec();
    // Escape counts as a click on the escape button, so leaving the box that way gives false.
    return box.clickedButton() == yes;
}

void CentreOver(QWidget *window, const QWidget *over)
{
    if (!window || !over)
        return;
    // Only the position is changed, so the window must have its final size before the call or it
    // ends up off centre.
    const QRect outer = over->frameGeometry();
    const QRect frame = window->frameGeometry();
    window->move(outer.center() - QPoint(frame.width() / 2, frame.height() / 2));
}
