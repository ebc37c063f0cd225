// A fresh folder with its own settings folder, for tests that create, open
// and save whole books.
#pragma once

#include "nvDiskState.h"
#include "nvProject.h"
#include "nvSettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <functional>

namespace booktest {

inline void WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

inline QByteArray ReadBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QString MessageOf(const std::function<void()> &work)
{
    try {
        work();
    } catch (const Exception &e) {
        return e.message();
    }
    return QStringLiteral("(nothing raised)");
}

// Temporary files of the checked writes anywhere in a book folder.
inline QStringList TemporaryFiles(const QString &folder)
{
    QStringList found;
    for (const QString &sub : {QString(), QStringLiteral("/content"), QStringLiteral("/notes"),
                               QStringLiteral("/pictures")})
        for (const QString &name : QDir(folder + sub).entryList({QStringLiteral("*.tmp")}, QDir::Files))
            found.append(name);
    return found;
}

// The disk state equals a full capture of the folder.
inline bool InStep(const TNvProject &book)
{
    TDiskStateList fresh;
    CaptureDiskState(book.Folder, fresh);
    return fresh == book.DiskState;
}

// Attribute names of the first element named element in an XML file, in order.
inline QStringList AttributeNames(const QByteArray &xml, const QString &element)
{
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == element) {
            QStringList names;
            for (const QXmlStreamAttribute &a : reader.attributes())
                names.append(a.name().toString());
            return names;
        }
    }
    return {};
}

class BookFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        SetSettingsFolderForTesting(dir.filePath(QStringLiteral("settings")));
    }

    void TearDown() override
    {
        book.Clear();
        SetSettingsFolderForTesting(QString());
    }

    QString Path(const QString &name) const { return dir.filePath(name); }

    // A small book saved into a new folder: two chapters, scenes with text
    // and notes, a research note.
    QString MakeBook(const QString &name = QStringLiteral("Novel.tmblproj"))
    {
        book.Title = QStringLiteral("The Novel");
        TNvNode *one = book.AddChapter(QStringLiteral("One"), -1);
        TNvNode *a = one->AddScene(QStringLiteral("Arrival"), -1);
        a->SetText(QStringLiteral("<- It began.\nThen more."));
        a->SetNotes(QStringLiteral("Check dates."));
        TNvNode *b = one->AddScene(QStringLiteral("Departure"), -1);
        b->SetText(QStringLiteral("<- It ended."));
        book.AddChapter(QStringLiteral("Two"), -1)->AddScene(QStringLiteral("Later"), -1);
        book.AddNote(QStringLiteral("Research"), -1, nullptr)->SetText(QStringLiteral("Facts."));
        const QString folder = Path(name);
        book.SaveAs(folder);
        return folder;
    }

    // Closes the book and opens the folder again in the same object.
    void Reopen(const QString &folder)
    {
        book.Clear();
        book.LoadFromFolder(folder, {});
    }

    QTemporaryDir dir;
    TNvProject book;
};

} // namespace booktest
