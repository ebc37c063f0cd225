// Small helpers shared by the tests.
#pragma once

#include <QString>

namespace testsupport {

// The folder of small input files kept with the tests.
QString FixturePath(const QString &name);

} // namespace testsupport
