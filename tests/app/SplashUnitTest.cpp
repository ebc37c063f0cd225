/*
 * Exercises a splash window that stays up on a timer and shows the main window when it goes.
 * ShowSplash answers whether it put a splash up, so the form itself has to be looked up by
 * TheSplash among the application's top-level widgets. With --new-window there is no splash, and
 * the main window stays hidden.
 */
#include "SplashUnit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

TSplashForm *TheSplash()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *splash = qobject_cast<TSplashForm *>(w))
            return splash;
    return nullptr;
}

TEST(SplashTest, ANewWindowGetsNoSplash)
{
    QMainWindow main;
    EXPECT_FALSE(ShowSplash(&main, {QStringLiteral("amblet"), QStringLiteral("--new-window")}));
    EXPECT_FALSE(SplashShowing());
    EXPECT_EQ(TheSplash(), nullptr);
    EXPECT_FALSE(main.isVisible());
}

TEST(SplashTest, HoldsTheMainWindowBackThenShowsItAndGoes)
{
    QMainWindow main;
    ASSERT_TRUE(ShowSplash(&main, {QStringLiteral("amblet"), QStringLiteral("--open"), QStringLiteral("/b")}));
    // Turns null once the form is deleted, which the wait loop relies on.
    QPointer<TSplashForm> splash = TheSplash();
    ASSERT_TRUE(splash);
    EXPECT_TRUE(SplashShowing());
    EXPECT_TRUE(splash->isVisible());
    EXPECT_EQ(splash->size(), QSize(500, 500));
    EXPECT_EQ(splash->Timer->interval(), 2500);
    EXPECT_FALSE(main.isVisible());

    // Neither keys nor a request to close change anything before its time.
    QTest::keyClick(splash.data(), Qt::Key_W, Qt::ControlModifier);
    QTest::keyClick(splash.data(), Qt::Key_Escape);
    EXPECT_FALSE(splash->close());
    QApplication::processEvents();
    ASSERT_TRUE(splash);
    EXPECT_TRUE(splash->isVisible());
    EXPECT_TRUE(SplashShowing());

    QElapsedTimer clock;
    clock.start();
    // The 8000 ms cap makes a splash that stays up fail the test instead of hanging it.
    while (splash && clock.elapsed() < 8000)
        QTest::qWait(20);
    // The clock starts after the 2500 ms timer did, hence the lower bound of 2000.
    EXPECT_GE(clock.elapsed(), 2000);
    EXPECT_FALSE(splash);
    EXPECT_FALSE(SplashShowing());
    EXPECT_TRUE(main.isVisible());
}

} // namespace
