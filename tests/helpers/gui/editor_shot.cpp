// Renders the editor with a sample scene into a PNG, in the light or the
// dark workspace look: editor_shot light|dark OUT.png
#include "IconBar.h"
#include "ZadadazeruMemo.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

// Draws a picture file, fills the editor with one sample text that uses the markup's different
// marks, and grabs the window that holds it. There is no event loop of its own running: events are
// processed by hand between the steps, so showing, styling and grabbing must stay in this order.
// On the way it prints how wide the hidden part of a link still is.
int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: editor_shot light|dark OUT.png\n");
        return 2;
    }
    QApplication app(argc, argv);
    // The palette is set before a widget exists, so the window and the editor are built with it. A
    // first argument other than "dark" gives the light look.
    if (QString::fromLocal8Bit(argv[1]) == QLatin1String("dark")) {
        QPalette pal = app.palette();
        pal.setColor(QPalette::Button, QColor(50, 50, 50));
        pal.setColor(QPalette::ButtonText, QColor(230, 230, 230));
        app.setPalette(pal);
    }
    QTemporaryDir dir;
    const QString pic = dir.filePath(QStringLiteral("harbour.png"));
    QImage img(640, 320, QImage::Format_RGB32);
    {
        // QImage starts with undefined pixels; the gradient covers all of them. The block ends the
        // painter before the image is saved.
        QPainter p(&img);
        QLinearGradient g(0, 0, 0, 320);
        g.setColorAt(0, QColor(120, 170, 220));
        g.setColorAt(1, QColor(20, 60, 110));
        p.fillRect(img.rect(), g);
        p.setBrush(QColor(240, 200, 80));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPoint(480, 90), 40, 40);
    }
    img.save(pic);

    QWidget win;
    win.resize(820, 900);
    QPalette wp = win.palette();
    wp.setColor(QPalette::Window, WorkspaceBackground());
    win.setPalette(wp);
    win.setAutoFillBackground(true);
    auto *lay = new QVBoxLayout(&win);
    lay->setContentsMargins(24, 24, 24, 24);
    auto *memo = new TZadadazeruMemo(&win);
    QFont f(QStringLiteral("DejaVu Serif"));
    f.setPointSizeF(13);
    memo->setFont(f);
    lay->addWidget(memo);
    const QString link = LinkStart(QStringLiteral("https://example.com/the/harbour/guide"));
    const QString text =
        HeadingMark(1, true) + QStringLiteral("Chapter One\n") + HeadingMark(2, false) +
        QStringLiteral("The Harbour\n") +
        QStringLiteral("The boats came in at dusk, *slow* and **heavy**, their lamps {red}red{/red} and "
                       "{blue}blue{/blue} on the water. She kept a {=yellow}note{/=yellow} of each one in the "
                       "book her father had left, and read about it in ") +
        link + QStringLiteral("the harbour guide{/link} later.\n") +
        QStringLiteral("->  A centred line  <-\n") + QStringLiteral("* * *\n") +
        QStringLiteral("<- Flush paragraph after the break, __underlined__ and {green}green{/green}.\n") +
        PictureLine(u"harbour.png") + QStringLiteral("\n") +
        QStringLiteral("\t\t12. A numbered paragraph that runs on long enough to wrap onto a second line so that "
                       "the hang shows.\n") +
        DividerLine() + QStringLiteral("\n") + QStringLiteral("->  Right-aligned text  ->");
    // The picture file is handed over before the text that names it, both within one style update.
    memo->BeginUpdateStyle();
    memo->SetPictureFiles({pic});
    memo->SetText(text);
    memo->EndUpdateStyle();
    win.show();
    // Several rounds, because handling one event can queue another, such as a layout after the
    // show.
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();
    memo->Restyle();
    QApplication::processEvents();

    // How much room the hidden link tag still takes on its line.
    const QTextBlock b = memo->document()->findBlockByNumber(2);
    // Block 2 is the long paragraph after the two headings, the one with the link. The search
    // gives -1 if the tag is not in the block's text, and then nothing is measured.
    const int at = int(b.text().indexOf(QStringLiteral("{link:")));
    if (at >= 0 && b.layout()->lineCount() > 0) {
        const QTextLine line = b.layout()->lineForTextPosition(at);
        // The width is the distance between the cursor positions before and after the tag on one
        // line. If the tag wrapped, only its share of that first line would count.
        std::printf("hidden link tag of %d units: %.2f px\n", int(link.size()),
                    line.cursorToX(at + int(link.size())) - line.cursorToX(at));
    }
    const bool ok = win.grab().save(QString::fromLocal8Bit(argv[2]));
    return ok ? 0 : 1;
}
