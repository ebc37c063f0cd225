#include "Numbers.h"

#include <cfenv>
#include <cmath>

qint64 RoundHalfEven(double value)
{
    // nearbyint follows the current rounding mode; make sure it is to-nearest.
    const int saved = std::fegetround();
    if (saved != FE_TONEAREST)
        std::fesetround(FE_TONEAREST);
    const double r = std::nearbyint(value);
    if (saved != FE_TONEAREST)
        std::fesetround(saved);
    return static_cast<qint64>(r);
}

QString FormatCount(qint64 value)
{
    const bool negative = value < 0;
    // Work on the unsigned magnitude so that the smallest value stays exact.
    quint64 magnitude = negative ? 0 - static_cast<quint64>(value) : static_cast<quint64>(value);
    QString digits = QString::number(magnitude);
    QString out;
    out.reserve(digits.size() + digits.size() / 3 + 1);
    const int first = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
    out += digits.left(first);
    for (int i = first; i < digits.size(); i += 3) {
        out += QLatin1Char(',');
        out += digits.mid(i, 3);
    }
    return negative ? QLatin1Char('-') + out : out;
}
