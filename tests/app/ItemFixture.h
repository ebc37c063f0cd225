// A book with something of every kind for the tests of the item commands,
// and small helpers to find, select and outline its items.
#pragma once

#include "MainFormFixture.h"

#include <QImage>

class ItemTest : public MainFormTest
{
protected:
    QString Book;
    int Books = 0;

    // Story: Harbour (Arrival, Inn, Night), the part Book Two, Hill (Climb).
    // People and Places, unsorted: Ann Lee, Crew (Bob Ray), Port.
    // Research Notes: Places (Quay), Weather. Unused Material: Old (Cut), Zed.
    TMainForm *Open(const std::function<void(TNvProject &)> &more = {})
    {
        Form.reset();
        Book = MakeBook(QStringLiteral("Novel %1").arg(++Books), [&more](TNvProject &b) {
            b.SetKeepPeopleSorted(false);
            TNvNode *harbour = b.AddChapter(QStringLiteral("Harbour"), -1);
            for (const char *s : {"Arrival", "Inn", "Night"})
                harbour->AddScene(QString::fromLatin1(s), -1);
            b.AddPart(QStringLiteral("Book Two"), -1);
            b.AddChapter(QStringLiteral("Hill"), -1)->AddScene(QStringLiteral("Climb"), -1);
            b.AddPerson(QStringLiteral("Ann Lee"), -1, nullptr);
            b.AddPerson(QStringLiteral("Bob Ray"), -1, b.AddPeopleFolder(QStringLiteral("Crew"), -1, nullptr));
            b.AddPlace(QStringLiteral("Port"), -1, nullptr);
            b.AddNote(QStringLiteral("Quay"), -1, b.AddNoteFolder(QStringLiteral("Places"), -1, nullptr));
            b.AddNote(QStringLiteral("Weather"), -1, nullptr);
            TNvNode *old = b.AddChapter(QStringLiteral("Old"), -1);
            old->AddScene(QStringLiteral("Cut"), -1);
            b.MoveNode(old, b.UnusedNode, 0);
            TNvNode *zed = b.AddPerson(QStringLiteral("Zed"), -1, nullptr);
            b.MoveNode(zed, b.UnusedNode, 1);
            if (more)
                more(b);
        });
        TMainForm *f = OpenForm(Book);
        f->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(f));
        return f;
    }

    static TNvNode *In(const TNvProject &book, const QString &title)
    {
        std::function<TNvNode *(TNvNode *)> find = [&](TNvNode *n) -> TNvNode * {
            if (NodeCaptionOf(n) == title)
                return n;
            for (TNvNode *c : n->Children)
                if (TNvNode *hit = find(c))
                    return hit;
            return nullptr;
        };
        for (TNvNode *top : {book.RootNode, book.PeopleNode, book.ResearchNode, book.UnusedNode})
            if (TNvNode *hit = find(top))
                return hit;
        return nullptr;
    }
    TNvNode *N(const QString &title) const { return In(*Form->Project, title); }

    // As the writer clicks a row; an empty title clears the selection.
    void Select(TNvNode *node)
    {
        if (!node) {
            Form->Tree->clearSelection();
            Form->Tree->setCurrentItem(nullptr);
            return;
        }
        QTreeWidgetItem *row = Form->TreeNodeOf(node);
        ASSERT_NE(row, nullptr);
        Form->Tree->scrollToItem(row);
        const QRect r = Form->Tree->visualItemRect(row);
        QTest::mouseClick(Form->Tree->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(r.x() + 8, r.center().y()));
        ASSERT_EQ(Form->SelectedNode(), node);
    }
    void Select(const QString &title) { Select(title.isEmpty() ? nullptr : N(title)); }
    // Adds a row to the selection as Command-click does.
    void SelectAlso(const QString &title)
    {
        QTreeWidgetItem *row = Form->TreeNodeOf(N(title));
        ASSERT_NE(row, nullptr);
        Form->Tree->scrollToItem(row);
        const QRect r = Form->Tree->visualItemRect(row);
        QTest::mouseClick(Form->Tree->viewport(), Qt::LeftButton, Qt::ControlModifier, QPoint(r.x() + 8, r.center().y()));
    }

    QString SelectedTitle() const { return NodeCaptionOf(Form->SelectedNode()); }
    QString Status() const { return Form->StatusMessage->text(); }

    // "Harbour(Arrival,Inn)" for a node and everything in it.
    static QString Outline(const TNvNode *node)
    {
        QString s = NodeCaptionOf(node);
        if (node->GetChildCount() == 0)
            return s;
        QStringList children;
        for (const TNvNode *c : node->Children)
            children << Outline(c);
        return s + QLatin1Char('(') + children.join(QLatin1Char(',')) + QLatin1Char(')');
    }

    // The book as it lies on disk once the window has saved it and let go.
    std::unique_ptr<TNvProject> Disk()
    {
        EXPECT_TRUE(Form->SaveNow(false));
        Form.reset();
        auto book = std::make_unique<TNvProject>();
        book->LoadFromFolder(Book, {});
        return book;
    }

    // A picture file of that size in the temporary folder.
    QString Picture(const QString &name, const QSize &size = QSize(40, 30), const QColor &colour = Qt::blue)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = Dir.filePath(name);
        EXPECT_TRUE(image.save(path));
        return path;
    }
    QString TextFile(const QString &name, const QByteArray &data = "not a picture\n")
    {
        const QString path = Dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return path;
    }
};
