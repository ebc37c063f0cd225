// The reader page of the book preview: the book's page templates wrapped in
// one self-contained HTML page with its own toolbar, device frames, reading
// settings and a pagination script. The page loads nothing from outside:
// styles are inline, pictures are data URLs, and only the script carrying
// the page's fresh nonce may run.
#pragma once

#include <QString>

class TNvProject;
struct TNvEpubOptions;

// Language arrives escaped; Sections are the templates joined by LF.
QString BookReaderHtml(const QString &language, const QString &stylesheet, const QString &sections);

// The whole book as the reader page, as it will be exported. Raises the
// option checks' and the writer's errors.
QString PreviewBook(const TNvProject &project, const TNvEpubOptions &options);

// The parts of the page, for tests.
QString ReaderStylesheet();
QString ReaderScript();
