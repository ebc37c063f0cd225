// Word import. Parts are taken out of the package one at a time into a
// private temporary folder, parsed with whitespace kept (Word's
// xml:space="preserve" texts), and the folder is removed at once. All
// paragraphs are read first, then two passes decide how chapters are found,
// then the book is written in one pass with each scene held as a list of
// lines and joined once.
#include "nvDocxImport.h"

#include "Exceptions.h"
#include "ZipArchive.h"
#include "nvInterchangePrivate.h"
#include "nvProject.h"
#include "nvSafeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <exception>

using namespace nvinterchange;

// ---- Package parts --------------------------------------------------------

std::optional<XmlDocument> ReadDocxPart(const QString &fileName, const QString &entryName)
{
    if (!IsSafeEntryName(entryName))
        throw EInOutError(QStringLiteral("The package part name \"%1\" is not allowed.").arg(entryName));
    const ZipReader zip = ZipReader::openFile(fileName);
    const std::optional<QByteArray> bytes = zip.readNamed(entryName);
    if (!bytes)
        return std::nullopt;
    // The part passes through a private folder of its own that is removed
    // however the parse ends.
    QTemporaryDir temp(QDir::tempPath() + QStringLiteral("/kalimport")
                       + QString::number(QCoreApplication::applicationPid()) + QStringLiteral("-XXXXXX"));
    if (!temp.isValid())
        throw EInOutError(QStringLiteral("Could not create folder \"%1\"").arg(temp.path()));
    const QString path = temp.path() + u'/' + entryName;
    EnsureDir(QFileInfo(path).path());
    AtomicWriteString(path, *bytes);
    return LoadXmlFile(path);
}

XmlDocument LoadXmlFile(const QString &fileName) { return ParseXmlTree(ReadFileToMemory(fileName)); }

// ---- XML helpers ------------------------------------------------------------

QString LocalName(const XmlNode *node) { return node ? node->localName().toString() : QString(); }

QString AttrValue(const XmlNode *node, QStringView name)
{
    if (!node)
        return QString();
    for (const XmlAttribute &a : node->attributes)
        if (a.localName() == name)
            return a.value;
    return QString();
}

const XmlNode *FindChild(const XmlNode *node, QStringView name) { return node ? node->firstChild(name) : nullptr; }

bool IsOn(const XmlNode *e)
{
    if (!e)
        return false;
    const QString v = AsciiLower(AttrValue(e, u"val"));
    return v != QLatin1String("0") && v != QLatin1String("false") && v != QLatin1String("none")
           && v != QLatin1String("off");
}

bool HasRuleShape(const XmlNode *node)
{
    if (!node)
        return false;
    for (const XmlNode &child : node->children) {
        if (!child.isElement())
            continue;
        for (const XmlAttribute &a : child.attributes)
            if (a.localName() == u"hr" && a.value == QLatin1String("t"))
                return true;
        if (HasRuleShape(&child))
            return true;
    }
    return false;
}

namespace {

// "val" + 1 of an outline level element; 0 unless that is 1 to 9.
int OutlineLevel(const XmlNode *outline)
{
    bool ok = false;
    int v = AttrValue(outline, u"val").toInt(&ok);
    if (!ok)
        v = -1;
    const int level = v + 1;
    return level >= 1 && level <= 9 ? level : 0;
}

} // namespace

void ReadHeadingStyles(const XmlDocument *styles, THeadingStyleMap &map)
{
    if (!styles)
        return;
    for (const XmlNode &style : styles->root.children) {
        if (!style.isElement() || style.localName() != u"style" || AttrValue(&style, u"type") != QLatin1String("paragraph"))
            continue;
        const QString id = AttrValue(&style, u"styleId");
        const QString name = AsciiLower(AttrValue(FindChild(&style, u"name"), u"val"));
        int level = 0;
        if (name.size() == 9 && name.startsWith(QLatin1String("heading ")) && name[8] >= u'1' && name[8] <= u'9')
            level = name[8].unicode() - u'0';
        else if (const XmlNode *outline = FindChild(FindChild(&style, u"pPr"), u"outlineLvl"))
            level = OutlineLevel(outline);
        if (level > 0 && !id.isEmpty())
            map.insert(id, level);
    }
}

// ---- Colours --------------------------------------------------------------

int ParseHexColour(const QString &s)
{
    if (s.size() != 6)
        return -1;
    int v = 0;
    for (QChar c : s) {
        const char16_t u = c.unicode();
        int digit = -1;
        if (u >= u'0' && u <= u'9')
            digit = u - u'0';
        else if (u >= u'a' && u <= u'f')
            digit = u - u'a' + 10;
        else if (u >= u'A' && u <= u'F')
            digit = u - u'A' + 10;
        if (digit < 0)
            return -1;
        v = v * 16 + digit;
    }
    return v;
}

int WordTextColour(const XmlNode *colour)
{
    if (!colour)
        return 0;
    const int v = ParseHexColour(AttrValue(colour, u"val"));
    if (v < 0 || IsGreyish(quint32(v)))
        return 0;
    return NearestColour(quint32(v), TextColourRgb);
}

int WordHighlight(const XmlNode *highlight, const XmlNode *shading)
{
    if (highlight) {
        const QString v = AsciiLower(AttrValue(highlight, u"val"));
        if (v.isEmpty() || v == QLatin1String("none"))
            return 0;
        if (v == QLatin1String("green") || v == QLatin1String("darkgreen"))
            return 2;
        if (v == QLatin1String("magenta") || v == QLatin1String("darkmagenta") || v == QLatin1String("red")
            || v == QLatin1String("darkred"))
            return 3;
        if (v == QLatin1String("cyan") || v == QLatin1String("darkcyan") || v == QLatin1String("blue")
            || v == QLatin1String("darkblue"))
            return 4;
        return 1;
    }
    if (shading) {
        const int fill = ParseHexColour(AttrValue(shading, u"fill"));
        if (fill < 0 || fill == 0xFFFFFF)
            return 0;
        return NearestColour(quint32(fill), HighlightRgb);
    }
    return 0;
}

// ---- Runs -------------------------------------------------------------------

void TRunCollector::Add(const QString &s, quint32 fmt)
{
    Text += s;
    Formats.resize(Text.size(), fmt);
}

void TRunCollector::Run(const XmlNode *run)
{
    const XmlNode *p = FindChild(run, u"rPr");
    quint32 fmt = 0;
    if (IsOn(FindChild(p, u"i")))
        fmt |= fmtItalic;
    if (IsOn(FindChild(p, u"b")))
        fmt |= fmtBold;
    if (const XmlNode *u = FindChild(p, u"u")) {
        const QString v = AttrValue(u, u"val");
        if (!v.isEmpty() && AsciiLower(v) != QLatin1String("none"))
            fmt |= fmtUnderline;
    }
    fmt |= quint32(WordTextColour(FindChild(p, u"color"))) << 4;
    fmt |= quint32(WordHighlight(FindChild(p, u"highlight"), FindChild(p, u"shd"))) << 8;
    static const QString space = QStringLiteral(" "), hyphen = QStringLiteral("-");
    for (const XmlNode &child : run->children) {
        if (!child.isElement())
            continue;
        const QStringView name = child.localName();
        if (name == u"t")
            Add(child.textContent(), fmt);
        else if (name == u"tab" || name == u"cr")
            Add(space, 0);
        else if (name == u"br") {
            if (AttrValue(&child, u"type") != QLatin1String("page"))
                Add(space, 0);
        } else if (name == u"noBreakHyphen")
            Add(hyphen, fmt);
    }
}

void TRunCollector::Walk(const XmlNode *element)
{
    if (!element)
        return;
    for (const XmlNode &child : element->children) {
        if (!child.isElement())
            continue;
        const QStringView name = child.localName();
        if (name == u"r")
            Run(&child);
        else if (name == u"del" || name == u"pPr" || name == u"commentRangeStart" || name == u"footnoteReference"
                 || name == u"endnoteReference")
            continue;
        else
            Walk(&child);
    }
}

// ---- Paragraphs ---------------------------------------------------------------

void ReadDocPara(TDocPara &p, const XmlNode *paragraph, const THeadingStyleMap &styles)
{
    p = TDocPara();
    const XmlNode *pPr = FindChild(paragraph, u"pPr");
    if (const XmlNode *style = FindChild(pPr, u"pStyle")) {
        const QString id = AttrValue(style, u"val");
        if (id.size() == 13 && id.startsWith(QLatin1String("SceneHeading")) && id[12] >= u'1' && id[12] <= u'3')
            p.SceneHeadingLevel = id[12].unicode() - u'0';
        else
            p.HeadingLevel = styles.value(id, 0);
    }
    if (p.HeadingLevel == 0 && p.SceneHeadingLevel == 0)
        if (const XmlNode *outline = FindChild(pPr, u"outlineLvl"))
            p.HeadingLevel = OutlineLevel(outline);
    if (const XmlNode *jc = FindChild(pPr, u"jc")) {
        const QString v = AttrValue(jc, u"val");
        p.Centred = v == QLatin1String("center");
        p.Right = v == QLatin1String("right") || v == QLatin1String("end");
    }
    p.Rule = FindChild(pPr, u"pBdr") != nullptr || HasRuleShape(paragraph);

    TRunCollector runs;
    runs.Walk(paragraph);
    p.PlainText = Trim(runs.Text);
    bool lossy = false;
    p.Markup = Trim(MarkupFromFormatted(runs.Text, runs.Formats, lossy, false));
    p.Tangled = lossy && !p.PlainText.isEmpty();
    if (p.HeadingLevel > 0 && !p.PlainText.isEmpty()) {
        // A heading that carries no chapter becomes a bold line. Bold is added
        // to every character so that bold runs of its own cannot cancel it.
        TFormatWords bold = runs.Formats;
        for (quint32 &f : bold)
            f |= fmtBold;
        bool boldLossy = false;
        const QString markup = Trim(MarkupFromFormatted(runs.Text, bold, boldLossy, false));
        p.BoldMarkup = boldLossy ? QLatin1String("**") + p.Markup + QLatin1String("**") : markup;
    }
}

void CollectDocParas(const XmlNode *parent, const THeadingStyleMap &styles, QList<TDocPara> &paras)
{
    if (!parent)
        return;
    for (const XmlNode &child : parent->children) {
        if (!child.isElement())
            continue;
        const QStringView name = child.localName();
        if (name == u"p") {
            paras.append(TDocPara());
            ReadDocPara(paras.last(), &child, styles);
        } else if (name != u"sectPr") {
            CollectDocParas(&child, styles, paras);
        }
    }
}

namespace {

// The lower-cased, trimmed title, or nothing when it is too long to be one.
std::optional<QString> TitleForm(const QString &s)
{
    const QString t = AsciiLower(Trim(s));
    if (t.toUtf8().size() > 60)
        return std::nullopt;
    return t;
}

} // namespace

bool IsChapterTitle(const QString &s)
{
    const std::optional<QString> t = TitleForm(s);
    if (!t)
        return false;
    return t->startsWith(QLatin1String("chapter ")) || *t == QLatin1String("prologue")
           || *t == QLatin1String("epilogue") || t->startsWith(QLatin1String("prologue:"))
           || t->startsWith(QLatin1String("epilogue:"));
}

bool IsPartTitle(const QString &s)
{
    const std::optional<QString> t = TitleForm(s);
    if (!t || !t->startsWith(QLatin1String("part ")))
        return false;
    const QString rest = Trim(QStringView(*t).mid(5));
    qsizetype k = 0;
    while (k < rest.size()
           && ((rest[k] >= u'0' && rest[k] <= u'9') || (rest[k] >= u'a' && rest[k] <= u'z')))
        ++k;
    const QString w = rest.left(k);
    if (w.isEmpty())
        return false;
    if (w[0] >= u'0' && w[0] <= u'9') {
        bool ok = false;
        const int n = w.toInt(&ok);
        return ok && n >= 0;
    }
    static const QStringList words = {"one",    "two",     "three",  "four",  "five",   "six",
                                      "seven",  "eight",   "nine",   "ten",   "eleven", "twelve",
                                      "first",  "second",  "third",  "fourth", "fifth", "sixth",
                                      "seventh", "eighth", "ninth",  "tenth", "last",   "final"};
    if (words.contains(w))
        return true;
    for (QChar c : w)
        if (c != u'c' && c != u'i' && c != u'l' && c != u'v' && c != u'x')
            return false;
    return true;
}

QString SqueezeBlanks(const QString &s)
{
    QString out;
    out.reserve(s.size());
    for (QChar c : s)
        if (c != u' ' && c != u'\t' && c != QChar(0xA0))
            out += c;
    return out;
}

// ---- Building the book ------------------------------------------------------

namespace {

QString ErrorText(const std::exception &e)
{
    if (const auto *own = dynamic_cast<const Exception *>(&e))
        return own->message();
    return QString::fromLocal8Bit(e.what());
}

// A part whose absence or damage the import can live with.
std::optional<XmlDocument> OptionalPart(const QString &fileName, const QString &entryName)
{
    try {
        return ReadDocxPart(fileName, entryName);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

} // namespace

void ImportDocx(const QString &fileName, TNvProject &project, const TDocxImportOptions &options,
                TDocxImportStats &stats)
{
    const bool splitByEmpty = options.EmptyLinesSplitScenes && options.SceneBreakText.isEmpty();
    stats = TDocxImportStats();

    std::optional<XmlDocument> document;
    try {
        document = ReadDocxPart(fileName, QStringLiteral("word/document.xml"));
    } catch (const std::exception &e) {
        throw Exception(QStringLiteral("This file can't be read as a Word document (") + ErrorText(e) + u')');
    }
    if (!document)
        throw Exception(QStringLiteral("This file is not a Word (.docx) document."));
    const std::optional<XmlDocument> styles = OptionalPart(fileName, QStringLiteral("word/styles.xml"));
    const std::optional<XmlDocument> core = OptionalPart(fileName, QStringLiteral("docProps/core.xml"));

    if (core) {
        for (const XmlNode &child : core->root.children) {
            if (!child.isElement())
                continue;
            if (child.localName() == u"title")
                stats.Title = Trim(child.textContent());
            else if (child.localName() == u"creator")
                stats.Author = Trim(child.textContent());
        }
    }
    THeadingStyleMap headingStyles;
    ReadHeadingStyles(styles ? &*styles : nullptr, headingStyles);

    const XmlNode *body = FindChild(&document->root, u"body");
    if (!body)
        throw Exception(QStringLiteral("This Word document has no text."));
    QList<TDocPara> paras;
    CollectDocParas(body, headingStyles, paras);

    bool levelUsed[10] = {};
    for (const TDocPara &p : paras)
        if (p.HeadingLevel >= 1 && !p.PlainText.isEmpty() && !IsPartTitle(p.PlainText))
            levelUsed[p.HeadingLevel] = true;
    const int chapterLevel = levelUsed[1] ? 1 : levelUsed[2] ? 2 : 0;
    bool byWords = false;
    if (chapterLevel == 0)
        for (const TDocPara &p : paras)
            if (p.SceneHeadingLevel == 0 && IsChapterTitle(p.PlainText)) {
                byWords = true;
                break;
            }
    if (chapterLevel > 0)
        stats.ChaptersFoundBy = QStringLiteral("Heading %1 paragraphs").arg(chapterLevel);
    else if (byWords)
        stats.ChaptersFoundBy = QStringLiteral("lines beginning \"Chapter\"");
    else
        stats.ChaptersFoundBy = QStringLiteral("none found: everything is in one chapter");

    TNvNode *chapter = nullptr;
    QString part;
    TNvNode *before = nullptr;
    QStringList lines;
    if (chapterLevel == 0 && !byWords) {
        chapter = project.AddChapter(QStringLiteral("Chapter 1"), -1);
        ++stats.Chapters;
    }

    const auto flushScene = [&] {
        while (!lines.isEmpty() && IsBlank(lines.last()))
            lines.removeLast();
        if (lines.isEmpty())
            return;
        const QString text = lines.join(u'\n');
        lines.clear();
        if (IsBlank(text))
            return;
        if (!chapter && !part.isEmpty()) {
            TNvNode *scene = project.UnusedNode->AddScene(QStringLiteral("After ") + part, -1);
            scene->SetText(AddFirstLineMark(text));
        } else if (chapter) {
            TNvNode *scene = chapter->AddScene(QStringLiteral("Scene %1").arg(chapter->GetChildCount() + 1), -1);
            scene->SetText(AddFirstLineMark(text));
            ++stats.Scenes;
        } else if (!before) {
            before = project.UnusedNode->AddScene(QStringLiteral("Before the first chapter"), -1);
            before->SetText(AddFirstLineMark(text));
        } else {
            before->SetText(before->Text + u'\n' + text);
        }
    };
    const auto isChapterPara = [&](const TDocPara &p) {
        if (chapterLevel == 1 || chapterLevel == 2)
            return p.HeadingLevel == chapterLevel && !p.PlainText.isEmpty();
        return byWords && IsChapterTitle(p.PlainText);
    };
    const auto isPartPara = [&](const TDocPara &p) {
        return !p.PlainText.isEmpty() && IsPartTitle(p.PlainText) && (p.HeadingLevel > 0 || byWords);
    };
    const QString breakSqueezed = SqueezeBlanks(options.SceneBreakText);

    for (const TDocPara &p : paras) {
        if (p.SceneHeadingLevel >= 1) {
            if (!p.PlainText.isEmpty()) {
                lines.append(HeadingMark(p.SceneHeadingLevel, p.Centred) + p.Markup);
                ++stats.ParagraphsWritten;
                if (p.Tangled)
                    ++stats.TangledParagraphs;
            }
        } else if (isPartPara(p)) {
            flushScene();
            project.AddPart(p.PlainText, -1);
            ++stats.Parts;
            chapter = nullptr;
            part = p.PlainText;
        } else if (isChapterPara(p)) {
            flushScene();
            part.clear();
            chapter = project.AddChapter(p.PlainText, -1);
            ++stats.Chapters;
        } else if (p.HeadingLevel == 0) {
            if (p.PlainText.isEmpty() && p.Rule) {
                if (splitByEmpty) {
                    lines.append(QStringLiteral("-> \u2500\u2500\u2500\u2500\u2500\u2500 <-"));
                    ++stats.ParagraphsWritten;
                } else {
                    flushScene();
                }
            } else if (p.PlainText.isEmpty()) {
                if (!lines.isEmpty()) {
                    if (options.EmptyLinesSplitScenes)
                        flushScene();
                    else
                        lines.append(QString());
                }
            } else if (!splitByEmpty && options.SceneBreakText.isEmpty() && IsBreakLine(p.PlainText)) {
                flushScene();
            } else if (!options.SceneBreakText.isEmpty() && breakSqueezed == SqueezeBlanks(p.PlainText)) {
                flushScene();
            } else {
                QString line = p.Markup;
                if (splitByEmpty && IsBreakLine(p.PlainText)) {
                    line = p.PlainText;
                    line.replace(u'*', QLatin1String("\\*"));
                    if (!p.Centred && !p.Right)
                        line = QLatin1String("<- ") + line;
                }
                if (p.Centred)
                    line = QLatin1String("-> ") + line + QLatin1String(" <-");
                else if (p.Right)
                    line = QLatin1String("-> ") + line + QLatin1String(" ->");
                if (p.Tangled)
                    ++stats.TangledParagraphs;
                lines.append(line);
                ++stats.ParagraphsWritten;
            }
        } else if (!p.PlainText.isEmpty()) {
            lines.append(QLatin1String("<- ") + p.BoldMarkup);
            ++stats.ParagraphsWritten;
        }
    }
    flushScene();

    if (splitByEmpty || !options.SceneBreakText.isEmpty())
        project.SetSceneBreak(options.SceneBreakText);
    if (!stats.Author.isEmpty())
        project.SetAuthor(stats.Author);
}
