// Scrivener 3 import and the RTF reader it shares with rich paste.
//
// ImportScrivener turns a Scrivener 3 package (a folder ending in ".scriv")
// into parts, chapters, scenes, research notes, note folders, pictures and
// unused material of a new book, through the book's own adders only. The
// package is read, never changed, and is untrusted: item folders are named
// by checked identifiers, and no file outside the package is read.
//
// TRtfReader reads the RTF that word processors and the macOS text system
// write for running text into paragraphs of UTF-16 text with one format word
// per unit, their alignment and indents, and a colour table; embedded PNG and
// JPEG pictures are saved to files. RtfToText turns that into markup lines.
// Tables, lists, fields, fonts and sizes are read only as far as their text.
// The reader raises nothing on malformed RTF.
#pragma once

#include "nvMarkup.h"

#include <QByteArray>
#include <QList>
#include <QString>

class TNvProject;

// The character state of one open RTF group.
struct TRtfState {
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    int Fg = 0; // colour-table indexes, 0 for none
    int Bg = 0;
    bool Skip = false; // text of this group is thrown away
    bool InPict = false;
    bool InColorTbl = false;
    int UcSkip = 1; // fallback characters after a Unicode escape
    bool Deleted = false; // a tracked deletion: its text is not read
    bool InShape = false; // inside a drawing shape, whose picture is read
};

// One paragraph as read. Formats is 0-based, one word per unit of Text.
struct TPara {
    QString Text;
    TFormatWords Formats;
    bool Centred = false;
    bool Right = false;
    int LeftIndent = 0; // twips
    int FirstIndent = 0;
};

// A saved picture: its file and, from the reader, the index of the
// paragraph it stands in; RtfToText turns that into the index of the markup
// line after which it belongs (-1: before the first line).
struct TRtfPicture {
    QString File;
    int Index = -1;
};
using TRtfPictures = QList<TRtfPicture>;

class TRtfReader
{
public:
    QList<TPara> Paras; // the last one is the paragraph being built
    QList<qint32> ColourTable; // $RRGGBB, -1 for the automatic colour
    QString PicDir; // where pictures are saved; empty for none
    TRtfPictures *Pictures = nullptr; // receives saved pictures; not owned
    int Skipped = 0; // footnotes, annotations and pictures left out

    void Read(const QByteArray &rtf);
    void NewPara();
    void EndPara();
    void AddChar(QChar ch, const TRtfState &state);
    void SavePicture();

private:
    void PutChar(char16_t ch);
    void DoControlWord(const char *word, qsizetype length, int n, bool hasParam);

    TRtfState m_state;
    QList<TRtfState> m_stack;
    int m_toSkip = 0; // fallback characters still to drop
    bool m_centred = false;
    bool m_right = false;
    int m_leftIndent = 0;
    int m_firstIndent = 0;
    int m_red = 0, m_green = 0, m_blue = 0;
    bool m_colourGiven = false;
    QByteArray m_pictData;
    int m_nibble = -1;
    QString m_picExt;
};

// Removes Scrivener's placeholder tags ("<$Scr..." and "<!$Scr..." up to
// the next ">") together with their format words.
void StripScrivenerTags(TPara &p);

// RTF to markup lines joined by LF. With markFlushFirst a first paragraph
// without first-line indent gets the flush mark. Pictures are saved to
// picDir and listed in pictures when both are given, else counted in
// skipped. Plain mode keeps only italic, bold and underline, no block
// indents, and escapes the mark characters of the text. File errors while
// saving a picture are raised.
QString RtfToText(const QByteArray &rtf, bool markFlushFirst, const QString &picDir, TRtfPictures *pictures,
                  int &skipped, bool plain);

// ---- Scrivener 3 import ------------------------------------------------------

struct TScrivImportStats {
    int Parts = 0;
    int Chapters = 0;
    int Scenes = 0;   // in chapters and in Unused Material
    int Notes = 0;    // research notes
    int Pictures = 0; // picture items added
    int LeftOut = 0;  // binder items the book cannot hold
    int FootnotesLeftOut = 0; // footnotes, annotations and pictures dropped from main texts
};

// An existing folder holding a "*.scrivx" file.
bool IsScrivenerProject(const QString &path);

// Fills a new, empty book that has been saved once (pictures are copied into
// its folder at once). Raises Exception with an English sentence for a
// folder that is no Scrivener 3 project; XML, file and book errors pass
// through.
void ImportScrivener(const QString &path, TNvProject &project, TScrivImportStats &stats);
