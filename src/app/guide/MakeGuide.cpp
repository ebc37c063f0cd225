// Makes "Amblet User Guide.pdf" while the program is built: the guide's text
// becomes a book in memory, one chapter for each line that starts with "= ",
// and the program's own PDF export lays it out, as a writer's book would be.
//
//     amblet_make_guide <guide text> <PDF to write>
#include "Exceptions.h"
#include "nvDocx.h"
#include "nvPdf.h"
#include "nvProject.h"

#include <QFile>
#include <QGuiApplication>
#include <QStringList>

#include <cstdio>

namespace {

// The guide's chapters: titles and their texts.
QList<QPair<QString, QString>> Chapters(const QString &source)
{
    QList<QPair<QString, QString>> chapters;
    QStringList text;
    // Empty lines around a chapter's text go; a leading TAB is an indent.
    const auto flush = [&] {
        while (!text.isEmpty() && text.first().trimmed().isEmpty())
            text.removeFirst();
        while (!text.isEmpty() && text.last().trimmed().isEmpty())
            text.removeLast();
        if (!chapters.isEmpty())
            chapters.last().second = text.join(QLatin1Char('\n'));
        text.clear();
    };
    for (const QString &line : source.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("= "))) {
            flush();
            chapters.append({line.mid(2).trimmed(), QString()});
        } else {
            text.append(line);
        }
    }
    flush();
    return chapters;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: amblet_make_guide <guide text> <PDF to write>\n");
        return 2;
    }
    QFile file(args.at(1));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "amblet_make_guide: cannot read %s\n", qPrintable(args.at(1)));
        return 1;
    }
    const QList<QPair<QString, QString>> chapters = Chapters(QString::fromUtf8(file.readAll()));
    if (chapters.isEmpty()) {
        std::fprintf(stderr, "amblet_make_guide: %s holds no chapter\n", qPrintable(args.at(1)));
        return 1;
    }
    try {
        TNvProject guide;
        guide.SetTitle(QStringLiteral("Amblet User Guide"));
        for (const auto &chapter : chapters)
            guide.AddChapter(chapter.first, -1)->AddScene(chapter.first, -1)->SetText(chapter.second);
        TNvDocxOptions options = DefaultDocxOptions();
        options.FontName = QStringLiteral("DejaVu Sans");
        options.FontSize = 11;
        options.IndentFirstLines = false;
        options.TitlePage = false;
        options.ExportAll = true;
        ExportPdf(guide, args.at(2), options);
    } catch (const std::exception &e) {
        const auto *own = dynamic_cast<const Exception *>(&e);
        std::fprintf(stderr, "amblet_make_guide: %s\n", own ? qPrintable(own->message()) : e.what());
        return 1;
    }
    return 0;
}
