/*
 * Parses byte strings into trees, looks at what the nodes hold, writes trees back to bytes and
 * parses those again. A round trip counts as right when ExpectSameTree finds no difference and a
 * second writing gives the same bytes. Refused input must raise EInOutError with a message that
 * names the reason, whether the XML is broken or goes over an XmlLimits bound. For text that XML
 * cannot hold, XmlSafeText gives the expected value, and the writing functions are held to it.
 */
#include "Exceptions.h"
#include "XmlTree.h"

#include <QElapsedTimer>
#include <QXmlStreamWriter>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Gathers what the round trip must survive: text of blanks alone, character references, CDATA next
// to text, a comment and a processing instruction, and a namespace declared further down than the
// root. On the root, mc:Ignorable stands before the declaration of its own prefix, which is
// allowed because declarations hold for the whole tag.
const char kWordPart[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<w:document xmlns:wpc=\"http://schemas.microsoft.com/office/word/2010/wordprocessingCanvas\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
    "mc:Ignorable=\"w14\" xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">"
    "<w:body>\n  <w:p w:rsidR=\"00A1\" w:rsidRDefault=\"00B2\"><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr>"
    "<w:r><w:rPr><w:b/><w:i w:val=\"0\"/><w:color w:val=\"C00000\"/></w:rPr>"
    "<w:t xml:space=\"preserve\">  </w:t></w:r>"
    "<w:r><w:t xml:space=\"preserve\"> Tom &amp; Jerry &lt;3 &#x263A; </w:t><w:br w:type=\"page\"/></w:r>"
    "<w:hyperlink r:id=\"rId5\"><w:r><w:t>link</w:t></w:r></w:hyperlink>"
    "<w:r><w:pict><v:rect o:hr=\"t\" style=\"width:0\"/></w:pict></w:r></w:p>\n"
    "  <w:p><w:r><w:t><![CDATA[a<b]]>c</w:t></w:r><!-- note --><w:r><w:t>d<?pi x?>e</w:t></w:r></w:p>\n"
    "<w:sectPr xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\"/></w:body></w:document>";

const QString kW = QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");

// Two trees are equal when kinds, names, namespaces, attributes in order and
// texts are; namespace declarations may move between equivalent spellings.
void ExpectSameTree(const XmlNode &a, const XmlNode &b, const std::string &where = "/")
{
    // ASSERT returns from this call alone, so after a mismatch the caller still goes on with the
    // next sibling.
    ASSERT_EQ(a.kind, b.kind) << where;
    // A text node has no name, attributes or children to compare, so its text settles it.
    if (a.isText()) {
        EXPECT_EQ(a.text, b.text) << where;
        return;
    }
    // Grows into a path from the root, such as "/w:document/w:body/", and is the only hint in a
    // failure to where the trees differ. Siblings with the same name share a path.
    const std::string here = where + a.qualifiedName.toStdString() + "/";
    EXPECT_EQ(a.qualifiedName, b.qualifiedName) << here;
    EXPECT_EQ(a.namespaceUri, b.namespaceUri) << here;
    // Must hold before the loop, which indexes both lists up to the size of the first.
    ASSERT_EQ(a.attributes.size(), b.attributes.size()) << here;
    for (qsizetype i = 0; i < a.attributes.size(); ++i) {
        EXPECT_EQ(a.attributes[i].qualifiedName, b.attributes[i].qualifiedName) << here;
        EXPECT_EQ(a.attributes[i].namespaceUri, b.attributes[i].namespaceUri) << here;
        EXPECT_EQ(a.attributes[i].value, b.attributes[i].value) << here;
    }
    // The same guard for the children, whose recursion indexes both trees together.
    ASSERT_EQ(a.children.size(), b.children.size()) << here;
    for (size_t i = 0; i < a.children.size(); ++i)
        ExpectSameTree(a.children[i], b.children[i], here);
}

// Builds one chain of elements, the innermost one empty: a depth of 3 gives
// "<a><a><a></a></a></a>". It therefore holds as many nodes as levels.
QByteArray Nested(int depth)
{
    QByteArray out;
    // Three bytes for the opening and four for the closing tag of a level, so 200000 levels take
    // 1.4 million bytes without growing the buffer.
    out.reserve(depth * 7);
    for (int i = 0; i < depth; ++i)
        out += "<a>";
    for (int i = 0; i < depth; ++i)
        out += "</a>";
    return out;
}

} // namespace

TEST(XmlTree, WordPartKeepsWhitespaceTextAttributeOrderAndPrefixes)
{
    const XmlDocument doc = ParseXmlTree(QByteArray(kWordPart));
    // Taken from the XML declaration. XmlTreeToBytes needs it to write standalone="yes" again.
    EXPECT_TRUE(doc.standalone);
    const XmlNode &root = doc.root;
    EXPECT_EQ(root.qualifiedName, QStringLiteral("w:document"));
    EXPECT_EQ(root.localName(), QStringLiteral("document"));
    EXPECT_EQ(root.namespaceUri, kW);
    // Namespace declarations are not kept as attributes. They go to the separate list checked
    // below, which holds the prefixes wpc, r, w, v, o and mc.
    ASSERT_EQ(root.attributes.size(), 1);
    EXPECT_EQ(root.attributes[0].qualifiedName, QStringLiteral("mc:Ignorable"));
    EXPECT_EQ(root.namespaces.size(), 6);

    const XmlNode *body = root.firstChild(u"body");
    ASSERT_NE(body, nullptr);
    // Line breaks and indentation between paragraphs are text nodes too.
    ASSERT_EQ(body->children.size(), 6u);
    // The six are text, w:p, text, w:p, text and w:sectPr, so the paragraphs stand at 1 and 3 and
    // not at 0 and 1.
    EXPECT_EQ(body->children[0].text, QStringLiteral("\n  "));
    const XmlNode &p = body->children[1];
    // Reading by index checks the order of the attributes, which a lookup by name would not show.
    EXPECT_EQ(p.attributes[0].qualifiedName, QStringLiteral("w:rsidR"));
    EXPECT_EQ(p.attributes[1].qualifiedName, QStringLiteral("w:rsidRDefault"));

    const XmlNode *firstRun = p.firstChild(u"r");
    ASSERT_NE(firstRun, nullptr);
    const XmlNode *t = firstRun->firstChild(u"t");
    ASSERT_NE(t, nullptr);
    // A text of blanks alone is content here. Dropping it as indentation would join words of the
    // book.
    EXPECT_EQ(t->textContent(), QStringLiteral("  "));
    EXPECT_EQ(t->attribute(u"xml:space"), QStringLiteral("preserve"));
    // The xml prefix is bound by the XML standard without a declaration, so the parser must supply
    // its namespace by itself.
    EXPECT_EQ(t->attributes[0].namespaceUri, QStringLiteral("http://www.w3.org/XML/1998/namespace"));
    // The three leading blanks come from two runs, two from the first and one from the second.
    // Text is collected through all levels, so the link's run counts too, while w:br and w:pict
    // add nothing.
    EXPECT_EQ(p.textContent(), QString::fromUtf8("   Tom & Jerry <3 ☺ link"));

    // CDATA and text around a comment or a processing instruction are one text.
    const XmlNode &p2 = body->children[3];
    // "a<b" comes from the CDATA section, "c" follows it in the same w:t, and "d" and "e" stand on
    // both sides of the processing instruction in the second run.
    EXPECT_EQ(p2.textContent(), QStringLiteral("a<bcde"));
    // One child means that the CDATA section and the text after it were merged into a single node.
    ASSERT_EQ(p2.children[0].children[0].children.size(), 1u);

    // Written and read again, the tree is the same, and writing is stable.
    const QByteArray once = XmlTreeToBytes(doc);
    // The source has CR LF after the declaration and the writer puts a single LF there. Bytes are
    // therefore compared between two writings and not with the source.
    EXPECT_TRUE(once.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:document "));
    EXPECT_TRUE(once.contains("xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\""));
    EXPECT_TRUE(once.contains("<w:t xml:space=\"preserve\">  </w:t>"));
    EXPECT_TRUE(once.contains("<w:p w:rsidR=\"00A1\" w:rsidRDefault=\"00B2\">"));
    // Prefixes must come back as they were read, since o:hr is found by its spelling as well as by
    // its namespace.
    EXPECT_TRUE(once.contains("<v:rect o:hr=\"t\" style=\"width:0\"/>"));
    const XmlDocument again = ParseXmlTree(once);
    EXPECT_TRUE(again.standalone);
    // Compares with the tree from the source, so a loss in writing shows even where the second
    // writing would repeat it.
    ExpectSameTree(doc.root, again.root);
    // Shows that nothing, such as a line break or a declaration, is added at each round.
    EXPECT_EQ(XmlTreeToBytes(again), once);
}

TEST(XmlTree, DeclaredEncodingsAreHonoured)
{
    // The emoji lies outside the 16-bit range, so the UTF-16 inputs hold a surrogate pair as well
    // as single units.
    const QString expected = QString::fromUtf8("Ça fait “été” 😀");
    const auto utf16 = [&](bool bigEndian) {
        QString doc = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?><a v=\"%1\">%1</a>").arg(expected);
        // The explicit length says that exactly two bytes are taken. They are the byte order mark,
        // FE FF for big-endian and FF FE for little-endian.
        QByteArray out(bigEndian ? "\xFE\xFF" : "\xFF\xFE", 2);
        for (QChar c : doc) {
            // For "Ç", U+00C7, the high byte is 00 and the low one C7, so big-endian output has 00
            // C7 and little-endian C7 00.
            const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xFF);
            out += bigEndian ? QByteArray{&hi, 1} + QByteArray{&lo, 1} : QByteArray{&lo, 1} + QByteArray{&hi, 1};
        }
        return out;
    };
    struct Case {
        const char *what;
        QByteArray input;
        QString text;
    };
    const QByteArray utf8 = expected.toUtf8();
    // The same text stands in the attribute and in the content, so both ways through the decoder
    // are checked. In the Latin-1 case the single byte E9 is "é"; read as UTF-8 it would be an
    // error, so the declared encoding must be what decides.
    const Case cases[] = {
        {"no declaration", "<a v=\"" + utf8 + "\">" + utf8 + "</a>", expected},
        {"UTF-8 declared", "<?xml version='1.0' encoding = 'utf-8'?><a v=\"" + utf8 + "\">" + utf8 + "</a>", expected},
        {"UTF-8 with byte order mark", "\xEF\xBB\xBF<?xml version=\"1.0\"?><a v=\"" + utf8 + "\">" + utf8 + "</a>",
         expected},
        {"UTF-16 little-endian", utf16(false), expected},
        {"UTF-16 big-endian", utf16(true), expected},
        {"Latin-1 declared", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a v=\"caf\xE9\">caf\xE9</a>",
         QString::fromUtf8("café")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const XmlDocument doc = ParseXmlTree(c.input);
        EXPECT_EQ(doc.root.textContent(), c.text);
        EXPECT_EQ(doc.root.attribute(u"v"), c.text);
    }
    // Bytes that are not UTF-8 in a UTF-8 document are an error, not guesswork.
    EXPECT_THROW(ParseXmlTree("<a>caf\xE9</a>"), EInOutError);
}

TEST(XmlTree, LookupsMatchLocalNamesNamespacesAndAttributes)
{
    // The children of the root are the text at 0, b:item at 1, a:item at 2, item at 3 and other at
    // 4. The cases below count on these positions.
    const XmlDocument doc = ParseXmlTree(
        "<root xmlns:a=\"urn:a\" xmlns:b=\"urn:b\">text<b:item b:val=\"1\" val=\"2\"/>"
        "<a:item a:val=\"3\"/><item/><other>x</other></root>");
    const XmlNode &root = doc.root;

    struct Find {
        const char *what;
        // Points into the tree, so the document must stay alive and its children unmoved until the
        // comparison.
        const XmlNode *found;
        int expectedIndex; // among root.children, -1 for none
    };
    const Find finds[] = {
        {"any namespace takes the first", root.firstChild(u"item"), 1},
        {"namespace b", root.firstChildNS(u"urn:b", u"item"), 1},
        {"namespace a", root.firstChildNS(u"urn:a", u"item"), 2},
        {"no namespace", root.firstChildNS(u"", u"item"), 3},
        {"unknown namespace", root.firstChildNS(u"urn:c", u"item"), -1},
        {"no such element", root.firstChild(u"missing"), -1},
        {"qualified names are no local names", root.firstChild(u"b:item"), -1},
    };
    for (const Find &f : finds) {
        // Comparing addresses and not contents shows that the lookup found this very node. The
        // items have the same local name, so a comparison by name could not tell them apart.
        const XmlNode *want = f.expectedIndex < 0 ? nullptr : &root.children[size_t(f.expectedIndex)];
        EXPECT_EQ(f.found, want) << f.what;
    }

    const XmlNode &b = root.children[1];
    EXPECT_EQ(b.attribute(u"b:val"), QStringLiteral("1"));
    EXPECT_EQ(b.attribute(u"val"), QStringLiteral("2"));
    // A null string equals an empty one in Qt, so this result does not tell a missing attribute
    // from an empty one. hasAttribute is there for that.
    EXPECT_EQ(b.attribute(u"missing"), QString());
    // The prefix is ignored and the first match in document order wins, here b:val with 1 before
    // val with 2.
    EXPECT_EQ(b.attributeLocal(u"val"), QStringLiteral("1"));
    EXPECT_TRUE(b.hasAttribute(u"b:val"));
    EXPECT_FALSE(b.hasAttribute(u"a:val"));
    EXPECT_EQ(b.attributes[0].namespaceUri, QStringLiteral("urn:b"));
    // An attribute without a prefix has no namespace, even where its element has one.
    EXPECT_EQ(b.attributes[1].namespaceUri, QString());
}

TEST(XmlTree, ChangingOneAttributeLeavesTheRestAsItWas)
{
    // Ends without a line break, while the expected output has one: the writer adds it after the
    // root.
    const QByteArray source =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<project version=\"3\" title=\"Winter\" author=\"A. Writer\">\n"
        "  <node id=\"root\" kind=\"root\">\n    <node id=\"c1\" title=\"One\"/>\n  </node>\n</project>";
    XmlDocument doc = ParseXmlTree(source);
    EXPECT_FALSE(doc.standalone);
    // Changing an attribute keeps its place between version and author. The ampersand and the
    // quotes are given raw and escaped by the writer, so a caller must not escape them first.
    doc.root.setAttribute(QStringLiteral("title"), QStringLiteral("Winter & \"Spring\""));
    // A name not yet there is added behind the existing attributes.
    doc.root.setAttribute(QStringLiteral("lastSelected"), QStringLiteral("c1"));
    const std::string out = XmlTreeToBytes(doc).toStdString();
    // Comparing the whole text shows that the indentation, which is kept as text nodes, is written
    // back without any new formatting.
    EXPECT_EQ(out,
              std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<project version=\"3\" title=\"Winter &amp; &quot;Spring&quot;\" "
                         "author=\"A. Writer\" lastSelected=\"c1\">\n"
                         "  <node id=\"root\" kind=\"root\">\n    <node id=\"c1\" title=\"One\"/>\n  </node>\n"
                         "</project>\n"));
}

TEST(XmlTree, HostileOrBrokenInputIsRefusedWithAReason)
{
    QByteArray laughs = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
    // Each entity repeats the one before it ten times: lol1 is ten times lol, lol2 is ten times
    // lol1, and lol9 would expand to a thousand million copies. The parser must therefore stop at
    // the document type and not at the size of the result.
    for (int i = 1; i <= 9; ++i)
        laughs += QStringLiteral("<!ENTITY lol%1 \"%2\">")
                      .arg(i)
                      .arg(QStringLiteral("&lol%1;").arg(i == 1 ? QString() : QString::number(i - 1)).repeated(10))
                      .toUtf8();
    laughs += "]><lolz>&lol9;</lolz>";

    // The bounds are small enough to count by hand, and each failing case goes over just one of
    // them. Nested(5) has five nodes, which is allowed, but five levels, which is not.
    XmlLimits tight;
    tight.maxDepth = 4;
    // Elements and texts both count. "<a><b/>x<c/>y<d/></a>" has the nodes a, b, x, c, y and d,
    // six in all and one too many.
    tight.maxNodes = 5;

    struct Case {
        const char *what;
        QByteArray input;
        XmlLimits limits;
        const char *expect;
    };
    // The message must name the document type when there is one, even if its entity is used later.
    // Without one, the undefined &nbsp; is an ordinary reading error. The truncated case stops
    // inside the root's start tag.
    const Case cases[] = {
        {"internal entity", "<!DOCTYPE a [<!ENTITY e \"secret\">]><a>&e;</a>", XmlLimits(), "document type declaration"},
        {"billion laughs", laughs, XmlLimits(), "document type declaration"},
        {"external entity",
         "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><a>&x;</a>", XmlLimits(),
         "document type declaration"},
        {"parameter entity", "<!DOCTYPE a [<!ENTITY % p SYSTEM \"http://localhost/x.dtd\"> %p;]><a/>", XmlLimits(),
         "document type declaration"},
        {"plain doctype", "<!DOCTYPE html><html/>", XmlLimits(), "document type declaration"},
        {"undefined entity", "<a>&nbsp;</a>", XmlLimits(), "could not be read"},
        {"deep nesting", Nested(257), XmlLimits(), "more than 256 levels"},
        {"very deep nesting", Nested(200000), XmlLimits(), "more than 256 levels"},
        {"over a tight depth", Nested(5), tight, "more than 4 levels"},
        {"over a tight node count", "<a><b/>x<c/>y<d/></a>", tight, "more than 5"},
        {"mismatched tags", "<a><b></a>", XmlLimits(), "could not be read"},
        {"empty input", "", XmlLimits(), "could not be read"},
        {"declaration only", "<?xml version=\"1.0\"?>", XmlLimits(), "could not be read"},
        {"undeclared prefix", "<w:p/>", XmlLimits(), "could not be read"},
        {"control character reference", "<a>&#1;</a>", XmlLimits(), "could not be read"},
        {"content after the root", "<a/><b/>", XmlLimits(), "could not be read"},
        {"truncated", QByteArray(kWordPart).left(300), XmlLimits(), "could not be read"},
    };
    for (const Case &c : cases) {
        // A refusal must also be quick: the time limit would catch a parser that expanded the
        // entities or walked the 200000 levels before it gave up.
        QElapsedTimer timer;
        timer.start();
        try {
            ParseXmlTree(c.input, c.limits);
            // Reached when nothing was thrown. An exception of another type is not caught here and
            // fails the whole test.
            ADD_FAILURE() << c.what << " was accepted";
        } catch (const EInOutError &e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.expect)))
                << c.what << ": " << e.message().toStdString();
        }
        EXPECT_LT(timer.elapsed(), 2000) << c.what;
    }

    // The bounds themselves are allowed.
    EXPECT_NO_THROW(ParseXmlTree(Nested(4), tight));
    // Exactly five nodes: a, b, x, c and y.
    EXPECT_NO_THROW(ParseXmlTree("<a><b/>x<c/>y</a>", tight));
    EXPECT_NO_THROW(ParseXmlTree(Nested(256)));
}

TEST(XmlTree, SafeTextKeepsOnlyWhatXmlCanHold)
{
    struct Case {
        QString in;
        QString out;
    };
    // Together they are U+1F600; apart, each is a lone surrogate that XML cannot hold.
    const QChar high(0xD83D), low(0xDE00);
    // Vertical tabs and form feeds become blanks, so the words around them stay apart, while other
    // forbidden control characters vanish. A lone surrogate becomes U+FFFD, and in high, high, low
    // just the first is lone. The literal with \x01 is split before "c", because the "c" would
    // otherwise be read as part of the hex number; the length 9 keeps its NUL.
    const Case cases[] = {
        {QStringLiteral("plain text"), QStringLiteral("plain text")},
        {QStringLiteral("line\vbreak\fpage"), QStringLiteral("line break page")},
        {QStringLiteral("tab\there\nnew\rcr"), QStringLiteral("tab\there\nnew\rcr")},
        {QString::fromUtf8("a\0b\x01" "c\x08\x0e\x1f" "d", 9), QStringLiteral("abcd")},
        {QString(high) + low, QString(high) + low},
        {QStringLiteral("x") + high, QStringLiteral("x") + QChar(0xFFFD)},
        {low + QStringLiteral("x"), QChar(0xFFFD) + QStringLiteral("x")},
        {QString(low) + high, QString(QChar(0xFFFD)) + QChar(0xFFFD)},
        {QString(high) + high + low, QString(QChar(0xFFFD)) + high + low},
        {QStringLiteral("a") + QChar(0xFFFE) + QChar(0xFFFF) + QChar(0xFFFD), QStringLiteral("a") + QChar(0xFFFD)},
        {QString(), QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(XmlSafeText(c.in), c.out) << c.in.toStdString();

    const QString clean = QStringLiteral("Nothing to change here, not even “this”.");
    // The same data pointer means that clean text is handed back shared, without a copy.
    EXPECT_EQ(XmlSafeText(clean).constData(), clean.constData());
}

TEST(XmlTree, EveryCodeUnitWrittenAsTextOrValueLoadsAgain)
{
    // Every UTF-16 unit, lone surrogates included, with a real pair at the end.
    QString all;
    // The counter is wider than 16 bits, since a char16_t would wrap to 0 and never end the loop.
    // Counting up also puts 0xDBFF right before 0xDC00, so those two form a pair in the middle,
    // while the other surrogates stay alone.
    for (int u = 0; u <= 0xFFFF; ++u)
        all += QChar(char16_t(u));
    all += QChar(0xD83D);
    all += QChar(0xDE00);
    // The expected result for both ways. The raw text goes into the writers, so they must do the
    // replacing themselves.
    const QString safe = XmlSafeText(all);

    struct Way {
        const char *what;
        // Writing is put off until the loop, so its failures show the name of the way in their
        // trace.
        std::function<QByteArray()> write;
    };
    const Way ways[] = {
        {"tree",
         [&] {
             // Builds the tree by hand, without a parser, so the forbidden characters get as far
             // as the writer.
             XmlDocument doc;
             doc.root.qualifiedName = QStringLiteral("a");
             doc.root.setAttribute(QStringLiteral("v"), all);
             XmlNode text;
             text.kind = XmlNode::Kind::Text;
             text.text = all;
             doc.root.children.push_back(text);
             return XmlTreeToBytes(doc);
         }},
        {"writer helpers",
         [&] {
             QByteArray out;
             // Writes straight into the byte array, which must outlive the writer.
             QXmlStreamWriter w(&out);
             w.writeStartDocument();
             w.writeStartElement(QStringLiteral("a"));
             XmlWriteAttribute(w, QStringLiteral("v"), all);
             XmlWriteTextElement(w, QStringLiteral("t"), all);
             XmlWriteCharacters(w, all);
             w.writeEndElement();
             w.writeEndDocument();
             // EXPECT and not ASSERT, because ASSERT cannot leave a function that returns a value.
             EXPECT_FALSE(w.hasError());
             return out;
         }},
    };
    for (const Way &way : ways) {
        SCOPED_TRACE(way.what);
        const XmlDocument back = ParseXmlTree(way.write());
        // An XML reader turns a raw tab or line break in a value into a blank, and a raw CR in
        // text into LF. Equality with the safe text therefore also shows that such characters are
        // written as references.
        EXPECT_EQ(back.root.attribute(u"v"), safe);
        const XmlNode *t = back.root.firstChild(u"t");
        // The tree way has no t element, and the root's whole text is the one written. With the
        // writer helpers the root holds t and then a text, so the last child is taken; textContent
        // would give the characters twice.
        const QString text = t ? back.root.children.back().text : back.root.textContent();
        EXPECT_EQ(text, safe);
        if (t) {
            EXPECT_EQ(t->textContent(), safe);
        }
    }
}
