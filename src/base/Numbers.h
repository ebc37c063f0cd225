// Number helpers with one behaviour on every machine: rounding as the
// original arithmetic does it, and counts shown to the writer.
#pragma once

#include <QString>
#include <QtGlobal>

// Rounds to the nearest integer, a half going to the even neighbour.
qint64 RoundHalfEven(double value);

// "#,##0": digits grouped by three with "," whatever the locale.
QString FormatCount(qint64 value);
