/*
 * Picks the workspace colours from the system palette, and draws and runs the icon bar's buttons
 * by hand. Mouse events set flags and ask for a repaint; paintEvent then wraps the painter in a
 * TCanvas, and Paint lays down face, icon, caption and arrow in that order. A press records which
 * part was hit, and the release decides through Click whether clicked() or OnArrowClick follows.
 * Either handler may destroy the button, so no member may be touched after one has run until a
 * QPointer shows the button still exists.
 */
#include "IconBar.h"

#include "Canvas.h"

#include <QEnterEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPointer>

#include <algorithm>

namespace {

int RgbSum(const QColor &c)
{
    const QColor rgb = c.toRgb();
    return rgb.red() + rgb.green() + rgb.blue();
}

// The dark look's channels come first, the light look's last; the colour functions below pass
// their six numbers in that order.
QColor Pick(int dr, int dg, int db, int lr, int lg, int lb)
{
    return WorkspaceDark() ? QColor(dr, dg, db) : QColor(lr, lg, lb);
}

// Points relative to the icon centre.
QList<QPoint> At(int cx, int cy, std::initializer_list<QPoint> offsets)
{
    QList<QPoint> out;
    out.reserve(int(offsets.size()));
    for (const QPoint &p : offsets)
        out << QPoint(cx + p.x(), cy + p.y());
    return out;
}

} // namespace

bool WorkspaceDark()
{
    // Asked afresh every time: the system may have switched appearance.
    const QPalette system = QGuiApplication::palette();
    // The full sum is 765, so the limit lies at about half: a grey face of 127 gives 381 and is
    // dark, one of 128 gives 384 and goes on to the text test.
    if (RgbSum(system.color(QPalette::Button)) <= 383)
        return true;
    // Reached only with a lighter face. The text must average above 180 per channel: grey 180
    // gives 540 and stays light, grey 181 gives 543 and means dark.
    return RgbSum(system.color(QPalette::ButtonText)) >= 541;
}

QColor WorkspaceBackground() { return Pick(43, 47, 57, 237, 240, 247); }
QColor WorkspaceSidebar() { return Pick(35, 41, 53, 228, 235, 247); }
QColor WorkspaceText() { return Pick(233, 237, 245, 32, 40, 54); }
QColor WorkspaceSelection() { return Pick(67, 84, 119, 193, 211, 247); }
QColor WorkspaceDivider() { return Pick(62, 70, 84, 207, 215, 229); }

QColor BlendColour(const QColor &c1, const QColor &c2, int p)
{
    // Keeps both weights from going negative, so a mixed channel lies between its two inputs and
    // never leaves 0 to 255.
    p = std::clamp(p, 0, 100);
    const QColor a = c1.toRgb();
    const QColor b = c2.toRgb();
    // With p = 40, channels 43 and 233 give (60 * 43 + 40 * 233) / 100 = 119. At 0 and 100 the
    // result is exactly the one colour or the other.
    auto mix = [p](int x, int y) { return ((100 - p) * x + p * y) / 100; };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
}

// A split button's 44 is the plain 32 plus BarArrowWidth, so its icon part is as wide as a plain
// button. An icon that is to have an arrow needs its width here and its name in both FHasArrow
// tests, in the constructor and in SetIcon.
int BarButtonWidth(TBarIcon icon)
{
    switch (icon) {
    case biTextColour:
    case biHighlight:
        return 44;
    case biSeparator:
        return 19;
    case biZoomOut:
    case biZoomIn:
        return 24;
    default:
        return 32;
    }
}

TBarButton::TBarButton(QWidget *owner, TBarIcon icon)
    : QWidget(owner)
    , FIcon(icon)
    , FSwatch(255, 0, 0)
    , FHasArrow(icon == biTextColour || icon == biHighlight)
{
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(BarButtonWidth(icon), BarButtonHeight);
}

void TBarButton::SetIcon(TBarIcon value)
{
    if (value == FIcon)
        return;
    // Only the icon and its arrow change; the fixed size from the constructor stays, so going to
    // an icon of another width leaves the resizing to the owner.
    FIcon = value;
    FHasArrow = value == biTextColour || value == biHighlight;
    update();
}

void TBarButton::SetSwatch(const QColor &value)
{
    if (value == FSwatch)
        return;
    FSwatch = value;
    update();
}

// A click does not toggle this state; it changes only when the owner calls here.
void TBarButton::SetDown(bool value)
{
    if (value == FDown)
        return;
    FDown = value;
    update();
}

void TBarButton::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    FHover = true;
    update();
}

void TBarButton::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    // FLeftDown is left alone: whether a release counts is judged by its own position, not by
    // whether the mouse was away in between.
    FHover = false;
    FPressed = false;
    FArrowPressed = false;
    update();
}

void TBarButton::mousePressEvent(QMouseEvent *event)
{
    QWidget::mousePressEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    // Set before the separator test, which is harmless because Click turns separators away as
    // well.
    FLeftDown = true;
    if (FIcon == biSeparator)
        return;
    // On a button 44 wide the arrow part starts at x = 32; a press there is kept apart so that
    // Click can tell the two parts from each other.
    if (FHasArrow && event->position().x() >= ArrowLeft())
        FArrowPressed = true;
    else
        FPressed = true;
    update();
}

void TBarButton::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second press of a quick pair is an ordinary press.
    mousePressEvent(event);
}

void TBarButton::mouseReleaseEvent(QMouseEvent *event)
{
    QWidget::mouseReleaseEvent(event);
    QPointer<TBarButton> self(this);
    if (event->button() == Qt::LeftButton) {
        const bool wasDown = FLeftDown;
        // Cleared before Click, since the handler may delete the button or run for long; one press
        // can thus give one click at most.
        FLeftDown = false;
        if (wasDown && rect().contains(event->position().toPoint()))
            Click();
        // A click handler may have deleted the button.
        if (!self)
            return;
    }
    // The flags fall only after Click, which reads FArrowPressed to choose the handler. A release
    // of another mouse button comes here too and drops the pressed look.
    FPressed = false;
    FArrowPressed = false;
    update();
}

void TBarButton::Click()
{
    if (!isEnabled() || FIcon == biSeparator)
        return;
    if (!FArrowPressed) {
        emit clicked();
        return;
    }
    // Dropped before the handler runs, so that a repaint while its menu is open does not show the
    // arrow as pressed.
    FArrowPressed = false;
    update();
    QPointer<TBarButton> self(this);
    // Without a handler a press on the arrow does nothing; it does not fall back to clicked().
    if (OnArrowClick)
        OnArrowClick(this);
    if (!self)
        return;
    // The arrow opens a menu, which takes the mouse away without a leave.
    FHover = false;
    update();
}

void TBarButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    TCanvas canvas(&painter);
    canvas.Font = font();
    Paint(canvas);
}

void TBarButton::Paint(TCanvas &canvas)
{
    const int w = width();
    const int h = height();
    const QColor background = WorkspaceBackground();
    const QColor text = WorkspaceText();
    const QColor ink = isEnabled() ? text : BlendColour(background, text, 40);

    if (FIcon == biSeparator) {
        canvas.Pen = {BlendColour(background, text, 18), 1};
        canvas.Line(w / 2, 7, w / 2, h - 7);
        return;
    }

    QColor face;
    // Pressed and down win over hover, so a button that is down looks the same with the mouse over
    // it.
    if (FPressed || FArrowPressed || FDown)
        face = WorkspaceSelection();
    else if (FHover)
        face = BlendColour(background, text, 10);
    else
        face = BlendColour(background, Qt::white, WorkspaceDark() ? 5 : 55);
    canvas.Pen = {WorkspaceDivider(), 1};
    canvas.Brush = {face, true};
    canvas.RoundRect(1, 2, w - 1, h - 2, 9, 9);

    if (FHasArrow)
        canvas.Line(ArrowLeft(), 7, ArrowLeft(), h - 7);

    // The icon is centred in the part left of the arrow: 32 / 2 = 16 on a split button as on a
    // plain one. A caption fixes the centre at 17 instead, clear of the text that starts at 31.
    int cx = (FHasArrow ? ArrowLeft() : w) / 2;
    if (!Caption.isEmpty())
        cx = 17;
    const int cy = h / 2;

    // DrawIcon relies on this start: a pen of width 2 in the ink colour and no fill. Cases that
    // want something else change it themselves.
    canvas.Pen = {ink, 2};
    canvas.Brush.Solid = false;
    DrawIcon(canvas, cx, cy, ink);

    if (!Caption.isEmpty()) {
        canvas.Font = font();
        canvas.SetFontStyle(12, false, false, false);
        canvas.FontColor = ink;
        canvas.Brush.Solid = false;
        canvas.TextOut(31, cy - canvas.TextHeight(Caption) / 2, Caption);
    }

    if (FHasArrow) {
        // Half of BarArrowWidth, so the triangle sits in the middle of the arrow part: from 35 to
        // 41 on a button 44 wide.
        const int ax = ArrowLeft() + 6;
        // DrawIcon may leave the pen in the swatch colour, so pen and brush are set anew here.
        canvas.Pen = {ink, 1};
        canvas.Brush = {ink, true};
        canvas.Polygon({QPoint(ax - 3, cy - 1), QPoint(ax + 3, cy - 1), QPoint(ax, cy + 2)});
    }
}

void TBarButton::DrawIcon(TCanvas &c, int cx, int cy, const QColor &ink)
{
    auto hline = [&](int x1, int x2, int y) { c.Line(cx + x1, cy + y, cx + x2, cy + y); };
    auto line = [&](int x1, int y1, int x2, int y2) { c.Line(cx + x1, cy + y1, cx + x2, cy + y2); };
    auto pen = [&](int width) { c.Pen.Width = width; };
    // x is the flat side and dir, 1 or -1, the way the tip points, 4 further on. The brush stays
    // filled afterwards.
    auto arrowHead = [&](int x, int y, int dir) {
        c.Brush = {ink, true};
        c.Polygon(At(cx, cy, {{x, y - 3}, {x, y + 3}, {x + 4 * dir, y}}));
    };
    // Unlike the other helpers this takes y as a canvas position, not an offset from cy.
    auto glyph = [&](const QString &s, bool bold, bool italic, bool underline, int y) {
        c.Font = font();
        c.SetFontStyle(13, bold, italic, underline);
        c.FontColor = ink;
        c.Brush.Solid = false;
        c.TextOut(cx - c.TextWidth(s) / 2, y - c.TextHeight(s) / 2, s);
    };
    auto box = [&](int l, int t, int r, int b, int corner) {
        c.RoundRect(cx + l, cy + t, cx + r, cy + b, corner, corner);
    };
    // The two middle lines start at -1, leaving -8 to -4 free for the arrow head: outdent runs
    // from -4 to a tip at -8, indent the other way.
    auto indentLines = [&] {
        hline(-8, 8, -6);
        hline(-1, 8, -2);
        hline(-1, 8, 2);
        hline(-8, 8, 6);
    };
    auto firstIndentLines = [&] {
        hline(-9, 9, -2);
        hline(-9, 9, 3);
        hline(-9, 3, 8);
    };
    // Ends with the pen back at 2, so the chevron drawn next is heavier than the frame.
    auto notesFrame = [&](int dividerX) {
        pen(1);
        box(-9, -7, 9, 7, 3);
        line(dividerX, -7, dividerX, 7);
        pen(2);
    };

    switch (FIcon) {
    case biBold:
        glyph(QStringLiteral("B"), true, false, false, cy);
        break;
    case biItalic:
        glyph(QStringLiteral("I"), false, true, false, cy);
        break;
    case biUnderline:
        glyph(QStringLiteral("U"), false, false, true, cy);
        break;
    case biAlignCentre:
        hline(-7, 7, -6);
        hline(-4, 4, -2);
        hline(-7, 7, 2);
        hline(-4, 4, 6);
        break;
    case biOutdent:
        indentLines();
        pen(1);
        arrowHead(-4, 0, -1);
        break;
    case biIndent:
        indentLines();
        pen(1);
        arrowHead(-8, 0, 1);
        break;
    case biNoFirstIndent:
        hline(-9, 1, -7);
        pen(1);
        arrowHead(8, -7, -1);
        pen(2);
        firstIndentLines();
        break;
    case biFirstIndent:
        pen(1);
        arrowHead(-9, -7, 1);
        pen(2);
        hline(-1, 9, -7);
        firstIndentLines();
        break;
    case biTextColour:
        // Raised by 3 to make room for the swatch bar below.
        glyph(QStringLiteral("A"), false, false, false, cy - 3);
        pen(1);
        c.Pen.Color = FSwatch;
        c.Brush = {FSwatch, true};
        box(-8, 7, 8, 11, 3);
        break;
    case biHighlight: {
        pen(1);
        c.Pen.Color = FSwatch;
        c.Brush = {FSwatch, true};
        box(-10, -8, 10, 8, 4);
        // The letters stay black on the swatch in every look and state.
        const QString ab = QStringLiteral("ab");
        c.Font = font();
        c.SetFontStyle(12, false, false, false);
        c.FontColor = Qt::black;
        c.Brush.Solid = false;
        c.TextOut(cx - c.TextWidth(ab) / 2, cy - c.TextHeight(ab) / 2, ab);
        break;
    }
    // Paint draws the separator's line itself and returns before coming here.
    case biSeparator:
        break;
    case biZoomOut:
        hline(-5, 5, 0);
        break;
    case biZoomIn:
        hline(-5, 5, 0);
        line(0, -5, 0, 5);
        break;
    case biReadAloud:
        pen(1);
        c.Brush = {ink, true};
        c.Polygon(At(cx, cy, {{-9, -3}, {-5, -3}, {0, -8}, {0, 8}, {-5, 3}, {-9, 3}}));
        c.Brush.Solid = false;
        pen(2);
        c.Arc(cx - 2, cy - 5, cx + 6, cy + 5, -45, 90);
        c.Arc(cx - 4, cy - 9, cx + 10, cy + 9, -45, 90);
        break;
    case biHeading1:
        glyph(QStringLiteral("H1"), true, false, false, cy);
        break;
    case biHeading2:
        glyph(QStringLiteral("H2"), true, false, false, cy);
        break;
    case biHeading3:
        glyph(QStringLiteral("H3"), true, false, false, cy);
        break;
    case biNewBook:
        pen(1);
        box(-7, -9, 6, 9, 3);
        pen(2);
        hline(-4, 3, 0);
        line(0, -4, 0, 4);
        break;
    case biOpen:
        pen(1);
        c.Polyline(At(cx, cy, {{-9, 6}, {-9, -7}, {-2, -7}, {1, -4}, {8, -4}, {8, -1}}));
        c.Polygon(At(cx, cy, {{-9, 6}, {-6, -1}, {10, -1}, {7, 6}}));
        break;
    case biSave:
        pen(1);
        box(-8, -8, 8, 8, 3);
        c.Rectangle(cx - 4, cy - 8, cx + 4, cy - 3);
        c.Rectangle(cx - 4, cy + 2, cx + 4, cy + 8);
        break;
    case biFind:
        c.Ellipse(cx - 8, cy - 8, cx + 4, cy + 4);
        // The ring is centred on (-2, -2) with radius 6, so its edge on the diagonal is near (2,
        // 2), where the handle begins.
        line(2, 2, 8, 8);
        break;
    case biExport:
        pen(1);
        c.Polyline(At(cx, cy, {{-3, -2}, {-8, -2}, {-8, 8}, {8, 8}, {8, -2}, {3, -2}}));
        pen(2);
        line(0, 3, 0, -9);
        c.Polyline(At(cx, cy, {{-4, -5}, {0, -9}, {4, -5}}));
        break;
    case biLock: {
        pen(2);
        if (FDown) {
            // The locked red stays even on a disabled button.
            c.Pen.Color = WorkspaceDark() ? QColor(255, 116, 116) : QColor(190, 35, 48);
            box(-5, -10, 5, 4, 7);
        } else {
            // A fixed blend instead of ink, so the open lock also looks the same on a disabled
            // button.
            c.Pen.Color = BlendColour(WorkspaceBackground(), WorkspaceText(), 65);
            c.Polyline(At(cx, cy, {{-5, 1}, {-5, -6}, {-3, -9}, {2, -9}, {5, -6}, {5, -4}}));
        }
        // Takes the shackle's colour for the body, so it must come before the pen turns to the
        // background colour for the keyhole. The body is drawn over the shackle's lower end.
        c.Brush = {c.Pen.Color, true};
        box(-8, -1, 8, 10, 4);
        c.Pen.Color = WorkspaceBackground();
        line(0, 3, 0, 6);
        c.Brush.Solid = false;
        break;
    }
    case biNotesShown:
        notesFrame(3);
        c.Polyline(At(cx, cy, {{-4, -3}, {-1, 0}, {-4, 3}}));
        break;
    case biNotesHidden:
        notesFrame(3);
        c.Polyline(At(cx, cy, {{-1, -3}, {-4, 0}, {-1, 3}}));
        break;
    case biNotesExpand:
        notesFrame(-3);
        c.Polyline(At(cx, cy, {{4, -3}, {1, 0}, {4, 3}}));
        break;
    case biNotesShrink:
        notesFrame(-3);
        c.Polyline(At(cx, cy, {{1, -3}, {4, 0}, {1, 3}}));
        break;
    case biAlignLeft:
        hline(-8, 8, -6);
        hline(-8, 0, -2);
        hline(-8, 8, 2);
        hline(-8, 0, 6);
        break;
    case biPicture:
        pen(1);
        box(-9, -7, 9, 7, 2);
        c.Ellipse(cx + 2, cy - 5, cx + 6, cy - 1);
        c.Polyline(At(cx, cy, {{-8, 5}, {-3, -1}, {1, 3}, {4, 0}, {8, 5}}));
        break;
    case biLink:
        box(-10, -4, 1, 4, 7);
        box(-1, -4, 10, 4, 7);
        hline(-4, 4, 0);
        break;
    case biAlignRight:
        hline(-8, 8, -6);
        hline(0, 8, -2);
        hline(-8, 8, 2);
        hline(0, 8, 6);
        break;
    }
}
