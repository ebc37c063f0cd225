// Answers the modal windows a command brings up, one step per window in the
// order they come, from inside their own event loops. A window that comes
// when no step is left is recorded and cancelled, so that a test never
// hangs on an unexpected box.
#pragma once

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

class TModalScript
{
public:
    using Step = std::function<void(QWidget *)>;

    TModalScript()
    {
        FTimer.setInterval(5);
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Poll(); });
        FTimer.start();
    }
    ~TModalScript() { FTimer.stop(); }

    TModalScript &Then(Step step)
    {
        FSteps.push_back(std::move(step));
        return *this;
    }
    // A step that presses the button with that caption.
    TModalScript &Press(const QString &caption)
    {
        return Then([caption](QWidget *w) { PressButton(w, caption); });
    }
    TModalScript &Key(Qt::Key key)
    {
        return Then([key](QWidget *w) { QTest::keyClick(w, key); });
    }
    // A step that types Name into a file dialog's name box and presses
    // Return.
    TModalScript &TypeName(const QString &name) { return Then(TypeNameStep(name)); }
    static Step TypeNameStep(const QString &name)
    {
        return [name](QWidget *w) {
            auto *edit = w->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(edit, nullptr) << "no file dialog";
            TypeIntoNameBox(edit, name);
            QTest::keyClick(edit, Qt::Key_Return);
        };
    }
    // Types Name as the writer would; the completion list that the dialog
    // may show meanwhile (it depends on how soon the folder is read) is
    // closed, so that Return goes to the dialog.
    static void TypeIntoNameBox(QLineEdit *edit, const QString &name)
    {
        edit->clear();
        QTest::keyClicks(edit, name);
        if (QCompleter *completer = edit->completer())
            if (completer->popup() && completer->popup()->isVisible())
                completer->popup()->hide();
    }

    // Message box texts (or window titles of other windows), in order.
    QStringList Texts;
    QStringList Titles;
    int Unexpected = 0;

    static void PressButton(QWidget *w, const QString &caption)
    {
        for (QAbstractButton *b : w->findChildren<QAbstractButton *>())
            if (QString(b->text()).remove(QLatin1Char('&')) == caption && b->isVisible()) {
                b->click();
                return;
            }
        ADD_FAILURE() << "no button " << caption.toStdString();
    }

private:
    void Poll()
    {
        QWidget *w = QApplication::activeModalWidget();
        if (!w || w == FLast || !w->isVisible())
            return;
        FLast = w;
        auto *box = qobject_cast<QMessageBox *>(w);
        Texts << (box ? box->text() : w->windowTitle());
        Titles << w->windowTitle();
        Step step;
        if (FNext < FSteps.size())
            step = FSteps[FNext++];
        else
            ++Unexpected;
        // The step runs outside this timer's handler, so that a window it
        // opens in turn is seen by the next poll.
        QPointer<QWidget> guard(w);
        QTimer::singleShot(0, w, [guard, step] {
            if (step && guard)
                step(guard.data());
            // A step that left its window up ends it as a cancel.
            if (guard && guard->isVisible())
                if (auto *d = qobject_cast<QDialog *>(guard.data()))
                    d->reject();
        });
    }

    QTimer FTimer;
    std::vector<Step> FSteps;
    std::size_t FNext = 0;
    QPointer<QWidget> FLast;
};
