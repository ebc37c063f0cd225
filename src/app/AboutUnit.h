// The About box: the application's icon, name, version and build date, a
// link to the maker's web site and a line on what the program is for. Its
// icon is also the start window's picture.
#pragma once

#include <QDialog>
#include <QPixmap>
#include <QString>
#include <QUrl>

class QLabel;
class QPushButton;

class TAboutForm : public QDialog
{
    Q_OBJECT

public:
    explicit TAboutForm(QWidget *owner = nullptr);

    // Compile-time stamps of the build, "yyyy/mm/dd" and "hh:nn:ss", set by
    // the program's entry right after creation.
    QString BuildDate;
    QString BuildTime;

    // Fills the version and build lines and shows the box modally.
    void Execute();
    void WebLabelClick();

    // The application icon, lent to the start window.
    QPixmap IconPicture() const { return FIcon; }

    QLabel *IconImage = nullptr;
    QLabel *NameLabel = nullptr;
    QLabel *VersionLabel = nullptr;
    QLabel *BuildLabel = nullptr;
    QLabel *RightsLabel = nullptr;
    QLabel *WebLabel = nullptr;
    QLabel *AboutLabel = nullptr;
    QLabel *DisclaimerLabel = nullptr;
    QPushButton *OKButton = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPixmap FIcon;
};

// The one About box of the process, made by the program's entry.
extern TAboutForm *AboutForm;

// The program's version, "1.0.0" from the fixed file version 1.0.0.0; empty
// when the version block cannot be read.
QString GetBuildVersion();
// The first three parts of a fixed file version "a.b.c.d" joined with ".";
// empty unless the text holds four numbers of 16 bits.
QString FileVersionText(const QString &fixedFileVersion);
// "2026/12/16" as "16 December 2026"; anything not of that form unchanged.
QString FormatBuildDate(const QString &date);
// The box's version and build lines.
QString VersionCaption(const QString &version);
QString BuildCaption(const QString &buildDate, const QString &buildTime);
// The maker's home page with the product named as referrer.
QUrl AboutWebUrl();
