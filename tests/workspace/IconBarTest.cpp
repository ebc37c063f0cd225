/*
 * Drives TBarButton and the Workspace colour functions through synthetic events and off-screen
 * pictures, without showing a window. Each painting test first installs a light or dark
 * application palette, builds a button, puts it into a state, renders it into an image and
 * compares pixels with colours worked out under that same palette. The palette is shared by the
 * whole process, so a guard object holds it for one table row or loop turn and puts the old one
 * back. Colours are therefore fetched while the guard lives, and widgets are declared after it so
 * that they are gone before the palette changes back.
 */
#include "IconBar.h"

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Sets the system's button colours for the life of the object.
class SystemColours
{
public:
    // The whole palette is saved before two roles are changed, so the destructor can restore it
    // exactly. Nested objects must end in reverse order of creation, or an older palette would be
    // put back too early.
    SystemColours(const QColor &button, const QColor &buttonText)
        : FSaved(QGuiApplication::palette())
    {
        QPalette p = FSaved;
        p.setColor(QPalette::Button, button);
        p.setColor(QPalette::ButtonText, buttonText);
        QApplication::setPalette(p);
    }
    ~SystemColours() { QApplication::setPalette(FSaved); }

private:
    QPalette FSaved;
};

enum Look { Light, Dark };

// The caller has to keep the returned pointer; dropping it ends the guard at once and restores the
// earlier palette. Both looks sit far from the thresholds: Dark has a face sum of 150 and a text
// sum of 765, Light has 717 and 0.
std::unique_ptr<SystemColours> UseLook(Look look)
{
    if (look == Dark)
        return std::make_unique<SystemColours>(QColor(50, 50, 50), QColor(255, 255, 255));
    return std::make_unique<SystemColours>(QColor(239, 239, 239), QColor(0, 0, 0));
}

// Gives colours a text form, such as "43,47,57 a255", so that a failed comparison prints readable
// values. Fully transparent colours all become the same word, whatever their red, green and blue
// hold.
std::string Rgb(const QColor &c)
{
    if (c.alpha() == 0)
        return "transparent";
    return QStringLiteral("%1,%2,%3 a%4").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha()).toStdString();
}

// Sum of the channel differences, from 0 for equal colours to 765 for black against white. Alpha
// is left out, so a transparent pixel stored as 0,0,0 counts as black; callers must check alpha
// themselves or sample only inside the face.
int Distance(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// The button's own painting, without any window background behind it.
QImage Render(TBarButton &button)
{
    // One image pixel stands for one widget pixel, which lets the tests use widget coordinates
    // directly. A new QImage holds undefined data, so it is cleared before painting.
    QImage img(button.size(), QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    // Empty render flags replace Qt's default, which would draw the window background and leave no
    // pixel transparent outside the face.
    button.render(&img, QPoint(), QRegion(), QWidget::RenderFlags());
    return img;
}

// Delivered at once by sendEvent, so the hover state can be checked on the next line. The real
// pointer plays no part.
void Enter(QWidget &w)
{
    QEnterEvent e(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&w, &e);
}

void Leave(QWidget &w)
{
    QEvent e(QEvent::Leave);
    QCoreApplication::sendEvent(&w, &e);
}

// Sends one mouse event straight to the widget, in widget coordinates, and returns after it is
// handled. A handler may have deleted the widget by then, so nothing here may use w after the
// send.
void Mouse(QWidget &w, QEvent::Type type, Qt::MouseButton button, QPoint at)
{
    // Qt reports the buttons held after the event: a press or double click includes the button
    // itself, a release of the sole button leaves none.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent e(type, QPointF(at), w.mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &e);
}

// The face of an enabled button that is neither hovered, pressed nor latched. It is worked out
// again at each call and so follows the palette in force: 246,248,251 in the light look and
// 53,57,66 in the dark one.
QColor FaceColour()
{
    return BlendColour(WorkspaceBackground(), Qt::white, WorkspaceDark() ? 5 : 55);
}

TEST(WorkspacePalette, LookFollowsTheSystemButtonColours)
{
    struct Case {
        QColor button, buttonText;
        bool dark;
    };
    // Either sign is enough for the dark look: a face sum below 384 or a text sum above 540. The
    // first four rows stand on both sides of each limit; the last shows that a dark face decides
    // even with black text.
    const Case cases[] = {
        {QColor(127, 128, 128), QColor(0, 0, 0), true},        // face sum 383
        {QColor(128, 128, 128), QColor(0, 0, 0), false},       // face sum 384
        {QColor(128, 128, 128), QColor(180, 180, 180), false}, // text sum 540
        {QColor(128, 128, 128), QColor(181, 180, 180), true},  // text sum 541
        {QColor(236, 236, 236), QColor(255, 255, 255), true},  // light face, white text
        {QColor(255, 255, 255), QColor(0, 0, 0), false},
        {QColor(30, 30, 30), QColor(0, 0, 0), true},
    };
    // Holds the colour functions themselves and not their results, because the table is built
    // before any row has installed its palette.
    struct Expect {
        std::function<QColor()> colour;
        QColor dark, light;
        const char *name;
    };
    const Expect colours[] = {
        {WorkspaceBackground, QColor(43, 47, 57), QColor(237, 240, 247), "background"},
        {WorkspaceSidebar, QColor(35, 41, 53), QColor(228, 235, 247), "sidebar"},
        {WorkspaceText, QColor(233, 237, 245), QColor(32, 40, 54), "text"},
        {WorkspaceSelection, QColor(67, 84, 119), QColor(193, 211, 247), "selection"},
        {WorkspaceDivider, QColor(62, 70, 84), QColor(207, 215, 229), "divider"},
    };
    // Run the table twice so that each row follows one of the other look:
    // nothing may be remembered between calls.
    for (int round = 0; round < 2; ++round) {
        for (const Case &c : cases) {
            SystemColours system(c.button, c.buttonText);
            SCOPED_TRACE(Rgb(c.button) + " / " + Rgb(c.buttonText));
            EXPECT_EQ(WorkspaceDark(), c.dark);
            for (const Expect &e : colours)
                EXPECT_EQ(Rgb(e.colour()), Rgb(c.dark ? e.dark : e.light)) << e.name;
        }
    }
}

// The third argument is the percentage of the second colour, and fractions are cut off, not
// rounded. For 247 and 54 at 40 the sum is 247 * 60 + 54 * 40 = 16980, which gives 169 and not
// 170.
TEST(WorkspacePalette, BlendColourDividesPerChannel)
{
    struct Case {
        QColor a, b;
        int p;
        QColor want;
    };
    const Case cases[] = {
        {Qt::black, Qt::white, 55, QColor(140, 140, 140)},
        {Qt::black, Qt::white, 0, QColor(0, 0, 0)},
        {Qt::black, Qt::white, 100, QColor(255, 255, 255)},
        {QColor(237, 240, 247), QColor(32, 40, 54), 40, QColor(155, 160, 169)},
        {QColor(43, 47, 57), QColor(255, 255, 255), 5, QColor(53, 57, 66)},
        {QColor(10, 200, 30), QColor(200, 10, 30), 33, QColor(72, 137, 30)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Rgb(BlendColour(c.a, c.b, c.p)), Rgb(c.want)) << Rgb(c.a)<< " " << c.p;
}

TEST(BarButton, SizeAndSplitFollowTheIcon)
{
    for (int i = 0; i < BarIconCount; ++i) {
        const TBarIcon icon = TBarIcon(i);
        // Just these two icons get an arrow part, which adds 12 pixels to the usual 32.
        const bool split = icon == biTextColour || icon == biHighlight;
        int want = 32;
        if (split)
            want = 44;
        else if (icon == biSeparator)
            want = 19;
        else if (icon == biZoomIn || icon == biZoomOut)
            want = 24;
        TBarButton b(nullptr, icon);
        EXPECT_EQ(b.width(), want) << i;
        EXPECT_EQ(BarButtonWidth(icon), want) << i;
        EXPECT_EQ(b.height(), 36) << i;
        EXPECT_EQ(b.HasArrow(), split) << i;
        // The arrow's left edge is worked out from the width even where there is no arrow: 32 on a
        // split button, 20 on a plain one, 7 on the separator. HasArrow has to be asked before the
        // figure means anything.
        EXPECT_EQ(b.ArrowLeft(), want - 12) << i;
        // Red is the starting swatch for each icon, and the highlight swatch row of the painting
        // test relies on it.
        EXPECT_EQ(Rgb(b.Swatch()), Rgb(QColor(255, 0, 0))) << i;
    }

    // A new icon turns the arrow part on or off but keeps the width.
    TBarButton b(nullptr, biBold);
    // The arrow edge follows the button's real width, 32 - 12 = 20, and not the 44 pixels a button
    // created with this icon would have. Callers that swap icons have to set the width themselves
    // if they want the wider form.
    b.SetIcon(biHighlight);
    EXPECT_TRUE(b.HasArrow());
    EXPECT_EQ(b.width(), 32);
    EXPECT_EQ(b.ArrowLeft(), 20);
    b.SetIcon(biItalic);
    EXPECT_FALSE(b.HasArrow());
}

TEST(BarButton, PressesAreRoutedToTheirPart)
{
    // One press and one release at separate x positions, with the state expected between them and
    // the click counts after them. A press marks either the main part or the arrow, not both.
    struct Case {
        const char *name;
        TBarIcon icon;
        bool enabled;
        Qt::MouseButton button;
        int pressX, releaseX;
        bool pressed, arrowPressed; // after the press
        int clicks, arrowClicks;
    };
    // The split buttons here are 44 wide, so the arrow part covers x 32 to 43: a press at 31
    // belongs to the main part, one at 32 to the arrow. Releases at -4 and 50 fall outside the
    // button and must cancel the click.
    const Case cases[] = {
        {"arrow part starts at width - 12", biTextColour, true, Qt::LeftButton, 32, 32, false, true, 0, 1},
        {"just left of the arrow part", biTextColour, true, Qt::LeftButton, 31, 31, true, false, 1, 0},
        {"far right of the arrow part", biTextColour, true, Qt::LeftButton, 43, 43, false, true, 0, 1},
        {"left edge of a split button", biHighlight, true, Qt::LeftButton, 0, 0, true, false, 1, 0},
        {"highlight arrow", biHighlight, true, Qt::LeftButton, 40, 40, false, true, 0, 1},
        {"no arrow part without a split icon", biBold, true, Qt::LeftButton, 25, 25, true, false, 1, 0},
        {"right button changes nothing", biTextColour, true, Qt::RightButton, 35, 35, false, false, 0, 0},
        {"separator ignores presses", biSeparator, true, Qt::LeftButton, 9, 9, false, false, 0, 0},
        {"disabled button ignores presses", biBold, false, Qt::LeftButton, 10, 10, false, false, 0, 0},
        {"disabled arrow ignores presses", biTextColour, false, Qt::LeftButton, 35, 35, false, false, 0, 0},
        {"release outside is no click", biBold, true, Qt::LeftButton, 10, -4, true, false, 0, 0},
        {"release outside the arrow is no arrow click", biTextColour, true, Qt::LeftButton, 35, 50, false, true, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TBarButton b(nullptr, c.icon);
        // Disabled before the press, since these rows check that a press is refused and not that
        // one under way is dropped.
        b.setEnabled(c.enabled);
        int clicks = 0;
        int arrowClicks = 0;
        QObject::connect(&b, &TBarButton::clicked, [&] { ++clicks; });
        // Runs during the release event, so its checks see the button in the middle of its own
        // handling. The sender must be the very button that was pressed.
        b.OnArrowClick = [&](TBarButton *sender) {
            EXPECT_EQ(sender, &b);
            // The arrow's pressed look is gone before its menu opens.
            EXPECT_FALSE(sender->ArrowPressed());
            ++arrowClicks;
        };
        Mouse(b, QEvent::MouseButtonPress, c.button, QPoint(c.pressX, 18));
        EXPECT_EQ(b.Pressed(), c.pressed);
        EXPECT_EQ(b.ArrowPressed(), c.arrowPressed);
        Mouse(b, QEvent::MouseButtonRelease, c.button, QPoint(c.releaseX, 18));
        EXPECT_EQ(clicks, c.clicks);
        EXPECT_EQ(arrowClicks, c.arrowClicks);
        // Whatever the row did, a release leaves no pressed look behind, even when it fell outside
        // the button or no click came of it.
        EXPECT_FALSE(b.Pressed());
        EXPECT_FALSE(b.ArrowPressed());
    }
}

// Hover and the pressed look are separate states, and the steps below run on one button, so each
// begins with a fresh Enter to set hover again.
TEST(BarButton, HoverFollowsTheMouseAndTheArrowMenu)
{
    TBarButton b(nullptr, biTextColour);
    Enter(b);
    EXPECT_TRUE(b.Hover());
    Mouse(b, QEvent::MouseButtonPress, Qt::LeftButton, QPoint(10, 18));
    // Leaving in the middle of a press drops the pressed look together with the hover, without
    // waiting for a release.
    Leave(b);
    EXPECT_FALSE(b.Hover());
    EXPECT_FALSE(b.Pressed());

    // The arrow's menu takes the mouse away without a leave.
    Enter(b);
    // x 36 lies in the arrow part, which starts at 32. No OnArrowClick is set here, so hover has
    // to be cleared by the button itself and not by a handler.
    Mouse(b, QEvent::MouseButtonPress, Qt::LeftButton, QPoint(36, 18));
    Mouse(b, QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(36, 18));
    EXPECT_FALSE(b.Hover());

    // The main part keeps the hover.
    Enter(b);
    Mouse(b, QEvent::MouseButtonPress, Qt::LeftButton, QPoint(10, 18));
    Mouse(b, QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(10, 18));
    EXPECT_TRUE(b.Hover());
}

// Qt delivers the second press of a quick pair as a double click event in place of a normal press.
// The button has to treat it as a press, or the second release would have nothing to complete and
// the count would stay at 1.
TEST(BarButton, EachPressOfAQuickPairClicks)
{
    TBarButton b(nullptr, biBold);
    int clicks = 0;
    QObject::connect(&b, &TBarButton::clicked, [&] { ++clicks; });
    Mouse(b, QEvent::MouseButtonPress, Qt::LeftButton, QPoint(10, 18));
    Mouse(b, QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(10, 18));
    Mouse(b, QEvent::MouseButtonDblClick, Qt::LeftButton, QPoint(10, 18));
    Mouse(b, QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(10, 18));
    EXPECT_EQ(clicks, 2);
}

// Both click routes may end with the button destroyed inside its own release handling, so the
// button must not touch its members once the handler returns. The buttons have no parent and are
// freed by the handlers alone; QPointer turns null when that happens.
TEST(BarButton, HandlersMayDeleteTheButton)
{
    QPointer<TBarButton> arrow = new TBarButton(nullptr, biHighlight);
    arrow->OnArrowClick = [](TBarButton *sender) { delete sender; };
    Mouse(*arrow, QEvent::MouseButtonPress, Qt::LeftButton, QPoint(40, 18));
    Mouse(*arrow, QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(40, 18));
    EXPECT_TRUE(arrow.isNull());

    QPointer<TBarButton> main = new TBarButton(nullptr, biBold);
    TBarButton *raw = main;
    // The lambda keeps its own copy of the plain pointer and deletes the sender while its signal
    // is still being sent.
    QObject::connect(raw, &TBarButton::clicked, [raw] { delete raw; });
    Mouse(*main, QEvent::MouseButtonPress, Qt::LeftButton, QPoint(10, 18));
    Mouse(*main, QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(10, 18));
    EXPECT_TRUE(main.isNull());
}

// Sample pixels of the painted button against the figures it is drawn from.
// The icon centre of a 36-pixel button is y 18; of a 32-pixel one x 16.
TEST(BarButton, PaintsAtItsCoordinates)
{
    // Exact suits pixels wholly covered by one colour. Inked and NotInked serve slanted strokes,
    // where smoothing mixes ink and face, and ask only which of the two the pixel is nearer to.
    enum Kind { Exact, Transparent, Inked, NotInked };
    using Colour = std::function<QColor()>;
    // The setup runs on a finished button with the look already installed. Transparent rows leave
    // the colour function empty; calling an empty std::function throws, so that branch must not
    // use it.
    struct Case {
        const char *name;
        TBarIcon icon;
        Look look;
        std::function<void(TBarButton &)> setup;
        QPoint at;
        Kind kind;
        Colour want; // Exact: this colour; Inked / NotInked: the ink
    };
    const auto none = [](TBarButton &) {};
    // Wrapped in functions because the table is built before the loop picks a look; a colour taken
    // here would belong to the wrong palette.
    const auto face = [] { return FaceColour(); };
    const auto divider = [] { return WorkspaceDivider(); };
    const auto text = [] { return WorkspaceText(); };
    const auto selection = [] { return WorkspaceSelection(); };
    const auto disabled = [](TBarButton &b) { b.setEnabled(false); };
    const auto down = [](TBarButton &b) { b.SetDown(true); };
    const auto hover = [](TBarButton &b) { Enter(b); };
    const auto lockRed = [] { return WorkspaceDark() ? QColor(255, 116, 116) : QColor(190, 35, 48); };

    // Points mostly come in pairs, one on the last painted pixel and one just beyond it, so that a
    // shift of a single pixel fails. A 24 by 36 button has its face on x 1 to 22 and y 2 to 33,
    // hence samples at 22 and 23, and at 33 and 34.
    const Case cases[] = {
        // The face is the box (1, 2)-(W - 1, H - 2): right and bottom edges
        // lie just outside it.
        {"face left edge", biZoomOut, Light, none, {1, 10}, Exact, divider},
        {"outside the face at the left", biZoomOut, Light, none, {0, 10}, Transparent, {}},
        {"face right edge", biZoomOut, Light, none, {22, 10}, Exact, divider},
        {"outside the face at the right", biZoomOut, Light, none, {23, 10}, Transparent, {}},
        {"face top edge", biZoomOut, Light, none, {12, 2}, Exact, divider},
        {"outside the face at the top", biZoomOut, Light, none, {12, 1}, Transparent, {}},
        {"face bottom edge", biZoomOut, Light, none, {12, 33}, Exact, divider},
        {"outside the face at the bottom", biZoomOut, Light, none, {12, 34}, Transparent, {}},
        {"light face", biZoomOut, Light, none, {4, 10}, Exact, face},
        {"dark face", biZoomOut, Dark, none, {4, 10}, Exact, face},
        {"hover face", biZoomOut, Light, hover, {4, 10},
         Exact, [] { return BlendColour(WorkspaceBackground(), WorkspaceText(), 10); }},
        {"latched face", biBold, Dark, down, {4, 10}, Exact, selection},
        {"hover keeps the latched face", biBold, Light,
         [](TBarButton &b) {
             // Both states are set together to show which wins: the selection colour stays, and
             // the 10 percent hover blend is not used.
             b.SetDown(true);
             Enter(b);
         },
         {4, 10}, Exact, selection},
        {"pressed face", biBold, Light,
         [](TBarButton &b) { Mouse(b, QEvent::MouseButtonPress, Qt::LeftButton, QPoint(5, 5)); }, {4, 10}, Exact,
         selection},

        // The separator is one line at W div 2 from y 7 up to H - 7.
        {"separator line top", biSeparator, Light, none, {9, 7},
         Exact, [] { return BlendColour(WorkspaceBackground(), WorkspaceText(), 18); }},
        {"separator line bottom", biSeparator, Dark, none, {9, 28},
         Exact, [] { return BlendColour(WorkspaceBackground(), WorkspaceText(), 18); }},
        {"separator line ends above y 7", biSeparator, Light, none, {9, 6}, Transparent, {}},
        {"separator line stops before H - 7", biSeparator, Light, none, {9, 29}, Transparent, {}},
        {"separator has no face", biSeparator, Light, hover, {4, 18}, Transparent, {}},

        // Zoom in: pen 2 lines x -5..5 at 0 and y -5..5 at 0 round (12, 18).
        {"horizontal bar starts at -5", biZoomIn, Light, none, {7, 18}, Exact, text},
        {"pen 2 covers the row above", biZoomIn, Light, none, {7, 17}, Exact, text},
        {"and no further up", biZoomIn, Light, none, {8, 16}, Exact, face},
        {"horizontal bar ends before +5", biZoomIn, Light, none, {16, 18}, Exact, text},
        {"nothing at +5", biZoomIn, Light, none, {17, 18}, Exact, face},
        {"nothing before -5", biZoomIn, Light, none, {6, 18}, Exact, face},
        {"vertical bar top", biZoomIn, Light, none, {11, 13}, Exact, text},
        {"vertical bar bottom", biZoomIn, Light, none, {12, 22}, Exact, text},
        {"vertical bar ends before +5", biZoomIn, Light, none, {12, 23}, Exact, face},
        {"disabled ink", biZoomOut, Light, disabled, {7, 18},
         Exact, [] { return BlendColour(WorkspaceBackground(), WorkspaceText(), 40); }},
        {"caption moves the icon to x 17", biZoomOut, Light,
         [](TBarButton &b) {
             b.Caption = QStringLiteral("Zoom");
             // At width 90 a centred icon would sit round x 45, far from the fixed 17 used with a
             // caption. The bar then starts at 17 - 5 = 12, and the next row finds bare face at
             // 11.
             b.setFixedWidth(90);
         },
         {12, 18}, Exact, text},
        {"caption keeps nothing left of 17 - 5", biZoomOut, Light,
         [](TBarButton &b) {
             b.Caption = QStringLiteral("Zoom");
             b.setFixedWidth(90);
         },
         {11, 18}, Exact, face},

        // Split button: divider at x 32, arrow round x 38, swatch bar
        // (-8, 7)-(8, 11) round (16, 18).
        {"arrow divider", biTextColour, Light, none, {32, 7}, Exact, divider},
        {"arrow divider stops before H - 7", biTextColour, Light, none, {32, 29}, Exact, face},
        {"arrow triangle", biTextColour, Dark, none, {38, 18}, Exact, text},
        {"swatch bar top", biTextColour, Light, [](TBarButton &b) { b.SetSwatch(Qt::blue); }, {16, 25}, Exact,
         [] { return QColor(Qt::blue); }},
        {"swatch bar bottom", biTextColour, Light, [](TBarButton &b) { b.SetSwatch(Qt::blue); }, {12, 28}, Exact,
         [] { return QColor(Qt::blue); }},
        {"swatch bar ends before y 11", biTextColour, Light, [](TBarButton &b) { b.SetSwatch(Qt::blue); },
         {16, 29}, Exact, face},
        {"highlight swatch", biHighlight, Dark, disabled, {7, 14}, Exact, [] { return QColor(255, 0, 0); }},

        // Padlock body (-8, -1)-(8, 10), keyhole x 0 from 3 to 6.
        {"locked light", biLock, Light, down, {10, 24}, Exact, lockRed},
        {"locked dark", biLock, Dark, down, {10, 24}, Exact, lockRed},
        {"locked stays red when disabled", biLock, Light,
         [](TBarButton &b) {
             // A closed lock keeps its full red when disabled, unlike ordinary ink, which fades to
             // a 40 percent blend. The open lock in the next row uses a 65 percent blend although
             // it is disabled too.
             b.SetDown(true);
             b.setEnabled(false);
         },
         {10, 24}, Exact, lockRed},
        {"open lock uses the undimmed text", biLock, Light, disabled, {10, 24},
         Exact, [] { return BlendColour(WorkspaceBackground(), WorkspaceText(), 65); }},
        {"keyhole", biLock, Dark, down, {15, 22}, Exact, [] { return WorkspaceBackground(); }},
        {"closed shackle", biLock, Light, down, {11, 14}, Exact, lockRed},
        {"open shackle leaves the right side open", biLock, Light, none, {20, 16}, Exact, face},

        // Notes icons: divider right of centre for shown and hidden, left
        // for expand and shrink; chevrons point opposite ways.
        {"shown: divider right", biNotesShown, Light, none, {19, 14}, Exact, text},
        {"shown: nothing left", biNotesShown, Light, none, {13, 12}, Exact, face},
        {"shown: chevron points right", biNotesShown, Light, none, {14, 17}, Inked, text},
        {"shown: no tip at the left", biNotesShown, Light, none, {12, 17}, NotInked, text},
        {"hidden: divider right", biNotesHidden, Light, none, {19, 14}, Exact, text},
        {"hidden: tip at the left", biNotesHidden, Light, none, {12, 17}, Inked, text},
        {"hidden: chevron not on the right", biNotesHidden, Light, none, {14, 17}, NotInked, text},
        {"expand: divider left", biNotesExpand, Light, none, {13, 14}, Exact, text},
        {"expand: nothing right", biNotesExpand, Light, none, {19, 12}, Exact, face},
        {"expand: tip at the left", biNotesExpand, Light, none, {17, 17}, Inked, text},
        {"shrink: divider left", biNotesShrink, Light, none, {13, 14}, Exact, text},
        {"shrink: tip at the right", biNotesShrink, Light, none, {19, 17}, Inked, text},
        {"shrink: no tip at the left", biNotesShrink, Light, none, {17, 17}, NotInked, text},

        // Link: two corner-7 boxes, pen 2, from (-10, -4) to (1, 4) and
        // (-1, -4) to (10, 4).
        {"link left box edge", biLink, Light, none, {7, 18}, Exact, text},
        {"link right box edge", biLink, Light, none, {24, 18}, Exact, text},
        {"link right of the right box", biLink, Light, none, {26, 18}, Exact, face},
        {"link box top", biLink, Light, none, {11, 14}, Exact, text},
        {"link box ends above y 4", biLink, Light, none, {11, 22}, Exact, face},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Must come before the button, so that the button is built and painted under this look,
        // and must last to the end of the turn because the expected colours are read after
        // painting.
        auto look = UseLook(c.look);
        TBarButton b(nullptr, c.icon);
        c.setup(b);
        const QImage img = Render(b);
        const QColor got = img.pixelColor(c.at);
        switch (c.kind) {
        case Exact:
            // The three channels together may differ by 3, which leaves room for rounding. Alpha
            // is checked apart because Distance does not see it.
            EXPECT_LE(Distance(got, c.want()), 3) << Rgb(got)<< " want " << Rgb(c.want());
            EXPECT_EQ(got.alpha(), 255);
            break;
        case Transparent:
            EXPECT_EQ(got.alpha(), 0) << Rgb(got);
            break;
        case Inked:
        case NotInked: {
            // In the light look a pixel of 100,110,120 is 204 away from the text colour and 415
            // from the face, so it counts as inked. A tie counts as not inked.
            const bool inked = Distance(got, c.want()) < Distance(got, FaceColour());
            EXPECT_EQ(inked, c.kind == Inked) << Rgb(got);
            break;
        }
        }
    }
}

// Black must come from the letters alone. The light text colour is already 126 away from black and
// the dark face 176, so neither passes the limit of 60, and the pale yellow swatch is further off
// still.
TEST(BarButton, HighlightLettersAreAlwaysBlack)
{
    for (Look look : {Light, Dark}) {
        for (bool enabled : {true, false}) {
            auto guard = UseLook(look);
            TBarButton b(nullptr, biHighlight);
            b.SetSwatch(QColor(255, 240, 120));
            b.setEnabled(enabled);
            const QImage img = Render(b);
            int black = 0;
            // The scanned box lies wholly inside the face. Transparent pixels outside it would
            // read as black and spoil the count.
            for (int y = 10; y < 26; ++y)
                for (int x = 6; x < 26; ++x)
                    black += Distance(img.pixelColor(x, y), Qt::black) < 60;
            EXPECT_GT(black, 5) << look << enabled;
        }
    }
}

// Every icon puts ink on its face. With AMBLET_SHOT_DIR set, the icon bar is
// also written there as PNG pictures in both looks, for checking by eye.
TEST(BarButton, EveryIconDrawsSomething)
{
    for (Look look : {Light, Dark}) {
        auto guard = UseLook(look);
        for (int i = 0; i < BarIconCount; ++i) {
            // The separator paints no face, so its transparent pixels would all differ from the
            // face colour and be counted as ink.
            if (i == biSeparator)
                continue;
            TBarButton b(nullptr, TBarIcon(i));
            const QImage img = Render(b);
            const QColor faceColour = FaceColour();
            int marked = 0;
            // The margins keep the face's outline out of the count, since in the light look it is
            // 94 away from the face and would pass the limit of 60. On a 32-pixel button the scan
            // covers x 5 to 27 and y 6 to 29.
            for (int y = 6; y < 30; ++y)
                for (int x = 5; x < b.width() - 4; ++x)
                    marked += Distance(img.pixelColor(x, y), faceColour) > 60;
            EXPECT_GT(marked, 12) << "icon " << i << " look " << look;
        }
    }

    const QString dir = qEnvironmentVariable("AMBLET_SHOT_DIR");
    // An ordinary run ends here; everything below only writes pictures.
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    for (Look look : {Light, Dark}) {
        auto guard = UseLook(look);
        // Declared after the guard, so the bar and the buttons it owns are destroyed before the
        // palette is restored.
        QWidget bar;
        QPalette pal = bar.palette();
        pal.setColor(QPalette::Window, WorkspaceBackground());
        bar.setPalette(pal);
        // Without this the bar would not paint its Window colour, and the gaps between buttons
        // would show the image's fill.
        bar.setAutoFillBackground(true);
        auto *rows = new QVBoxLayout(&bar);
        rows->setContentsMargins(6, 4, 6, 4);
        rows->setSpacing(4);
        // Adds an empty row and hands it back for filling. The outer layout owns it, so nobody
        // deletes it.
        auto row = [&] {
            auto *r = new QHBoxLayout;
            r->setSpacing(2);
            rows->addLayout(r);
            return r;
        };
        auto *all = row();
        for (int i = 0; i < BarIconCount; ++i)
            all->addWidget(new TBarButton(&bar, TBarIcon(i)));
        all->addStretch();

        // The states: hover, pressed, latched, disabled, arrow pressed,
        // locked, a captioned button.
        auto *states = row();
        // The setup runs before the button joins the row, so a width set there is already in force
        // when the layout measures it. It is called without a check, which is why the separator
        // passes a lambda that does nothing.
        auto add = [&](TBarIcon icon, const std::function<void(TBarButton *)> &setup) {
            auto *b = new TBarButton(&bar, icon);
            setup(b);
            states->addWidget(b);
        };
        add(biBold, [](TBarButton *b) { Enter(*b); });
        // No release follows, so the pressed look is still there when the bar is rendered at the
        // end.
        add(biItalic, [](TBarButton *b) { Mouse(*b, QEvent::MouseButtonPress, Qt::LeftButton, QPoint(5, 5)); });
        add(biUnderline, [](TBarButton *b) { b->SetDown(true); });
        add(biAlignLeft, [](TBarButton *b) { b->setEnabled(false); });
        add(biTextColour, [](TBarButton *b) {
            b->SetSwatch(QColor(40, 90, 220));
            // x 40 is in the arrow part of the 44-pixel button, and without a release the arrow
            // stays pressed for the picture.
            Mouse(*b, QEvent::MouseButtonPress, Qt::LeftButton, QPoint(40, 5));
        });
        add(biHighlight, [](TBarButton *b) { b->SetSwatch(QColor(255, 230, 80)); });
        add(biHighlight, [](TBarButton *b) {
            b->SetSwatch(QColor(255, 230, 80));
            b->setEnabled(false);
        });
        add(biLock, [](TBarButton *b) { b->SetDown(true); });
        add(biLock, [](TBarButton *b) {
            b->SetDown(true);
            b->setEnabled(false);
        });
        add(biLock, [](TBarButton *b) { b->setEnabled(false); });
        add(biSeparator, [](TBarButton *) {});
        add(biReadAloud, [](TBarButton *b) {
            b->Caption = QStringLiteral("Read Aloud");
            // BarButtonWidth is given only the icon and cannot allow for a caption, so the room
            // for the text is set by hand.
            b->setFixedWidth(110);
        });
        add(biExport, [](TBarButton *b) {
            b->Caption = QStringLiteral("Export");
            b->setFixedWidth(84);
            b->setEnabled(false);
        });
        states->addStretch();

        // The bar is never shown, so its size has to be taken from the layouts here, before the
        // image is made from it.
        bar.adjustSize();
        const QString name = look == Dark ? QStringLiteral("dark") : QStringLiteral("light");
        for (int scale : {1, 3}) {
            QImage img(bar.size() * scale, QImage::Format_ARGB32);
            // Has to be set before rendering. With a ratio of 3 a bar 400 units wide fills an
            // image of 1200 pixels, drawn in finer detail and not just enlarged.
            img.setDevicePixelRatio(scale);
            // Magenta appears in neither look, so a spot the bar fails to paint is easy to notice.
            img.fill(Qt::magenta);
            bar.render(&img);
            // Two looks and two scales give four files, with names such as iconbar-dark-x3.png.
            const QString path = QDir(dir).filePath(QStringLiteral("iconbar-%1-x%2.png").arg(name).arg(scale));
            EXPECT_TRUE(img.save(path)) << path.toStdString();
        }
    }
}

} // namespace
