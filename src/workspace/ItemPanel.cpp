// The desktop's own file dialogs cannot be told to keep packages closed, so
// the panels are Qt's own dialog watching where it goes and what is typed.
#include "ItemPanel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace {

const QStringList BookSuffixes = {QStringLiteral("tmblproj"), QStringLiteral("plnproj"), QStringLiteral("nvproj")};

bool HasAllowedSuffix(const QString &path, const QStringList &suffixes)
{
    const QString suffix = QFileInfo(path).suffix();
    for (const QString &s : suffixes)
        if (!s.isEmpty() && suffix.compare(s, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString CleanAbsolute(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// The outermost folder among Path's ancestors (Path itself too when Self)
// that Test says is a package; empty when there is none.
template <typename Test>
QString OutermostPackage(const QString &path, bool self, const Test &test)
{
    QString found;
    QString p = CleanAbsolute(path);
    if (!self)
        p = QFileInfo(p).path();
    while (!p.isEmpty()) {
        if (test(p))
            found = p;
        const QString up = QFileInfo(p).path();
        if (up == p)
            break;
        p = up;
    }
    return found;
}

QMessageBox::StandardButton ShowBox(QWidget *parent, QMessageBox::Icon icon, const QString &text,
                                    QMessageBox::StandardButtons buttons)
{
    QMessageBox box(icon, QStringLiteral("Amblet"), text, buttons, parent);
    // File names are shown as they are, never as markup.
    box.setTextFormat(Qt::PlainText);
    if (buttons & QMessageBox::No) {
        box.setDefaultButton(QMessageBox::No);
        box.setEscapeButton(QMessageBox::No);
    }
    return QMessageBox::StandardButton(box.exec());
}

class TItemPanel : public QFileDialog
{
public:
    TItemPanel(QWidget *parent, const QString &title, const QString &initialDir, const QString &filter,
               const QStringList &suffixes, bool save, bool askBeforeReplacing)
        : QFileDialog(parent ? parent : QApplication::activeWindow(), title)
        , FSuffixes(suffixes)
        , FSave(save)
        , FAskBeforeReplacing(askBeforeReplacing)
    {
        setOption(QFileDialog::DontUseNativeDialog, true);
        if (save) {
            setAcceptMode(QFileDialog::AcceptSave);
            setFileMode(QFileDialog::AnyFile);
            // Asked here, or by the caller, about the name as it will be
            // written.
            setOption(QFileDialog::DontConfirmOverwrite, true);
            FSaveCaption = labelText(QFileDialog::Accept);
        } else {
            setAcceptMode(QFileDialog::AcceptOpen);
            setFileMode(QFileDialog::ExistingFile);
            setLabelText(QFileDialog::Accept, QStringLiteral("Open"));
        }
        if (!filter.isEmpty()) {
            setNameFilter(filter);
        } else {
            QStringList patterns;
            for (const QString &s : FSuffixes)
                patterns << QStringLiteral("*.") + s;
            setNameFilter(patterns.join(QLatin1Char(' ')));
        }
        setDirectory(Outside(initialDir.isEmpty() ? QDir::homePath() : initialDir));
        // However the panel got into a package (a double click, the path
        // box, the history), it comes out again: choosing the package when
        // it is of the kind asked for.
        if (auto *model = findChild<QFileSystemModel *>())
            connect(model, &QFileSystemModel::rootPathChanged, this, [this](const QString &root) { Entered(root); });
        // The button says "Open" for the name of a folder that would be
        // entered, "Save" for any other; the dialog's own rule takes a book
        // for such a folder. Queued, so as to come after the dialog's own
        // update.
        if (save) {
            if (auto *edit = findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                connect(edit, &QLineEdit::textChanged, this, [this] { KeepSaveCaption(); }, Qt::QueuedConnection);
            if (auto *model = findChild<QFileSystemModel *>())
                connect(model, &QFileSystemModel::directoryLoaded, this, [this] { KeepSaveCaption(); },
                        Qt::QueuedConnection);
        }
    }

    QString Chosen() const { return FChosen; }

    void accept() override
    {
        const QString path = Target();
        if (path.isEmpty())
            return;
        const QFileInfo info(path);
        if (const QString package = Package(path, false); !package.isEmpty()) {
            // A name typed with a path into a package.
            if (!FSave && Choosable(package)) {
                Choose(package);
                return;
            }
            setDirectory(QFileInfo(package).path());
            ShowBox(this, QMessageBox::Information,
                    QStringLiteral("\"") + QFileInfo(package).fileName() +
                        QStringLiteral("\" can't be opened as a folder. Please choose a place outside it."),
                    QMessageBox::Ok);
            return;
        }
        if (info.isDir()) {
            if (IsPackage(path)) {
                if (Choosable(path))
                    Choose(path);
                return;
            }
            // Any other folder is entered.
            setDirectory(path);
            if (auto *edit = findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                edit->clear();
            return;
        }
        if (FSave) {
            if (FAskBeforeReplacing && info.exists() &&
                ShowBox(this, QMessageBox::Warning,
                        QStringLiteral("\"") + info.fileName() +
                            QStringLiteral("\" already exists. Do you want to replace it?"),
                        QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
                return;
            Choose(path);
            return;
        }
        if (info.exists() && (AnyFile() || HasAllowedSuffix(path, FSuffixes)))
            Choose(path);
    }

private:
    // What the writer chose. A save panel goes by the name typed: a row the
    // list selected while a longer name was typed must not win over it.
    // The name gets the default extension unless it has an allowed one, so
    // that what is checked here is what the caller writes.
    QString Target() const
    {
        if (FSave) {
            auto *edit = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            const QString typed = edit ? edit->text().trimmed() : QString();
            if (typed.isEmpty())
                return QString();
            QString path = CleanAbsolute(QDir(directory().absolutePath()).absoluteFilePath(QDir::fromNativeSeparators(typed)));
            if (!defaultSuffix().isEmpty() && !QFileInfo(path).isDir() && !HasAllowedSuffix(path, FSuffixes))
                path += QLatin1Char('.') + defaultSuffix();
            return path;
        }
        const QStringList files = selectedFiles();
        return files.size() == 1 ? CleanAbsolute(files.first()) : QString();
    }

    void KeepSaveCaption()
    {
        // Only a plain folder's name is opened; any other name, a book's or
        // one inside a book (which accept refuses), is a name to save to.
        const QString path = Target();
        if (path.isEmpty())
            return;
        const bool enters = QFileInfo(path).isDir() && !IsPackage(path);
        if (auto *box = findChild<QDialogButtonBox *>(QStringLiteral("buttonBox")))
            for (QAbstractButton *button : box->buttons())
                if (box->buttonRole(button) == QDialogButtonBox::AcceptRole)
                    button->setText(enters ? QStringLiteral("&Open") : FSaveCaption);
    }

    bool AnyFile() const { return FSuffixes.join(QString()).isEmpty(); }

    bool IsPackage(const QString &path) const
    {
        return IsBookFolder(path) || (QFileInfo(path).isDir() && HasAllowedSuffix(path, FSuffixes));
    }

    // A package of the kind asked for; a save panel chooses a book by name
    // only, so that the caller can say it is taken.
    bool Choosable(const QString &path) const { return HasAllowedSuffix(path, FSuffixes); }

    QString Package(const QString &path, bool self) const
    {
        return OutermostPackage(path, self, [this](const QString &p) { return IsPackage(p); });
    }

    QString Outside(const QString &folder) const
    {
        const QString package = Package(folder, true);
        return package.isEmpty() ? folder : QFileInfo(package).path();
    }

    void Entered(const QString &root)
    {
        if (!isVisible() || !FChosen.isEmpty())
            return;
        const QString package = Package(root, true);
        if (package.isEmpty())
            return;
        if (package == CleanAbsolute(root) && Choosable(package)) {
            Choose(package);
            return;
        }
        // Not from inside the dialog's own change of folder.
        const QString outside = QFileInfo(package).path();
        QMetaObject::invokeMethod(this, [this, outside] { setDirectory(outside); }, Qt::QueuedConnection);
    }

    void Choose(const QString &path)
    {
        FChosen = CleanAbsolute(path);
        QDialog::accept();
    }

    QStringList FSuffixes;
    bool FSave = false;
    bool FAskBeforeReplacing = false;
    QString FSaveCaption;
    QString FChosen;
};

} // namespace

bool IsBookFolder(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isDir())
        return false;
    return HasAllowedSuffix(path, BookSuffixes) || QFileInfo(path + QStringLiteral("/project.xml")).isFile();
}

QString EnclosingBook(const QString &path)
{
    return OutermostPackage(path, false, [](const QString &p) { return IsBookFolder(p); });
}

QString OutsideBooks(const QString &folder)
{
    const QString book = OutermostPackage(folder, true, [](const QString &p) { return IsBookFolder(p); });
    return book.isEmpty() ? folder : QFileInfo(book).path();
}

bool ChooseItem(QWidget *parent, const QString &title, const QString &initialDir, const QString &filter,
                const QStringList &suffixes, QString &path)
{
    path.clear();
    TItemPanel panel(parent, title, initialDir, filter, suffixes, false, false);
    if (panel.exec() != QDialog::Accepted)
        return false;
    path = panel.Chosen();
    return !path.isEmpty();
}

bool ChooseSaveItem(QWidget *parent, const QString &title, const QString &initialDir, const QString &filter,
                    const QStringList &suffixes, const QString &defaultSuffix, const QString &proposedName,
                    bool askBeforeReplacing, QString &path)
{
    path.clear();
    TItemPanel panel(parent, title, initialDir, filter, suffixes, true, askBeforeReplacing);
    if (!defaultSuffix.isEmpty())
        panel.setDefaultSuffix(defaultSuffix);
    if (!proposedName.isEmpty())
        panel.selectFile(proposedName);
    if (panel.exec() != QDialog::Accepted)
        return false;
    path = panel.Chosen();
    return !path.isEmpty();
}
