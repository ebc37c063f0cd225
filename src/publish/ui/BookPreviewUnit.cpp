/*
 * Shows a built reader page in a modal dialog. ShowBookPreview builds the HTML into PageHtml and
 * then runs the dialog; the first show event calls OpenPreview, which attaches a web view to
 * HostPanel and loads the page. If the view cannot be made or fails later, HostPanel shows a
 * message instead.
 */
#include "BookPreviewUnit.h"

#include "Anchors.h"
#include "DialogStyle.h"
#include "MacBookPreview.h"
#include "PublishDialogs.h"
#include "nvBookReader.h"
#include "nvEpub.h"
#include "nvProject.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

#include <memory>

namespace {

QString Trim(const QString &s)
{
    qsizetype a = 0, b = s.size();
    while (a < b && s.at(a).unicode() <= 0x20)
        ++a;
    while (b > a && s.at(b - 1).unicode() <= 0x20)
        --b;
    return s.mid(a, b - a);
}

} // namespace

QSize BookPreviewClientSize(const QRect &workArea)
{
    // The margins of 48 and 72 leave room for the window's frame. A 1366 by 768 work area gives
    // 900 by 696. A tiny screen gives less than the minimum, which Initialise makes good with
    // expandedTo.
    return QSize(qMin(workArea.width() - 48, 900), qMin(workArea.height() - 72, 1020));
}

TBookPreviewForm::TBookPreviewForm(QWidget *owner)
    : QDialog(owner)
{
}

TBookPreviewForm::~TBookPreviewForm() { DetachPreview(WebView); }

void TBookPreviewForm::Initialise(QWidget *owner, const QString &title)
{
    setWindowTitle(QStringLiteral("Preview Book \u00B7 ") + title);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint);
    setSizeGripEnabled(true);
    const QScreen *screen = owner ? owner->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    setMinimumSize(570, 500);
    const QSize client = BookPreviewClientSize(work).expandedTo(minimumSize());
    // The size is settled before the controls are placed, because their coordinates are measured
    // from this width and height.
    resize(client);
    const int w = client.width(), h = client.height();

    HostPanel = new QLabel(this);
    HostPanel->setAlignment(Qt::AlignCenter);
    HostPanel->setWordWrap(true);
    PlaceAnchored(HostPanel, 0, 0, w, h - 48, akAll);

    DetailLabel = new QLabel(
        QStringLiteral("Device views are approximate. Reading settings apply to this preview only."), this);
    DetailText(DetailLabel);
    DetailLabel->setWordWrap(true);
    DetailLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    PlaceAnchored(DetailLabel, 16, h - 46, w - 150, 44, akLeft | akRight | akBottom);

    CloseButton = new QPushButton(QStringLiteral("Close"), this);
    CloseButton->setAutoDefault(false);
    PlaceAnchored(CloseButton, w - 114, h - 40, 100, 32, akRight | akBottom);
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::reject);
}

void TBookPreviewForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example on restoring a minimised
    // window, and must not start the preview again.
    if (!event->spontaneous())
        OpenPreview();
}

void TBookPreviewForm::ViewFailed()
{
    DetachPreview(WebView);
    HostPanel->setText(BookPreviewUnavailable);
}

void TBookPreviewForm::OpenPreview()
{
    if (WebView)
        return;
    WebView = AttachPreview(HostPanel, [this] { ViewFailed(); });
    if (!WebView) {
        HostPanel->setText(BookPreviewUnavailable);
        return;
    }
    try {
        LoadPreview(WebView, PageHtml);
        PageHtml.clear();
    } catch (const std::exception &e) {
        // A view that could not take the page is removed, so that the message on HostPanel is not
        // covered.
        DetachPreview(WebView);
        HostPanel->setText(ErrorText(e));
    }
}

void ShowBookPreview(QWidget *owner, const TNvProject &project, const TNvEpubOptions &options)
{
    auto form = std::make_unique<TBookPreviewForm>(owner);
    StyleDialog(form.get());
    form->Initialise(owner, Trim(options.Title));
    {
        // The inner block ends the busy cursor before exec starts its own event loop.
        TBusyCursor busy;
        form->PageHtml = PreviewBook(project, options);
    }
    form->exec();
}
