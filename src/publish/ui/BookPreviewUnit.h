// Preview Book: the whole EPUB, as it will be exported, paginated in the
// frame of a chosen reading device inside a modal window that hosts the
// preview web view. The reader page is built before the window is shown, so
// that its errors reach the caller; the web view is made when the window
// first shows and freed with it.
#pragma once

#include "PlatformWords.h"

#include <QDialog>
#include <QRect>
#include <QSize>
#include <QString>

class QLabel;
class QPushButton;
class QWebEngineView;
class TNvProject;
struct TNvEpubOptions;

class TBookPreviewForm : public QDialog
{
    Q_OBJECT

public:
    explicit TBookPreviewForm(QWidget *owner);
    ~TBookPreviewForm() override;

    QString PageHtml;             // the reader page until it is loaded
    QLabel *HostPanel = nullptr;  // the web view's parent; shows messages
    QWebEngineView *WebView = nullptr;
    QLabel *DetailLabel = nullptr;
    QPushButton *CloseButton = nullptr;

    void Initialise(QWidget *owner, const QString &title);
    void OpenPreview();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void ViewFailed();
};

// The window's client size for the work area of its screen.
QSize BookPreviewClientSize(const QRect &workArea);

// Builds the reader page and shows it modally; the page's errors pass to
// the caller before anything is shown.
void ShowBookPreview(QWidget *owner, const TNvProject &project, const TNvEpubOptions &options);

inline const QString BookPreviewUnavailable =
    QStringLiteral("The book preview requires ") + PlatformWords().WebView + QLatin1Char('.');
