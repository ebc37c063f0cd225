/*
 * Holds the main window back behind a fixed-size picture until a single-shot timer fires.
 * ShowSplash builds the widget and raises SplashFlag; TimerTick lowers the flag, shows the main
 * window and closes the splash, which then frees itself. A failure while building or showing it is
 * swallowed and reported as false, so start-up can go on without a splash.
 */
#include "SplashUnit.h"

#include "AppResources.h"
#include "Exceptions.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace {

bool SplashFlag = false;

} // namespace

TSplashForm::TSplashForm(QWidget *mainForm)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , FMainForm(mainForm)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(500, 500);
    setContentsMargins(0, 0, 0, 0);

    QByteArray png;
    QPixmap picture;
    if (!ReadAppResource(QStringLiteral("KALSPLASH"), png) || !picture.loadFromData(png, "PNG"))
        throw Exception(QStringLiteral("The splash picture could not be read."));
    auto *image = new QLabel(this);
    image->setScaledContents(true);
    image->setPixmap(picture);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(image);

    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }

    Timer = new QTimer(this);
    Timer->setSingleShot(true);
    Timer->setInterval(SplashMilliseconds);
    connect(Timer, &QTimer::timeout, this, &TSplashForm::TimerTick);
    Timer->start();
}

TSplashForm::~TSplashForm()
{
    SplashFlag = false;
}

void TSplashForm::TimerTick()
{
    Timer->stop();
    // The flag falls before the main window is shown, so code run by show() already finds
    // SplashShowing() false.
    SplashFlag = false;
    // closeEvent refuses until this is set; without it the close() below would leave a hidden
    // splash alive.
    AllowClose = true;
    hide();
    try {
        if (FMainForm && !FMainForm->isVisible())
            FMainForm->show();
    } catch (...) {
    }
    close();
}

void TSplashForm::keyPressEvent(QKeyEvent *event)
{
    event->accept();
}

void TSplashForm::keyReleaseEvent(QKeyEvent *event)
{
    event->accept();
}

void TSplashForm::closeEvent(QCloseEvent *event)
{
    if (AllowClose)
        event->accept();
    else
        event->ignore();
}

bool ShowSplash(QWidget *mainForm, const QStringList &arguments)
{
    if (arguments.contains(QStringLiteral("--new-window")))
        return false;
    std::unique_ptr<TSplashForm> splash;
    try {
        splash = std::make_unique<TSplashForm>(mainForm);
        SplashFlag = true;
        splash->show();
    } catch (...) {
        SplashFlag = false;
        return false;
    }
    // From here WA_DeleteOnClose frees the splash; until now the unique_ptr would have done so had
    // show() thrown.
    splash.release();
    return true;
}

bool SplashShowing()
{
    return SplashFlag;
}
