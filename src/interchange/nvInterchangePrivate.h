// Small text helpers that the import and clipboard units share among
// themselves; not for callers outside this folder.
#pragma once

#include <QString>
#include <QStringView>

namespace nvinterchange {

// The classic trim of the formats we read: codes of 32 and less go at both
// ends (a no-break space stays).
inline QStringView TrimView(QStringView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && s[b].unicode() <= 32)
        ++b;
    while (e > b && s[e - 1].unicode() <= 32)
        --e;
    return s.mid(b, e - b);
}
inline QString Trim(QStringView s) { return TrimView(s).toString(); }
inline QString TrimLeft(QStringView s)
{
    qsizetype b = 0;
    while (b < s.size() && s[b].unicode() <= 32)
        ++b;
    return s.mid(b).toString();
}
inline QString TrimRight(QStringView s)
{
    qsizetype e = s.size();
    while (e > 0 && s[e - 1].unicode() <= 32)
        --e;
    return s.left(e).toString();
}
inline bool IsBlank(QStringView s) { return TrimView(s).isEmpty(); }

// Lower case of ASCII letters only, so that lengths and non-ASCII text stay
// as they were.
inline QString AsciiLower(QStringView s)
{
    QString out = s.toString();
    for (QChar &c : out) {
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + 32);
    }
    return out;
}

} // namespace nvinterchange
