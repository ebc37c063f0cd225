// Small helpers for the tests of the file, disk-state and session routines.
#pragma once

#include "Exceptions.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QString>

#include <functional>
#include <type_traits>
#include <gtest/gtest.h>

namespace filetest {

// Writes bytes to a file directly, bypassing the routines under test.
inline void WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

inline QByteArray ReadBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// The message of the Exception that body raises, "<none>" when it raises
// nothing; the exception must be of kind E.
template <typename E = Exception>
QString MessageOf(const std::function<void()> &body)
{
    try {
        body();
    } catch (const Exception &e) {
        if constexpr (std::is_same_v<E, Exception>)
            return e.message();
        else if (dynamic_cast<const E *>(&e))
            return e.message();
        return QStringLiteral("<other kind> ") + e.message();
    }
    return QStringLiteral("<none>");
}

// A program built with the tests, beside the test program.
inline QString HelperPath(const QString &name)
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/helpers/") + name;
}

// Runs the file probe helper (unprivileged when the tests run as root) and
// returns what it printed.
inline QString Probe(const QStringList &arguments)
{
    QProcess p;
    p.start(HelperPath(QStringLiteral("file_probe")), arguments);
    if (!p.waitForFinished(30000))
        return QStringLiteral("<helper did not finish>");
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace filetest
