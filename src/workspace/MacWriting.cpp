// Writing aids, clipboard flavours, undo routing and speech for the editors.
#include "MacWriting.h"

#include "nvMarkup.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMetaObject>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextToSpeech>
#include <QUndoStack>
#include <QVBoxLayout>

#include <enchant.h>

#include <array>

namespace {

// Null for a null handle and for a widget that is no QTextEdit, so the functions that take a
// view's handle test the result before using it.
QTextEdit *TextViewOf(QWidget *handle) { return qobject_cast<QTextEdit *>(handle); }

QString ViewText(QTextEdit *view)
{
    // toRawText parts paragraphs with U+2029, while NextMisspelling looks for LF. The swap is one
    // unit for one, so an offset found in this text is also a cursor position in the document.
    QString s = view->document()->toRawText();
    s.replace(QChar(0x2029), u'\n');
    return s;
}

// ---- Enchant dictionary ---------------------------------------------------

class Speller
{
public:
    // Built at the first call, which is when the dictionary is opened; later calls share the same
    // dictionary and the same remembered answers.
    static Speller &Get()
    {
        static Speller s;
        return s;
    }
    bool Ok() const { return FDict != nullptr; }
    bool Misspelt(QStringView word)
    {
        // With no dictionary no word counts as misspelt. The empty word has to leave here as well,
        // because MemoSlot reads a word's first unit.
        if (!FDict || word.isEmpty())
            return false;
        // Most of a text is its few common words: the last answer for a
        // word is kept in a slot picked cheaply, before the table of all.
        TMemo &memo = FMemo[MemoSlot(word)];
        if (QStringView(memo.Word) == word)
            return memo.Misspelt;
        // A text repeats its words: each is asked of the dictionary once,
        // until the words ignored change (a bound keeps the memory small).
        const auto known = FKnown.constFind(QString::fromRawData(word.data(), word.size()));
        if (known != FKnown.constEnd()) {
            // The memo takes the table's own key, not Word: Word is a view, and its characters may
            // be gone by the next call.
            memo = {known.key(), known.value()};
            return known.value();
        }
        const QByteArray u = word.toUtf8();
        // Enchant answers 0 for a known word, a positive number for an unknown one and a negative
        // one for an error. Testing for above 0 lets a word pass when the check itself fails.
        const bool misspelt = enchant_dict_check(FDict, u.constData(), u.size()) > 0;
        // The table is dropped whole, not trimmed. The memo slots may stay, since they hold
        // strings of their own and their answers are still right.
        if (FKnown.size() >= 50000)
            FKnown.clear();
        const QString key = word.toString();
        FKnown.insert(key, misspelt);
        memo = {key, misspelt};
        return misspelt;
    }
    QStringList Suggest(QStringView word)
    {
        QStringList out;
        if (!FDict || word.isEmpty())
            return out;
        const QByteArray u = word.toUtf8();
        size_t n = 0;
        // The list belongs to Enchant, so its words are copied out as UTF-8 and the list is handed
        // back. Null means no suggestions and gives an empty result.
        char **list = enchant_dict_suggest(FDict, u.constData(), u.size(), &n);
        if (list) {
            for (size_t i = 0; i < n; ++i)
                out << QString::fromUtf8(list[i]);
            enchant_dict_free_string_list(FDict, list);
        }
        return out;
    }
    void Ignore(QStringView word)
    {
        if (!FDict || word.isEmpty())
            return;
        const QByteArray u = word.toUtf8();
        enchant_dict_add_to_session(FDict, u.constData(), u.size());
        // The word was most likely asked about before it was ignored, so both stores may hold it
        // as misspelt. Unless both are emptied, Misspelt would go on giving the old answer.
        FKnown.clear();
        FMemo.fill(TMemo());
    }

private:
    Speller()
    {
        FBroker = enchant_broker_init();
        if (!FBroker)
            return;
        // Tried in this order until one opens: with a system locale of de_DE and no German
        // dictionary, en_US is asked for next. If none opens, FDict stays null and the whole class
        // passes every word.
        const QByteArray tags[] = {QLocale::system().name().toUtf8(), "en_US", "en_GB", "en"};
        for (const QByteArray &t : tags) {
            // "C" is the name of the locale without a language, so there is no dictionary to ask
            // for.
            if (t.isEmpty() || t == "C")
                continue;
            FDict = enchant_broker_request_dict(FBroker, t.constData());
            if (FDict)
                break;
        }
    }
    ~Speller()
    {
        if (FBroker) {
            // The dictionary was handed out by the broker, so it has to be given back before the
            // broker goes.
            if (FDict)
                enchant_broker_free_dict(FBroker, FDict);
            enchant_broker_free(FBroker);
        }
    }
    struct TMemo {
        QString Word;
        bool Misspelt = false;
    };
    // Mixes the length with the first, middle and last unit, so W must not be empty. "cart" and
    // "curt" agree in all four and share a slot; that costs a table lookup, not a wrong answer, as
    // Misspelt compares the whole word.
    static uint MemoSlot(QStringView w)
    {
        const qsizetype n = w.size();
        return (uint(n) * 40503u ^ w[0].unicode() * 31u ^ w[n / 2].unicode() * 7u ^ w[n - 1].unicode() * 131u) %
               uint(MemoSlots);
    }
    static constexpr int MemoSlots = 512;

    EnchantBroker *FBroker = nullptr;
    EnchantDict *FDict = nullptr;
    QHash<QString, bool> FKnown;
    // An unused slot holds an empty Word, which matches nothing because empty words are turned
    // away before the lookup.
    std::array<TMemo, MemoSlots> FMemo;
};

bool IsWordUnit(QChar c)
{
    // No ASCII character is a combining mark.
    if (c.unicode() < 0x80)
        return c.isLetterOrNumber() || c == u'\'';
    // Marks keep a letter with a separately written accent inside its word. U+2019 is the curly
    // apostrophe that SmartSubstitution puts into words such as "don’t".
    return c.isLetterOrNumber() || c.isMark() || c == QChar(0x2019);
}

// Calls Fn(start, length) for each word of S[from, to).
template <typename Fn> void ForWords(QStringView s, int from, int to, Fn fn)
{
    int i = from;
    while (i < to) {
        // A character beyond U+FFFF comes as two surrogates, and neither half counts as a letter
        // by itself. They are let through by name so that such a character doesn't cut a word in
        // two.
        while (i < to && !(s[i].isLetterOrNumber() || s[i].isSurrogate()))
            ++i;
        int j = i;
        while (j < to && (IsWordUnit(s[j]) || s[j].isSurrogate()))
            ++j;
        // Apostrophes belong to a word only inside it.
        int a = i, b = j;
        while (a < b && (s[a] == u'\'' || s[a] == QChar(0x2019)))
            ++a;
        // For "'don't'" the scan starts at 1 and runs to 7; the closing quote is taken off here,
        // and Fn gets start 1 and length 5. The inner apostrophe stays.
        while (b > a && (s[b - 1] == u'\'' || s[b - 1] == QChar(0x2019)))
            --b;
        if (b > a)
            fn(a, b - a);
        i = j > i ? j : i + 1;
    }
}

// Turns away words with a digit ("mp3"), single units and words without a letter. Surrogates don't
// count as letters here, so a run made of nothing else is not checked.
bool WorthChecking(QStringView w)
{
    bool letter = false;
    for (QChar c : w) {
        if (c.isDigit())
            return false;
        if (c.isLetter())
            letter = true;
    }
    return letter && w.size() > 1;
}

// ---- Speech -----------------------------------------------------------------

QTextToSpeech *SpeechEngine(bool create)
{
    // The application owns the engine, and the QPointer turns null when it is deleted. Tried
    // allows one creation per run; a call made before the application exists doesn't use it up.
    static QPointer<QTextToSpeech> engine;
    static bool tried = false;
    if (!engine && create && !tried && QCoreApplication::instance()) {
        tried = true;
        engine = new QTextToSpeech(QCoreApplication::instance());
    }
    return engine.data();
}

QByteArray LimitedData(const char *type, const char *alt = nullptr)
{
    const QClipboard *cb = QGuiApplication::clipboard();
    if (!cb)
        return {};
    const QMimeData *md = cb->mimeData();
    if (!md)
        return {};
    QByteArray data;
    // Alt is looked at only when Type is not offered at all. Data of exactly ClipboardLimit bytes
    // still passes; missing, empty and larger data all come back empty, so a caller has one case
    // to test.
    if (md->hasFormat(QLatin1String(type)))
        data = md->data(QLatin1String(type));
    else if (alt && md->hasFormat(QLatin1String(alt)))
        data = md->data(QLatin1String(alt));
    if (data.isEmpty() || data.size() > ClipboardLimit)
        return {};
    return data;
}

// The dialog that stands in for the system spelling panel: it walks the
// view's misspelt words from the selection on and offers the dictionary's
// suggestions.
class SpellingDialog : public QDialog
{
public:
    explicit SpellingDialog(QTextEdit *view) : QDialog(view->window()), FView(view)
    {
        setWindowTitle(QStringLiteral("Spelling"));
        setAttribute(Qt::WA_DeleteOnClose);
        auto *lay = new QVBoxLayout(this);
        FWord = new QLabel(this);
        lay->addWidget(FWord);
        FList = new QListWidget(this);
        lay->addWidget(FList);
        auto *row = new QHBoxLayout;
        auto *change = new QPushButton(QStringLiteral("Change"), this);
        auto *next = new QPushButton(QStringLiteral("Find Next"), this);
        auto *ignore = new QPushButton(QStringLiteral("Ignore"), this);
        auto *close = new QPushButton(QStringLiteral("Close"), this);
        row->addWidget(change);
        row->addWidget(next);
        row->addWidget(ignore);
        row->addStretch();
        row->addWidget(close);
        lay->addLayout(row);
        connect(change, &QPushButton::clicked, this, [this] { ChangeWord(); });
        connect(FList, &QListWidget::itemDoubleClicked, this, [this] { ChangeWord(); });
        connect(next, &QPushButton::clicked, this, [this] { FindNext(); });
        // The word is first accepted by the shared dictionary, then by the view, if it offers the
        // method. FindNext comes last, or it could stop at another occurrence of the same word.
        connect(ignore, &QPushButton::clicked, this, [this] {
            if (!FCurrent.isEmpty()) {
                IgnoreSpelling(FCurrent);
                if (FView)
                    QMetaObject::invokeMethod(FView, "ignoreSpelling", Q_ARG(QString, FCurrent));
            }
            FindNext();
        });
        connect(close, &QPushButton::clicked, this, &QDialog::close);
        // The first search runs before the dialog is shown, so it opens with a word and its
        // suggestions already in place.
        FindNext();
    }

private:
    void FindNext()
    {
        if (!FView)
            return;
        CheckDocumentNow(FView);
        // CheckDocumentNow hands its find over as the view's selection, so the word is read back
        // from the cursor. The selection is also what changeSpelling will replace.
        const QTextCursor c = FView->textCursor();
        FCurrent = c.hasSelection() ? c.selectedText() : QString();
        FList->clear();
        if (FCurrent.isEmpty()) {
            FWord->setText(QStringLiteral("No misspelt words were found."));
            return;
        }
        FWord->setText(FCurrent);
        FList->addItems(SpellingSuggestions(FCurrent));
        if (FList->count())
            FList->setCurrentRow(0);
    }
    void ChangeWord()
    {
        if (!FView || FCurrent.isEmpty() || !FList->currentItem())
            return;
        const QString word = FList->currentItem()->text();
        // False when the view offers no such method; the dialog then stays at the word instead of
        // moving on as if it had been changed.
        if (!QMetaObject::invokeMethod(FView, "changeSpelling", Q_ARG(QString, word)))
            return;
        FindNext();
    }
    // The dialog is not modal, so the view may be deleted while it is open; the pointer then turns
    // null and the buttons find nothing to act on.
    QPointer<QTextEdit> FView;
    QLabel *FWord;
    QListWidget *FList;
    QString FCurrent;
};

} // namespace

bool WritingAidsAvailable() { return true; }

void SetWritingAids(QWidget *handle, const TWritingAids &aids)
{
    QTextEdit *view = TextViewOf(handle);
    if (!view)
        return;
    // The order must match WritingAidProperties, since the two arrays are walked with one index.
    const bool values[5] = {aids.CheckSpelling, aids.CheckGrammar, aids.CorrectSpelling, aids.SmartQuotes,
                            aids.SmartDashes};
    for (int i = 0; i < 5; ++i)
        if (view->property(WritingAidProperties[i]).isValid())
            view->setProperty(WritingAidProperties[i], values[i]);
}

void ShowSpellingPanel(QWidget *handle)
{
    QTextEdit *view = TextViewOf(handle);
    if (!view)
        return;
    // Shown without waiting for it, so the writer can go on editing. Nobody keeps the pointer: the
    // dialog deletes itself on closing.
    auto *dlg = new SpellingDialog(view);
    dlg->show();
}

void CheckDocumentNow(QWidget *handle)
{
    QTextEdit *view = TextViewOf(handle);
    if (!view)
        return;
    const QString text = ViewText(view);
    const QTextCursor cur = view->textCursor();
    int start = 0, len = 0;
    // The search starts behind the selection, so each call moves on from the word the last one
    // selected. When nothing is found the cursor stays where it was.
    if (!NextMisspelling(text, cur.selectionEnd(), start, len))
        return;
    QTextCursor c(view->document());
    c.setPosition(start);
    // The anchor stays at the word's start while the position moves to its end, which selects the
    // word.
    c.setPosition(start + len, QTextCursor::KeepAnchor);
    view->setTextCursor(c);
    view->ensureCursorVisible();
}

QUndoStack *TextUndoManager(QWidget *handle)
{
    if (!handle)
        return nullptr;
    // Direct children only: a widget that merely contains a text view must not pass off that
    // view's undo stack as its own.
    return handle->findChild<QUndoStack *>(QLatin1String(TextUndoManagerName), Qt::FindDirectChildrenOnly);
}

namespace {
QUndoStack *FocusedUndo()
{
    // Climbs from the focused widget through its parents; the nearest one with an undo stack wins.
    // Null when nothing has the focus or no ancestor keeps a stack.
    for (QWidget *w = QApplication::focusWidget(); w; w = w->parentWidget())
        if (QUndoStack *s = TextUndoManager(w))
            return s;
    return nullptr;
}
} // namespace

bool MacUndo()
{
    if (!QCoreApplication::instance())
        return false;
    if (QUndoStack *s = FocusedUndo())
        s->undo();
    // True says that the program is running, not that something was undone: without a focused
    // stack, or with an empty one, the call still returns true.
    return true;
}

bool MacRedo()
{
    if (!QCoreApplication::instance())
        return false;
    if (QUndoStack *s = FocusedUndo())
        s->redo();
    return true;
}

bool MacCanUndo(QWidget *handle)
{
    QUndoStack *s = TextUndoManager(handle);
    return s && s->canUndo();
}

bool MacCanRedo(QWidget *handle)
{
    QUndoStack *s = TextUndoManager(handle);
    return s && s->canRedo();
}

void ClearUndo(QWidget *handle)
{
    if (QUndoStack *s = TextUndoManager(handle))
        s->clear();
}

QByteArray ClipboardRtf() { return LimitedData(MimeRtf, MimeRtfAlt); }

QByteArray ClipboardHtml() { return LimitedData(MimeHtml); }

void PutBookClipboard(const QString &plain, const QString &markup, const QByteArray &rtf, const QString &html)
{
    QClipboard *cb = QGuiApplication::clipboard();
    if (!cb)
        return;
    // All flavours go into one object, because setMimeData replaces the whole clipboard content.
    // The clipboard then owns the object, so it is not deleted here.
    auto *md = new QMimeData;
    md->setText(plain);
    // An empty RTF flavour would still be listed as on offer, and a program that prefers RTF would
    // paste nothing.
    if (!rtf.isEmpty())
        md->setData(QLatin1String(MimeRtf), rtf);
    md->setData(QLatin1String(MimeHtml), html.toUtf8());
    md->setData(QLatin1String(MimeBookText), markup.toUtf8());
    cb->setMimeData(md);
}

bool BookClipboardMarkup(QString &markup)
{
    markup.clear();
    const QClipboard *cb = QGuiApplication::clipboard();
    const QMimeData *md = cb ? cb->mimeData() : nullptr;
    if (!md || !md->hasFormat(QLatin1String(MimeBookText)))
        return false;
    // Empty data under this flavour is a valid answer: true with empty markup. False with empty
    // markup means the flavour is missing or too large.
    const QByteArray data = md->data(QLatin1String(MimeBookText));
    if (data.size() > ClipboardLimit)
        return false;
    markup = QString::fromUtf8(data);
    return true;
}

namespace {
// One table for the whole run, made on first use with its function pointers null.
// ClipboardConverters returns a reference to it, so a later SetClipboardConverters shows through.
TClipboardConverters &Converters()
{
    static TClipboardConverters c;
    return c;
}
} // namespace

void SetClipboardConverters(const TClipboardConverters &converters) { Converters() = converters; }

const TClipboardConverters &ClipboardConverters() { return Converters(); }

QString PlainTextHtml(const QString &plain)
{
    QString out = QStringLiteral("<html><body>");
    // Empty parts are kept, so blank lines survive: "a<b", a line break and nothing more gives
    // "<p>a&lt;b</p><p></p>".
    const QStringList paras = plain.split(u'\n');
    for (const QString &p : paras)
        out += QStringLiteral("<p>") + p.toHtmlEscaped() + QStringLiteral("</p>");
    out += QStringLiteral("</body></html>");
    return out;
}

bool StartSpeaking(const QString &text)
{
    QTextToSpeech *engine = SpeechEngine(true);
    if (!engine || engine->state() == QTextToSpeech::Error)
        return false;
    // Ends what is still being read, so that the new text takes its place.
    engine->stop();
    engine->say(text);
    return engine->state() != QTextToSpeech::Error;
}

void StopSpeaking()
{
    if (QTextToSpeech *engine = SpeechEngine(false))
        engine->stop();
}

bool IsSpeaking()
{
    // Asks without creating: a question about speech, or a request to stop it, must not start an
    // engine.
    QTextToSpeech *engine = SpeechEngine(false);
    return engine && engine->state() == QTextToSpeech::Speaking;
}

bool SpellingAvailable() { return Speller::Get().Ok(); }

bool WordMisspelt(QStringView word) { return Speller::Get().Misspelt(word); }

QStringList SpellingSuggestions(QStringView word) { return Speller::Get().Suggest(word); }

QString SureCorrection(QStringView word)
{
    if (!WorthChecking(word) || !WordMisspelt(word))
        return {};
    const QStringList s = SpellingSuggestions(word);
    // Two or more suggestions would mean guessing, so they count like none at all.
    return s.size() == 1 ? s.first() : QString();
}

void IgnoreSpelling(QStringView word) { Speller::Get().Ignore(word); }

namespace {

// Misspelt words of Para, of its text spans only when Spans is given,
// leaving out the word that touches Skip.
QList<QPair<int, int>> Misspelt(QStringView para, const TMarkSpans *spans, int skip)
{
    QList<QPair<int, int>> out;
    if (para.isEmpty() || !SpellingAvailable())
        return out;
    // These lines are markup as a whole, so no word in them is the writer's prose.
    if (IsPictureLine(para) || IsDividerLine(para) || IsBreakLine(para))
        return out;
    auto check = [&](int from, int to) {
        ForWords(para, from, to, [&](int s, int n) {
            // Both ends count: for a word at 4 of length 3, a Skip from 4 to 7 leaves it out, so a
            // word isn't marked while the caret is still at its end. A Skip of -1 touches no word.
            if (skip >= s && skip <= s + n)
                return;
            const QStringView w = para.mid(s, n);
            if (WorthChecking(w) && WordMisspelt(w))
                out.append({s, n});
        });
    };
    if (!spans) {
        check(0, int(para.size()));
        return out;
    }
    // Marks and spans with a link are left out. The ranges are offsets into Para, not into the
    // span, so the results need no shifting.
    for (const TMarkSpan &sp : *spans)
        if (!sp.IsMark && sp.Link.isEmpty())
            check(sp.Start, sp.Start + sp.Length);
    return out;
}

} // namespace

QList<QPair<int, int>> MisspeltInParagraph(QStringView para)
{
    // Spans are worked out only where marks are possible; otherwise the paragraph is checked in
    // one run.
    if (!MayHaveMarks(para))
        return Misspelt(para, nullptr, -1);
    const TMarkSpans spans = ParagraphSpans(para);
    return Misspelt(para, &spans, -1);
}

QList<QPair<int, int>> MisspeltInParagraph(QStringView para, const TMarkSpans *spans, int skip)
{
    return Misspelt(para, spans, skip);
}

bool NextMisspelling(QStringView text, int from, int &start, int &length)
{
    start = length = 0;
    const int n = int(text.size());
    from = qBound(0, from, n);
    // Two rounds: from the paragraph of From to the end, then from the start.
    for (int round = 0; round < 2; ++round) {
        int p = 0;
        if (round == 0) {
            p = from;
            // Goes back to the paragraph's start because the check needs whole paragraphs. With
            // "aa bb", LF, "cc" and From 4, the words at 0 and 3 are skipped as lying before From,
            // and the one at 6 is the first candidate. Round two can still return those at 0 and
            // 3.
            while (p > 0 && text[p - 1] != u'\n')
                --p;
        }
        // P may equal N: that is the empty paragraph after a final LF, or an empty text. The step
        // to E + 1 then ends the loop.
        while (p <= n) {
            int e = p;
            while (e < n && text[e] != u'\n')
                ++e;
            for (const auto &w : MisspeltInParagraph(text.mid(p, e - p))) {
                const int s = p + w.first;
                if (round == 0 && s < from)
                    continue;
                // Round one has already looked at everything from From on, so reaching it again
                // means there is nothing to find.
                if (round == 1 && s >= from)
                    return false;
                start = s;
                length = w.second;
                return true;
            }
            if (round == 1 && e >= from)
                return false;
            p = e + 1;
        }
    }
    return false;
}

bool SmartSubstitution(QStringView before, QChar typed, bool quotes, bool dashes, QString &replace, int &remove)
{
    replace.clear();
    remove = 0;
    // "a-" and a typed "-" give "a" and an em dash: the earlier hyphen is the one unit removed. A
    // third hyphen follows a dash, not a hyphen, and stays as typed.
    if (dashes && typed == u'-' && before.endsWith(u'-')) {
        remove = 1;
        replace = QString(QChar(0x2014));
        return true;
    }
    if (quotes && (typed == u'"' || typed == u'\'')) {
        // The start of a paragraph counts as a space, so a quote typed there opens.
        const QChar prev = before.isEmpty() ? QChar(u' ') : before.back();
        // Quotes open after a space, a line separator, an opening bracket, a dash or another
        // opening quote, and close after anything else. An apostrophe in "don't" follows a letter
        // and so gets U+2019.
        const bool opening = prev.isSpace() || prev == QChar(0x2028) || QStringView(u"([{\u2014\u2013\u201C\u2018").contains(prev);
        if (typed == u'"')
            replace = QString(QChar(opening ? 0x201C : 0x201D));
        else
            replace = QString(QChar(opening ? 0x2018 : 0x2019));
        return true;
    }
    return false;
}
