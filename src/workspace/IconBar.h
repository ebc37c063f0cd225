// The workspace look every window shares: the light and dark palette, picked
// afresh on every call from the system's button colours so that a repaint
// after the system changes appearance follows at once, and TBarButton, the
// self-drawn button of the icon bar with its icons drawn in code.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>

class TCanvas;

// True when the system's button face is dark, or its button text very light.
bool WorkspaceDark();
QColor WorkspaceBackground();
QColor WorkspaceSidebar();
QColor WorkspaceText();
QColor WorkspaceSelection();
QColor WorkspaceDivider();

// P percent of c2 mixed into c1, per channel, integer division. A painting
// step of the button; windows use the named colours above.
QColor BlendColour(const QColor &c1, const QColor &c2, int p);

enum TBarIcon {
    biBold,
    biItalic,
    biUnderline,
    biAlignCentre,
    biOutdent,
    biIndent,
    biNoFirstIndent,
    biFirstIndent,
    biTextColour,
    biHighlight,
    biSeparator,
    biZoomOut,
    biZoomIn,
    biReadAloud,
    biHeading1,
    biHeading2,
    biHeading3,
    biNewBook,
    biOpen,
    biSave,
    biFind,
    biExport,
    biLock,
    biNotesShown,
    biNotesHidden,
    biNotesExpand,
    biNotesShrink,
    biAlignLeft,
    biPicture,
    biLink,
    biAlignRight,
};
constexpr int BarIconCount = biAlignRight + 1;

// The width a button gets for its icon; every button is this high.
int BarButtonWidth(TBarIcon icon);
constexpr int BarButtonHeight = 36;
// The arrow part of a split button is this wide, at the right.
constexpr int BarArrowWidth = 12;

class TBarButton : public QWidget
{
    Q_OBJECT

public:
    TBarButton(QWidget *owner, TBarIcon icon);

    TBarIcon Icon() const { return FIcon; }
    void SetIcon(TBarIcon value);
    QColor Swatch() const { return FSwatch; }
    void SetSwatch(const QColor &value);
    bool Down() const { return FDown; }
    void SetDown(bool value);

    bool HasArrow() const { return FHasArrow; }
    bool Hover() const { return FHover; }
    bool Pressed() const { return FPressed; }
    bool ArrowPressed() const { return FArrowPressed; }
    // Where the arrow part begins.
    int ArrowLeft() const { return width() - BarArrowWidth; }

    // Drawn right of the icon; empty for an icon-only button. Set by the
    // owner, who also sizes the button to hold it.
    QString Caption;
    // Called instead of clicked() when the press was on the arrow part.
    std::function<void(TBarButton *)> OnArrowClick;

signals:
    void clicked();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void Click();
    void Paint(TCanvas &canvas);
    void DrawIcon(TCanvas &canvas, int cx, int cy, const QColor &ink);

    TBarIcon FIcon;
    QColor FSwatch;
    bool FHasArrow = false;
    bool FHover = false;
    bool FPressed = false;
    bool FArrowPressed = false;
    bool FDown = false;
    // The left button went down on this button; a release over it clicks.
    bool FLeftDown = false;
};
