// The bridge from the editors to the services that act on text: the
// writing-aid switches of a text view, spelling through Enchant, a
// suggestions dialog and a check of the document, undo and redo through the
// focused text view's undo manager, the clipboard's book-text flavours, and
// reading text aloud. Keeps no state of its own but the spelling dictionary
// and the one speech engine, both made on first use.
//
// A "handle" is the editor's text view (a QTextEdit). A view takes part in
// the writing aids by offering the Qt properties named below, and in
// spelling changes by offering the invokable methods below; the bridge only
// touches what a view offers.
#pragma once

#include "nvMarkup.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QStringView>

class QUndoStack;
class QWidget;

struct TWritingAids {
    bool CheckSpelling = false;
    bool CheckGrammar = false;
    bool CorrectSpelling = false;
    bool SmartQuotes = false;
    bool SmartDashes = false;
};

// Property names of the five switches, in the order of TWritingAids.
inline constexpr const char *WritingAidProperties[5] = {
    "continuousSpellCheckingEnabled", "grammarCheckingEnabled", "automaticSpellingCorrectionEnabled",
    "automaticQuoteSubstitutionEnabled", "automaticDashSubstitutionEnabled"};

// Object name of the undo manager a text view keeps as its direct child.
inline constexpr const char *TextUndoManagerName = "TextUndoManager";
// Invokable methods a text view offers to the spelling dialog:
// changeSpelling(QString) replaces the selection undoably, and
// ignoreSpelling(QString) stops marking a word in this run.

// Clipboard flavours.
inline constexpr const char *MimePlain = "text/plain";
inline constexpr const char *MimeHtml = "text/html";
inline constexpr const char *MimeRtf = "text/rtf";
inline constexpr const char *MimeRtfAlt = "application/rtf";
inline constexpr const char *MimeBookText = "application/x-amblet-booktext";
// Clipboard data above this size is not read.
inline constexpr qint64 ClipboardLimit = 64LL * 1024 * 1024;

bool WritingAidsAvailable();
void SetWritingAids(QWidget *handle, const TWritingAids &aids);
void ShowSpellingPanel(QWidget *handle);
void CheckDocumentNow(QWidget *handle);

QUndoStack *TextUndoManager(QWidget *handle);
bool MacUndo();
bool MacRedo();
bool MacCanUndo(QWidget *handle);
bool MacCanRedo(QWidget *handle);
void ClearUndo(QWidget *handle);

QByteArray ClipboardRtf();
QByteArray ClipboardHtml();
void PutBookClipboard(const QString &plain, const QString &markup, const QByteArray &rtf, const QString &html);
bool BookClipboardMarkup(QString &markup);

// Conversions of book text for other programs, supplied by the interchange
// layer (the program's entry sets them at start-up). Where none are set, as
// in the editor's own tests, copies carry plain text (and an HTML form of
// it) and pastes from other programs take their plain text.
struct TClipboardConverters {
    QByteArray (*MarkupToRtf)(const QString &markup) = nullptr;
    QString (*MarkupToHtml)(const QString &markup) = nullptr;
    // Rich text of another program (RTF or HTML bytes) to markup; False
    // when it cannot be read.
    bool (*RichToMarkup)(const QByteArray &rtf, const QByteArray &html, QString &markup) = nullptr;
};
void SetClipboardConverters(const TClipboardConverters &converters);
const TClipboardConverters &ClipboardConverters();
// HTML of plain text, paragraph by paragraph, for when no converter exists.
QString PlainTextHtml(const QString &plain);

bool StartSpeaking(const QString &text);
void StopSpeaking();
bool IsSpeaking();

// ---- Spelling -------------------------------------------------------------

// False when no dictionary could be opened; every check then passes.
bool SpellingAvailable();
bool WordMisspelt(QStringView word);
QStringList SpellingSuggestions(QStringView word);
// The one correction to make without asking: the word is misspelt and the
// dictionary offers exactly one suggestion. Empty otherwise.
QString SureCorrection(QStringView word);
// Accept the word for the rest of this run.
void IgnoreSpelling(QStringView word);
// Misspelt words of one paragraph of markup, as 0-based UTF-16 offsets and
// lengths within it; marks, picture lines, dividers and scene breaks are
// never checked.
QList<QPair<int, int>> MisspeltInParagraph(QStringView para);
// The same with the paragraph's display spans (ParagraphSpans) when they
// are known, else Nil; the word that touches offset Skip is left out.
QList<QPair<int, int>> MisspeltInParagraph(QStringView para, const TMarkSpans *spans, int skip);
// The first misspelt word at or after From (wrapping round once), as a
// 0-based UTF-16 range of Text (LF between paragraphs). False when none.
bool NextMisspelling(QStringView text, int from, int &start, int &length);

// ---- Typing substitutions ---------------------------------------------------

// What typing Typed after Before (the text of the paragraph up to the caret)
// becomes: Replace takes the place of the last Remove units of Before and of
// the typed character. False when the character stays as typed.
bool SmartSubstitution(QStringView before, QChar typed, bool quotes, bool dashes, QString &replace,
                       int &remove);
