// Small helpers the export writers share and nothing else includes.
#pragma once

#include "nvDocx.h"
#include "nvProject.h"

#include <QSet>
#include <QString>
#include <QStringView>

namespace exportpriv {

// Codes up to and including the space, as the book's own trimming sees them
// (a no-break space is text).
inline bool IsBlank(QChar c) { return c.unicode() <= 32; }

inline QStringView TrimBlanks(QStringView s)
{
    qsizetype a = 0;
    qsizetype b = s.size();
    while (a < b && IsBlank(s[a]))
        ++a;
    while (b > a && IsBlank(s[b - 1]))
        --b;
    return s.mid(a, b - a);
}

inline QString Trim(QStringView s) { return TrimBlanks(s).toString(); }

inline QStringView TrimBlanksRight(QStringView s)
{
    qsizetype b = s.size();
    while (b > 0 && IsBlank(s[b - 1]))
        --b;
    return s.left(b);
}

// SelectedForExport with the identifiers in a set, so that a walk over a
// book of thousands of items stays linear.
class Selection
{
public:
    explicit Selection(const TNvDocxOptions &options, bool honourExportAll)
        : m_all(honourExportAll && options.ExportAll), m_use(options.UseSelection),
          m_ids(options.NodeIds.cbegin(), options.NodeIds.cend())
    {
    }
    bool Has(const TNvNode *node) const
    {
        if (m_all)
            return true;
        return m_use ? m_ids.contains(node->Id) : node->IncludeInExport;
    }

private:
    bool m_all;
    bool m_use;
    QSet<QString> m_ids;
};

} // namespace exportpriv
