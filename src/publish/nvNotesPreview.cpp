// The notes preview writer: one markup line per heading and paragraph.
#include "nvNotesPreview.h"

#include "nvMarkup.h"

// WriteNotes drives this writer through the overrides below, which turn each call into lines by
// way of AddLine.
TPreviewWriter::TPreviewWriter(const TNvDocxOptions &options) : TDocWriter(options) {}

// Keeps Lines and Roles the same length, so an index fits both. Breaks become spaces because one
// entry must stay one line; "a\r\nb" gives two spaces between the letters.
void TPreviewWriter::AddLine(const QString &text, TPreviewLineRole role)
{
    QString line = text;
    line.replace(u'\r', u' ').replace(u'\n', u' ');
    Lines.append(line);
    Roles.resize(Lines.size());
    Roles[Lines.size() - 1] = role;
}

TPreviewLineRole TPreviewWriter::BodyRole() const
{
    return InSceneNotes ? TPreviewLineRole::SceneBody : TPreviewLineRole::ChapterBody;
}

void TPreviewWriter::SceneBreak(const QString &text)
{
    // An empty break still adds a blank line with a role, unlike pkEmpty in Para, which adds
    // nothing.
    AddLine(text.isEmpty() ? QString() : QStringLiteral("-> ") + text + QStringLiteral(" <-"), BodyRole());
}

void TPreviewWriter::Picture(const QString &fileName, const QString &name)
{
    AddLine(PictureLine(name), BodyRole());
    // Matches picture lines by order, not by line index: the second file belongs to the second
    // picture line.
    PictureFiles.append(fileName);
}

void TPreviewWriter::Para(TDocParaKind kind, int level, const QString &text)
{
    switch (kind) {
    case pkNormal:
    case pkFlush:
        AddLine(text, BodyRole());
        break;
    case pkCentred:
        AddLine(QStringLiteral("-> ") + text + QStringLiteral(" <-"), BodyRole());
        break;
    case pkBlock:
        // Level 2 gives two leading tabs; zero or a negative level gives none.
        AddLine(QString(qMax(level, 0), u'\t') + text, BodyRole());
        break;
    case pkEmpty:
        break;
    case pkHeading:
        AddLine(HeadingMark(level, false) + text, BodyRole());
        break;
    case pkCentredHeading:
        AddLine(HeadingMark(level, true) + text, BodyRole());
        break;
    case pkRight:
        // The closing arrow points right here, and left for centred text.
        AddLine(QStringLiteral("-> ") + text + QStringLiteral(" ->"), BodyRole());
        break;
    }
}

void TPreviewWriter::NoteTitle(const QString &text)
{
    AddLine(text, TPreviewLineRole::Title);
    AddLine(SubtitleText, TPreviewLineRole::Subtitle);
}

void TPreviewWriter::NoteHeading(const QString &text, bool chapter)
{
    if (chapter) {
        // Only chapters get a divider, and only once notes have started, so none precedes the
        // opening chapter.
        if (NotesStarted)
            AddLine(DividerLine(), TPreviewLineRole::Rule);
        AddLine(text, TPreviewLineRole::Chapter);
    } else {
        AddLine(text, TPreviewLineRole::Scene);
    }
}

// Ends the last line with a break too: "a" and "b" give "a\nb\n", and no lines give an empty
// string.
QString TNotesPreview::Text() const
{
    QString text;
    for (const QString &line : Lines)
        text += line + QLatin1Char('\n');
    return text;
}

TNotesPreview BuildNotesPreview(const TNvProject &project, const TNvDocxOptions &options)
{
    TPreviewWriter writer(options);
    WriteNotes(project, writer);
    TNotesPreview preview;
    // Must be read before the message below is added, which would make Lines non-empty.
    preview.HasNotes = !writer.Lines.isEmpty();
    preview.Lines = writer.Lines;
    preview.Roles = writer.Roles;
    preview.PictureFiles = writer.PictureFiles;
    // The message gets no role, so here Lines has one entry and Roles none; check HasNotes before
    // pairing them.
    if (!preview.HasNotes)
        preview.Lines.append(QStringLiteral("There are no notes in the selected chapters, scenes or planning sections."));
    return preview;
}
