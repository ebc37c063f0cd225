// The notes preview of the Export window, before anything is exported: the
// notes walk run over a writer that lays nothing out but writes each heading
// and paragraph as one line of markup with its role in the preview, and
// collects the picture files of the picture lines. The window puts the text,
// the roles and the pictures into its editor control, which styles each line
// by its role (the window's FillNotesPreview, beside the editor control).
#pragma once

#include "nvDocx.h"

#include <QList>
#include <QString>
#include <QStringList>

// The role of a preview line; the ordinals are those of the editor
// control's TNotesPreviewRole, so the window hands them on by value.
enum class TPreviewLineRole : qint32 { None, Title, Subtitle, Chapter, Scene, ChapterBody, SceneBody, Rule };
using TPreviewLineRoles = QList<TPreviewLineRole>;

class TPreviewWriter : public TDocWriter
{
public:
    explicit TPreviewWriter(const TNvDocxOptions &options);

    QStringList Lines;
    TPreviewLineRoles Roles;      // one per line of Lines
    QStringList PictureFiles;     // one per picture line, in order

    // CR and LF inside Text become spaces.
    void AddLine(const QString &text, TPreviewLineRole role);
    TPreviewLineRole BodyRole() const;

    void TitlePage(const QString &, const QString &, int, const QString &, const QString &, const QString &) override {}
    void Heading(const QString &) override {}
    void PartHeading(const QString &) override {}
    void SceneBreak(const QString &text) override;
    void Picture(const QString &fileName, const QString &name) override;
    void Para(TDocParaKind kind, int level, const QString &text) override;
    void NoteTitle(const QString &text) override;
    void NoteHeading(const QString &text, bool chapter) override;
};

struct TNotesPreview
{
    QStringList Lines;
    TPreviewLineRoles Roles;  // may be shorter than Lines: a line without a role is ordinary
    QStringList PictureFiles;
    bool HasNotes = false;    // False: the one line says there is nothing to export

    // The editor's text: every line followed by LF.
    QString Text() const;
};

// What the Notes tab shows for these options (NotesMode on). The window's
// FillNotesPreview puts it into its editor inside one style update and
// answers HasNotes.
TNotesPreview BuildNotesPreview(const TNvProject &project, const TNvDocxOptions &options);
