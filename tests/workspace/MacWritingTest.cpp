// The writing bridge: clipboard flavours and their size limit, writing-aid
// switches, typing substitutions, spelling that skips marks, undo state and
// speech that never fails a run without sound.
#include "MacWriting.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTextEdit>
#include <QUndoStack>
#include <gtest/gtest.h>

namespace {

// A view that offers two of the five switches.
struct SwitchView : QTextEdit {
    // Neither name is declared by QTextEdit, so setProperty creates them as dynamic properties.
    // Both start as true, so that switching everything off is a visible change.
    SwitchView()
    {
        setProperty("continuousSpellCheckingEnabled", true);
        setProperty("automaticQuoteSubstitutionEnabled", true);
    }
    bool Spell() const { return property("continuousSpellCheckingEnabled").toBool(); }
    bool Quotes() const { return property("automaticQuoteSubstitutionEnabled").toBool(); }
};

TEST(BookClipboard, FourFlavoursWithoutEmptyRtf)
{
    const QString markup = QStringLiteral("*it* {link:aHR0cHM6Ly9leGFtcGxlLmNvbQ==}x{/link}");
    // The RTF bytes are empty, and an empty flavour must be left out, not offered with no content.
    PutBookClipboard(QStringLiteral("it x"), markup, QByteArray(), QString());
    const QMimeData *md = QGuiApplication::clipboard()->mimeData();
    // Stops the test on null because the pointer is used next. The clipboard owns this object, so
    // it must not be used after the setText below replaces it.
    ASSERT_NE(md, nullptr);
    EXPECT_TRUE(md->hasFormat(QLatin1String(MimePlain)));
    EXPECT_TRUE(md->hasFormat(QLatin1String(MimeHtml)));
    EXPECT_TRUE(md->hasFormat(QLatin1String(MimeBookText)));
    EXPECT_FALSE(md->hasFormat(QLatin1String(MimeRtf)));
    QString back;
    ASSERT_TRUE(BookClipboardMarkup(back));
    EXPECT_EQ(back, markup);
    EXPECT_TRUE(ClipboardRtf().isEmpty());

    QGuiApplication::clipboard()->setText(QStringLiteral("plain only"));
    // The string still holds the earlier markup, so this also shows that a failed read clears it.
    EXPECT_FALSE(BookClipboardMarkup(back));
    EXPECT_TRUE(back.isEmpty());
}

TEST(BookClipboard, RtfAboveTheLimitReadsEmpty)
{
    // The limit itself is still read; one byte more gives an empty result, not a shortened one.
    // The last row shows that the second RTF type is accepted too.
    struct Case {
        qint64 Size;
        const char *Type;
        bool Read;
    } cases[] = {{ClipboardLimit, MimeRtf, true}, {ClipboardLimit + 1, MimeRtf, false}, {5, MimeRtfAlt, true}};
    for (const Case &c : cases) {
        auto *md = new QMimeData;
        md->setData(QLatin1String(c.Type), QByteArray(c.Size, 'r'));
        // The clipboard takes ownership, which is why each row makes a new object and none is
        // deleted here.
        QGuiApplication::clipboard()->setMimeData(md);
        EXPECT_EQ(ClipboardRtf().size(), c.Read ? c.Size : 0) << c.Size;
    }
}

TEST(WritingAids, SwitchesOnlyWhatTheViewOffers)
{
    SwitchView view;
    SetWritingAids(&view, TWritingAids{});
    EXPECT_FALSE(view.Spell());
    EXPECT_FALSE(view.Quotes());
    SetWritingAids(&view, TWritingAids{true, true, true, true, true});
    EXPECT_TRUE(view.Spell());
    EXPECT_TRUE(view.Quotes());
    // Setting an unknown name would create a dynamic property, so the switch has to check that the
    // view has it first.
    EXPECT_FALSE(view.property("grammarCheckingEnabled").isValid());
    SetWritingAids(nullptr, TWritingAids{});
}

TEST(SmartTyping, QuotesAndDashes)
{
    // Remove counts the characters before the caret that the replacement swallows: after "a -" a
    // second hyphen removes 1 and puts in a dash. A quote opens at the start or after a bracket
    // and closes after a letter.
    struct Case {
        const char *Before;
        char16_t Typed;
        bool Quotes, Dashes;
        bool Changed;
        char16_t Replace;
        int Remove;
    } cases[] = {
        {"", u'"', true, true, true, u'\u201C', 0},     {"word", u'"', true, true, true, u'\u201D', 0},
        {"say (", u'\'', true, true, true, u'\u2018', 0}, {"don", u'\'', true, true, true, u'\u2019', 0},
        {"a -", u'-', true, true, true, u'\u2014', 1},   {"a -", u'-', true, false, false, 0, 0},
        {"word", u'"', false, true, false, 0, 0},       {"a", u'-', true, true, false, 0, 0},
    };
    for (const Case &c : cases) {
        QString rep;
        // Starts at -1 so that a call which forgets to set it cannot pass for 0.
        int remove = -1;
        const bool changed =
            SmartSubstitution(QString::fromUtf8(c.Before), QChar(c.Typed), c.Quotes, c.Dashes, rep, remove);
        SCOPED_TRACE(std::string(c.Before) + " + " + char(c.Typed));
        EXPECT_EQ(changed, c.Changed);
        if (c.Changed) {
            EXPECT_EQ(rep, QString(QChar(c.Replace)));
            EXPECT_EQ(remove, c.Remove);
        }
    }
}

TEST(Spelling, MarksAndLinksAreNotChecked)
{
    if (!SpellingAvailable())
        GTEST_SKIP() << "no dictionary";
    EXPECT_TRUE(WordMisspelt(u"wrodd"));
    EXPECT_FALSE(WordMisspelt(u"word"));
    const QString para = QStringLiteral("The *wrodd* {red}teh{/red} {link:aHR0cHM6Ly9leGFtcGxlLmNvbQ==}xqzt{/link} fine");
    const auto ranges = MisspeltInParagraph(para);
    // Two ranges, not three: the word inside the link is passed over. Each is a start and a length
    // in the text with its marks, so they fit the paragraph as it stands.
    ASSERT_EQ(ranges.size(), 2);
    EXPECT_EQ(para.mid(ranges[0].first, ranges[0].second), QStringLiteral("wrodd"));
    EXPECT_EQ(para.mid(ranges[1].first, ranges[1].second), QStringLiteral("teh"));
    // The same xqztw is reported as misspelt in the plain text below, so here the picture line
    // itself is what keeps it out.
    EXPECT_TRUE(MisspeltInParagraph(QStringLiteral("\u25A3 Picture: xqztw.png")).isEmpty());

    const QString text = QStringLiteral("good wrodd\nfine\nxqztw end");
    int s = 0, n = 0;
    ASSERT_TRUE(NextMisspelling(text, 0, s, n));
    EXPECT_EQ(text.mid(s, n), QStringLiteral("wrodd"));
    // The start is worked out before s and n are overwritten. The words lie at 5 and 16: searching
    // from 10 finds 16, and from 21 it wraps back to 5.
    ASSERT_TRUE(NextMisspelling(text, s + n, s, n));
    EXPECT_EQ(text.mid(s, n), QStringLiteral("xqztw"));
    ASSERT_TRUE(NextMisspelling(text, s + n, s, n)); // wraps round
    EXPECT_EQ(text.mid(s, n), QStringLiteral("wrodd"));
    // With nothing misspelt the wrapped search must end and return false.
    EXPECT_FALSE(NextMisspelling(QStringLiteral("all good here"), 0, s, n));
}

TEST(TextUndo, ClearedManagerCannotUndo)
{
    QTextEdit view;
    EXPECT_FALSE(MacCanUndo(&view));
    auto *stack = new QUndoStack(&view);
    // The stack is a child of the view and is given the agreed object name, so that it can be
    // found through the view.
    stack->setObjectName(QLatin1String(TextUndoManagerName));
    // An empty command changes nothing but is enough to make the stack undoable. The stack owns
    // it.
    stack->push(new QUndoCommand);
    EXPECT_TRUE(MacCanUndo(&view));
    ClearUndo(&view);
    EXPECT_FALSE(MacCanUndo(&view));
    EXPECT_FALSE(MacCanRedo(&view));
    EXPECT_TRUE(MacUndo());
}

TEST(Speech, StartsAndStopsWithoutSound)
{
    // A machine without an audio device may start no engine at all; only
    // the answers must stay consistent.
    const bool started = StartSpeaking(QStringLiteral("One."));
    if (started) {
        // The second text comes while the first may still be sounding, and must be accepted all
        // the same.
        EXPECT_TRUE(StartSpeaking(QStringLiteral("Two.")));
    }
    StopSpeaking();
    // Lets queued speech events arrive before the state is read.
    QApplication::processEvents();
    if (!started) {
        EXPECT_FALSE(IsSpeaking());
    }
}

} // namespace
