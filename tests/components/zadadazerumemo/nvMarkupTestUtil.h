// Helpers shared by the markup tests: a compact written form of formatted
// text, and a small fixed-seed generator.
#pragma once

#include "nvMarkup.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>

namespace markuptest {

inline QString U(const char *utf8) { return QString::fromUtf8(utf8); }

// Format word flags: I italic, B bold, U underline, cN colour, hN
// highlight, sNNN size, and L=url for a link.
inline QString Flags(quint32 f, const QString &link)
{
    QString s;
    if (f & fmtItalic)
        s += u'I';
    if (f & fmtBold)
        s += u'B';
    if (f & fmtUnderline)
        s += u'U';
    if (ColourOf(f))
        s += QStringLiteral("c%1").arg(ColourOf(f));
    if (HighlightOf(f))
        s += QStringLiteral("h%1").arg(HighlightOf(f));
    if (SizeCode(f))
        s += QStringLiteral("s%1").arg(SizeCode(f));
    if (!link.isEmpty())
        s += QStringLiteral("L=") + link;
    return s;
}

// Plain runs as they are, formatted runs as "[flags:text]".
inline QString Describe(const TParsed &p)
{
    QString out;
    qsizetype i = 1;
    const qsizetype n = p.Text.size();
    while (i <= n) {
        qsizetype j = i + 1;
        while (j <= n && p.Fmt[j] == p.Fmt[i] && p.Links[j] == p.Links[i])
            ++j;
        const QString text = p.Text.mid(i - 1, j - i);
        const QString flags = Flags(p.Fmt[i], p.Links[i]);
        out += flags.isEmpty() ? text : QStringLiteral("[") + flags + u':' + text + u']';
        i = j;
    }
    return out;
}

inline QString DescribeMarkup(const QString &markup) { return Describe(Parse(markup)); }

inline std::string S(const QString &s) { return s.toStdString(); }

// Fixed-seed generator (xorshift) so that failures repeat.
class Rng
{
public:
    explicit Rng(uint64_t seed) : m_state(seed ? seed : 1) {}
    uint32_t Next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        return uint32_t(m_state >> 11);
    }
    int Below(int n) { return n <= 0 ? 0 : int(Next() % uint32_t(n)); }
    bool Chance(int percent) { return Below(100) < percent; }

private:
    uint64_t m_state;
};

} // namespace markuptest
