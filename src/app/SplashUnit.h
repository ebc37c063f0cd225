// The splash: a picture shown for 2.5 seconds at start-up while the main
// window is held back. It cannot be closed early and swallows every key;
// when its time is up it shows the main window, if that is still hidden,
// and goes.
#pragma once

#include <QCoreApplication>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class QTimer;

constexpr int SplashMilliseconds = 2500;

class TSplashForm : public QWidget
{
    Q_OBJECT

public:
    // Raises Exception when the picture resource is missing or unreadable.
    explicit TSplashForm(QWidget *mainForm);
    // A splash gone by any other way no longer holds anything back.
    ~TSplashForm() override;

    QTimer *Timer = nullptr;
    // False until the timer has fired.
    bool AllowClose = false;

    void TimerTick();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QPointer<QWidget> FMainForm;
};

// Unless an argument is "--new-window", shows the splash and holds MainForm
// back: true then, and the splash shows MainForm when it goes. False when no
// splash is shown, either way silently; the caller then shows MainForm.
bool ShowSplash(QWidget *mainForm, const QStringList &arguments = QCoreApplication::arguments());

// True from the moment the splash is shown until its timer fires.
bool SplashShowing();
