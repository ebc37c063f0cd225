/*
 * Lays out the About box at fixed positions and turns the build's version, date, time and web
 * address into the texts it shows. The constructor leaves the version and build lines empty,
 * because the build stamps are assigned only after construction; Execute fills them just before
 * the box opens. A click on the web label comes in through the event filter and ends in the
 * desktop's browser. The formatting functions hold no state and answer input they cannot use with
 * an empty or unchanged value, so the box still opens.
 */
#include "AboutUnit.h"

#include "AmbletVersion.h"
#include "AppResources.h"
#include "DialogStyle.h"

#include <QDesktopServices>
#include <QEvent>
#include <QFont>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStringList>
#include <QUrlQuery>

#include <array>

TAboutForm *AboutForm = nullptr;

namespace {

// The label becomes a child of owner, which deletes it.
QLabel *CentredLabel(QWidget *owner, const QRect &bounds, const QString &caption)
{
    auto *label = new QLabel(caption, owner);
    label->setGeometry(bounds);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// Accepts ASCII digits only, where QChar::isDigit would also take those of other scripts. Empty
// text fails, so "1..0.0" is refused as a version.
bool AllDigits(QStringView s)
{
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

} // namespace

TAboutForm::TAboutForm(QWidget *owner)
    : QDialog(owner)
{
    setWindowTitle(QStringLiteral("About Amblet"));
    // CustomizeWindowHint switches off the default title bar buttons, leaving the title and the
    // close button named here.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(380, 464);

    FIcon = AppIconPicture();
    IconImage = CentredLabel(this, QRect(126, 16, 128, 128), QString());
    // The label gets a copy fitted to the screen's pixel ratio; FIcon keeps the full picture for
    // IconPicture to lend out.
    IconImage->setPixmap(FitPicture(FIcon, QSize(128, 128), devicePixelRatioF()));

    NameLabel = CentredLabel(this, QRect(0, 152, 380, 28), QStringLiteral("Amblet"));
    QFont nameFont = NameLabel->font();
    nameFont.setBold(true);
    nameFont.setPixelSize(22);
    NameLabel->setFont(nameFont);

    VersionLabel = CentredLabel(this, QRect(0, 186, 380, 18), QString());
    BuildLabel = CentredLabel(this, QRect(0, 208, 380, 18), QString());
    RightsLabel = CentredLabel(this, QRect(0, 230, 380, 18), QStringLiteral("Copyright \u00A9 the makers of Amblet"));

    WebLabel = CentredLabel(this, QRect(0, 254, 380, 18), AboutWebUrl().host());
    WebLabel->setCursor(Qt::PointingHandCursor);
    QFont webFont = WebLabel->font();
    webFont.setUnderline(true);
    WebLabel->setFont(webFont);
    QPalette webPalette = WebLabel->palette();
    webPalette.setColor(QPalette::WindowText, QColor(11, 91, 208));
    WebLabel->setPalette(webPalette);
    // A QLabel has no clicked signal, so its mouse events are caught in eventFilter.
    WebLabel->installEventFilter(this);

    AboutLabel = CentredLabel(this, QRect(20, 282, 340, 54),
                              QStringLiteral("A writing app for novelists: chapters and scenes, people and places, "
                                             "research notes, and your book as Word, PDF and EPUB files."));
    AboutLabel->setWordWrap(true);
    DisclaimerLabel = CentredLabel(this, QRect(20, 344, 340, 54), QString());
    DisclaimerLabel->setWordWrap(true);

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setGeometry(132, 416, 116, 30);
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
}

void TAboutForm::Execute()
{
    StyleDialog(this);
    DetailText(BuildLabel);
    VersionLabel->setText(VersionCaption(GetBuildVersion()));
    BuildLabel->setText(BuildCaption(BuildDate, BuildTime));
    exec();
}

void TAboutForm::WebLabelClick()
{
    const QUrl url = AboutWebUrl();
    if (url.isValid())
        QDesktopServices::openUrl(url);
}

// Acts when the left button is released over the web label and consumes that event; everything
// else goes to QDialog. The type is tested first, which is what makes the cast to QMouseEvent
// valid.
bool TAboutForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == WebLabel && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        WebLabelClick();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

QString GetBuildVersion()
{
    return FileVersionText(QStringLiteral(AMBLET_FILE_VERSION));
}

QString FileVersionText(const QString &fixedFileVersion)
{
    const QStringList parts = fixedFileVersion.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return QString();
    for (const QString &part : parts) {
        // Five digits at most, so that the value cannot overflow.
        if (!AllDigits(part) || part.size() > 5 || part.toInt() > 65535)
            return QString();
    }
    return QString::number(parts[0].toInt()) + QLatin1Char('.') + QString::number(parts[1].toInt()) +
           QLatin1Char('.') + QString::number(parts[2].toInt());
}

QString FormatBuildDate(const QString &date)
{
    static const std::array<const char *, 12> months = {"January", "February", "March",     "April",
                                                        "May",     "June",     "July",      "August",
                                                        "September", "October", "November", "December"};
    if (date.size() != 10)
        return date;
    const QStringView d(date);
    // Year, month and day are taken by position: characters 0 to 3, 5 to 6 and 8 to 9.
    const QStringView y = d.mid(0, 4), m = d.mid(5, 2), da = d.mid(8, 2);
    if (!AllDigits(y) || !AllDigits(m) || !AllDigits(da))
        return date;
    const int month = m.toInt();
    // Keeps the index month - 1 within the twelve names.
    if (month < 1 || month > 12)
        return date;
    // The numbers lose their leading zeros, so "2026/01/05" reads "5 January 2026".
    return QString::number(da.toInt()) + QLatin1Char(' ') + QLatin1String(months[month - 1]) + QLatin1Char(' ') +
           QString::number(y.toInt());
}

QString VersionCaption(const QString &version)
{
    if (version.isEmpty())
        return QStringLiteral("Version (not set)");
    return QStringLiteral("Version ") + version;
}

QString BuildCaption(const QString &buildDate, const QString &buildTime)
{
    if (buildDate.isEmpty())
        return QString();
    // The first five characters of the time drop the seconds: "2026/12/16" and "09:41:07" give
    // "Built 16 December 2026 at 09:41".
    return QStringLiteral("Built ") + FormatBuildDate(buildDate) + QStringLiteral(" at ") + buildTime.left(5);
}

// An address without a scheme or host gives an empty QUrl. That one is not valid, so WebLabelClick
// opens nothing and the label stays blank.
QUrl AboutWebUrl()
{
    QUrl url(QStringLiteral(AMBLET_WEB_SITE), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return QUrl();
    // Starts from the query the address already has, so "a=1" becomes "a=1&ref=Amblet" and is not
    // lost.
    QUrlQuery query(url);
    query.addQueryItem(QStringLiteral("ref"), QStringLiteral("Amblet"));
    url.setQuery(query);
    return url;
}
