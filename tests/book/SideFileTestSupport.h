// A book folder with a real session for the tests of the side files: the
// file under test is written into it (by the book or by hand) and read back
// by a second book object that knows the folder only through its disk state.
#pragma once

#include "FileTestSupport.h"
#include "nvDiskState.h"
#include "nvProject.h"
#include "nvSession.h"
#include "nvSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace sidetest {

class BookFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        SetSettingsFolderForTesting(dir.filePath(QStringLiteral("settings")));
        folder = dir.filePath(QStringLiteral("Novel.tmblproj"));
        ASSERT_TRUE(QDir().mkpath(folder));
        filetest::WriteBytes(folder + QStringLiteral("/project.xml"), "<zadadazeru version=\"1\"/>");
        book.Session = std::make_unique<TBookSession>(folder);
        book.Folder = folder;
        CaptureDiskState(folder, book.DiskState);
    }

    void TearDown() override
    {
        book.Clear();
        reader.Clear();
        SetSettingsFolderForTesting(QString());
    }

    QString path(const QString &name) const { return folder + QLatin1Char('/') + name; }
    QByteArray bytes(const QString &name) const { return filetest::ReadBytes(path(name)); }

    // Puts a file in the folder by hand, as another program would, and lets
    // the reading book see it.
    void place(const QString &name, const QByteArray &content)
    {
        filetest::WriteBytes(path(name), content);
        prepareReader();
    }

    // The reading book knows the folder as a load does: through its disk state.
    void prepareReader()
    {
        reader.Folder = folder;
        reader.DiskState.Clear();
        CaptureDiskState(folder, reader.DiskState);
    }

    QTemporaryDir dir;
    QString folder;
    TNvProject book;
    TNvProject reader;
};

// The message of what body raises, "<none>" when it raises nothing; as a
// standard string so that a failure shows it.
inline std::string MessageOf(const std::function<void()> &body)
{
    try {
        body();
    } catch (const Exception &e) {
        return e.message().toStdString();
    }
    return "<none>";
}

// Counts the change events of a book.
struct EventCounter
{
    explicit EventCounter(TNvProject &book)
    {
        book.OnChange = [this](TNvProject *) { ++count; };
    }
    int count = 0;
};

} // namespace sidetest
