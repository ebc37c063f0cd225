// A small INI reader and writer for "Settings.ini". QSettings cannot keep
// that file as it is: it treats [General] as its own, sorts keys and reads a
// value holding ", " as a list. Here a file is kept line by line: sections
// and keys stay in their order, lines this program does not know (other
// sections, other keys, comments) survive a rewrite, a changed key keeps its
// place, and a new key goes to the end of its section (a new section to the
// end of the file). Section and key names compare without regard to ASCII
// case; values are kept exactly as written.
#pragma once

#include <QList>
#include <QString>

#include <optional>

class TIniFile
{
public:
    TIniFile() = default;
    // Never fails: a line that is neither a section, a key nor a comment is
    // kept as it stands and otherwise ignored. Lines end at LF, CR LF or a
    // lone CR. Lines longer than MaxLineLength are dropped.
    explicit TIniFile(const QString &text);

    static constexpr int MaxLineLength = 65536;

    // Sections separated by one empty line, every line ending in LF.
    QString ToText() const;

    std::optional<QString> Value(const QString &section, const QString &key) const;
    QString ReadString(const QString &section, const QString &key, const QString &defaultValue) const;
    // A missing or empty value gives the default; otherwise True exactly
    // when the value's first character is "1".
    bool ReadBool(const QString &section, const QString &key, bool defaultValue) const;
    // A missing value, or one that is not a decimal 32-bit integer (blanks
    // around it allowed), gives the default.
    int ReadInteger(const QString &section, const QString &key, int defaultValue) const;

    // A value holding a line break cannot be kept on one line: the key is
    // removed instead, so that it can never add lines of its own.
    void WriteString(const QString &section, const QString &key, const QString &value);
    void WriteBool(const QString &section, const QString &key, bool value);
    void WriteInteger(const QString &section, const QString &key, int value);
    void DeleteKey(const QString &section, const QString &key);
    void EraseSection(const QString &section);

    QStringList SectionNames() const;

private:
    struct Line
    {
        QString key;    // trimmed; empty for a line kept as it stands
        QString value;  // or the whole line
        QString rawKey; // the key as it stood, blanks included
    };
    struct Section
    {
        QString name;
        bool header = true; // False for the lines before the first section
        QList<Line> lines;
    };

    int sectionIndex(const QString &name) const;
    int lineIndex(const Section &section, const QString &key) const;

    QList<Section> m_sections;
};
