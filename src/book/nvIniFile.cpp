// Line-keeping INI files; see the header.
#include "nvIniFile.h"

#include <QStringList>

#include <limits>

namespace {

bool SameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool IsBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// The result is a view into the caller's text, so it must not outlive that text. Only spaces and
// tabs go; a text of blanks alone gives an empty view.
QStringView Trimmed(QStringView s)
{
    qsizetype from = 0;
    qsizetype to = s.size();
    while (from < to && IsBlank(s[from]))
        ++from;
    while (to > from && IsBlank(s[to - 1]))
        --to;
    return s.mid(from, to - from);
}

std::optional<int> ParseDecimal(QStringView text)
{
    const QStringView s = Trimmed(text);
    qsizetype i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == QLatin1Char('-') || s[i] == QLatin1Char('+'))) {
        negative = s[i] == QLatin1Char('-');
        ++i;
    }
    // An empty text or a lone sign is no number.
    if (i == s.size())
        return std::nullopt;
    qint64 value = 0;
    for (; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
        // Stopping here keeps the 64-bit value from overflowing on long digit strings. One more
        // than the largest int is let through because "-2147483648" needs it; the same digits
        // without the minus fail the range test below.
        if (value > qint64(std::numeric_limits<int>::max()) + 1)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(value);
}

} // namespace

TIniFile::TIniFile(const QString &text)
{
    QStringView all(text);
    // A leading byte order mark would otherwise become part of the first line and hide a section
    // header there. ToText does not write it back.
    if (all.startsWith(QChar(0xFEFF)))
        all = all.mid(1);
    // Points into m_sections, whose elements may move when it grows, so it is set again after each
    // append.
    Section *current = nullptr;
    qsizetype pos = 0;
    while (pos < all.size()) {
        // LF, CR LF and a lone CR each end a line, so that no value read can
        // hold a CR that a save would have to drop.
        qsizetype end = pos;
        while (end < all.size() && all[end] != QLatin1Char('\n') && all[end] != QLatin1Char('\r'))
            ++end;
        const QStringView line = all.mid(pos, end - pos);
        pos = end + 1;
        // For "a=1" CR LF, end is 3 and pos becomes 4; this step moves it to 5, so that the LF
        // does not count as an empty line of its own.
        if (end + 1 < all.size() && all[end] == QLatin1Char('\r') && all[end + 1] == QLatin1Char('\n'))
            ++pos;
        if (line.size() > MaxLineLength)
            continue;
        const QStringView trimmed = Trimmed(line);
        if (trimmed.startsWith(QLatin1Char('['))) {
            const qsizetype close = trimmed.indexOf(QLatin1Char(']'));
            // The bracket that opens the line is at 0, so a closing one is found at 1 or later;
            // "[]" gives a section with an empty name. Without a closing bracket the line is
            // treated like any other.
            if (close > 0) {
                m_sections.append({Trimmed(trimmed.mid(1, close - 1)).toString(), true, {}});
                current = &m_sections.last();
                continue;
            }
        }
        // Lines before the first header go into a section without one, which sectionIndex never
        // finds, so they can be kept but not read by key.
        if (!current) {
            m_sections.append({QString(), false, {}});
            current = &m_sections.last();
        }
        const bool comment = trimmed.startsWith(QLatin1Char(';')) || trimmed.startsWith(QLatin1Char('#'));
        // A comment such as ";a=1" gets no key, so a lookup cannot take it for a setting.
        const qsizetype eq = comment ? -1 : line.indexOf(QLatin1Char('='));
        // A line starting with "=" has no key and is kept whole in value.
        const QStringView key = eq > 0 ? Trimmed(line.left(eq)) : QStringView();
        if (!key.isEmpty())
            current->lines.append({key.toString(), line.mid(eq + 1).toString(), line.left(eq).toString()});
        else
            current->lines.append({QString(), line.toString(), QString()});
    }
    // Blank lines at the end of a section are layout, written anew.
    for (Section &s : m_sections)
        while (!s.lines.isEmpty() && s.lines.last().key.isEmpty() && Trimmed(s.lines.last().value).isEmpty())
            s.lines.removeLast();
}

QString TIniFile::ToText() const
{
    QString out;
    bool first = true;
    for (const Section &s : m_sections) {
        // The headerless section may have lost all its lines to the trimming of blanks; writing it
        // would put an empty line at the top of the file.
        if (!s.header && s.lines.isEmpty())
            continue;
        if (!first)
            out += QLatin1Char('\n');
        first = false;
        if (s.header)
            out += QLatin1Char('[') + s.name + QStringLiteral("]\n");
        for (const Line &l : s.lines) {
            // A line without a key holds its full text in value, so no "=" is added.
            if (!l.key.isEmpty())
                out += (l.rawKey.isEmpty() ? l.key : l.rawKey) + QLatin1Char('=');
            out += l.value;
            out += QLatin1Char('\n');
        }
    }
    return out;
}

// The first section of that name wins: keys in a later one of the same name are not found through
// it.
int TIniFile::sectionIndex(const QString &name) const
{
    for (int i = 0; i < m_sections.size(); ++i)
        if (m_sections[i].header && SameName(m_sections[i].name, name))
            return i;
    return -1;
}

// Lines without a key are passed over, so an empty key matches nothing.
int TIniFile::lineIndex(const Section &section, const QString &key) const
{
    for (int i = 0; i < section.lines.size(); ++i)
        if (!section.lines[i].key.isEmpty() && SameName(section.lines[i].key, key))
            return i;
    return -1;
}

// No value means that the section or the key is missing; a key with nothing after "=" gives an
// empty string.
std::optional<QString> TIniFile::Value(const QString &section, const QString &key) const
{
    const int s = sectionIndex(section);
    if (s < 0)
        return std::nullopt;
    const int l = lineIndex(m_sections[s], key);
    if (l < 0)
        return std::nullopt;
    return m_sections[s].lines[l].value;
}

QString TIniFile::ReadString(const QString &section, const QString &key, const QString &defaultValue) const
{
    return Value(section, key).value_or(defaultValue);
}

bool TIniFile::ReadBool(const QString &section, const QString &key, bool defaultValue) const
{
    const std::optional<QString> v = Value(section, key);
    if (!v || v->isEmpty())
        return defaultValue;
    // The value is not trimmed, so "a= 1" reads as False, whereas ReadInteger accepts the blank.
    return v->at(0) == QLatin1Char('1');
}

int TIniFile::ReadInteger(const QString &section, const QString &key, int defaultValue) const
{
    const std::optional<QString> v = Value(section, key);
    if (!v)
        return defaultValue;
    return ParseDecimal(*v).value_or(defaultValue);
}

void TIniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    if (value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r'))) {
        DeleteKey(section, key);
        return;
    }
    int s = sectionIndex(section);
    if (s < 0) {
        m_sections.append({section, true, {}});
        // The new section is the last one. The reference below is taken only after the append,
        // which may move the elements.
        s = int(m_sections.size()) - 1;
    }
    Section &sec = m_sections[s];
    const int l = lineIndex(sec, key);
    if (l >= 0)
        sec.lines[l].value = value;
    else
        sec.lines.append({key, value, QString()});
}

void TIniFile::WriteBool(const QString &section, const QString &key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TIniFile::WriteInteger(const QString &section, const QString &key, int value)
{
    WriteString(section, key, QString::number(value));
}

void TIniFile::DeleteKey(const QString &section, const QString &key)
{
    const int s = sectionIndex(section);
    if (s < 0)
        return;
    const int l = lineIndex(m_sections[s], key);
    if (l >= 0)
        m_sections[s].lines.removeAt(l);
}

void TIniFile::EraseSection(const QString &section)
{
    // Searches anew after each removal, since the indexes shift, and goes on until no section of
    // that name is left.
    for (int s = sectionIndex(section); s >= 0; s = sectionIndex(section))
        m_sections.removeAt(s);
}

// Names come in file order as they were written, and a repeated section is listed again.
QStringList TIniFile::SectionNames() const
{
    QStringList names;
    for (const Section &s : m_sections)
        if (s.header)
            names.append(s.name);
    return names;
}
