/*
 * Resolves a test file's name against the AMBLET_FIXTURES folder, or a compiled-in one when unset.
 */
#include "TestSupport.h"

#include <QDir>

namespace testsupport {

QString FixturePath(const QString &name)
{
    QString root = qEnvironmentVariable("AMBLET_FIXTURES");
    if (root.isEmpty())
        root = QStringLiteral(AMBLET_FIXTURES_DIR);
    return QDir(root).filePath(name);
}

} // namespace testsupport
