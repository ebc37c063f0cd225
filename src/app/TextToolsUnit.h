// The Text Tools commands and their two windows: the speech-mark checks,
// whose findings are listed in the Speech Marks results window from which
// the writer jumps to each place, and Tidy Spaces, which asks for its
// options, backs the book up and tidies every text of the scope. The scope
// is the item selected in the Overview and everything under it, or the whole
// story. The commands reach the main window only through TTextToolsHost.
#pragma once

#include "nvTextCheck.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QLabel;
class QPushButton;
class QWidget;
class TNvNode;
class TNvProject;
class TWrappedResults;

enum TTextCheckKind {
    tckDouble,
    tckSingle,
};

// Shows a place: the node, the editor (0 for the text), the 1-based
// character position and the length.
using TGotoEvent = std::function<void(TNvNode *node, int where, int start, int length)>;

// What the commands need of the main window.
class TTextToolsHost
{
public:
    virtual ~TTextToolsHost() = default;
    virtual TNvProject *Project() = 0;
    // False, after telling the writer so, when no book is open.
    virtual bool NeedBook() = 0;
    virtual bool SaveNow(bool leaving) = 0;
    // The book node of the Overview's selected row; null when none.
    virtual TNvNode *SelectedNode() = 0;
    // Selects the item, shows it and highlights the range in its editor.
    virtual void ShowHit(TNvNode *node, int where, int start, int length) = 0;
    // A fresh backup; False (with the reason already shown) when it failed.
    virtual bool DoBackup(bool report) = 0;
    // Shows the node the editors show again, after its text changed.
    virtual void ShowShownNode() = 0;
    // The main window, for placing the windows and their messages.
    virtual QWidget *Window() = 0;
};

// The chapters, scenes and notes of the scope, in Overview order, each item
// before the items under it.
void CollectScope(TNvProject *project, TNvNode *node, QList<TNvNode *> &list);
// "the whole book", or the item named with its kind.
QString ScopeName(TNvProject *project, TNvNode *node);
// The item's title, after its parent's title and " / " when the parent is a
// chapter or a note folder.
QString ItemPlace(const TNvNode *node);

class TTextResultsForm : public QDialog
{
    Q_OBJECT

public:
    explicit TTextResultsForm(QWidget *centreOver = nullptr);
    ~TTextResultsForm() override;

    // Checks the scope and lists the findings; with none, tells the writer
    // in a message instead and answers False.
    bool Run(TNvProject *project, TNvNode *node, TTextCheckKind kind, TGotoEvent onGoto);
    void Fill();

    void GoClick();
    void AgainClick();
    void CloseClick();
    // Enter goes to the selected place; True when the key was taken.
    bool ListKeyDown(int key);
    void ShowResultLine(const QPoint &pos);

    QLabel *SummaryLabel = nullptr;
    TWrappedResults *ResultsList = nullptr;
    QWidget *BottomPanel = nullptr;
    QPushButton *GoButton = nullptr;
    QPushButton *AgainButton = nullptr;
    QPushButton *CloseButton = nullptr;

    TNvProject *Project() const { return FProject; }
    const QString &ScopeId() const { return FScopeId; }
    TTextCheckKind Kind() const { return FKind; }
    const QStringList &RowIds() const { return FIds; }
    const QList<int> &RowStarts() const { return FStarts; }
    const QList<int> &RowLengths() const { return FLengths; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void PlaceButtons();

    QWidget *FCentreOver;
    bool FPlaced = false;
    TNvProject *FProject = nullptr;
    QString FScopeId;
    TTextCheckKind FKind = tckDouble;
    TGotoEvent FOnGoto;
    QStringList FIds;
    QList<int> FStarts;
    QList<int> FLengths;
};

// The one results window, made on first use and cleared when it goes.
extern TTextResultsForm *TextResultsForm;

// Asks for the tidy options; True when "Tidy" was pressed with at least one
// option ticked. The ticks are written back into Options whenever "Tidy" is
// pressed.
bool TidySpacesDialog(QWidget *centreOver, const QString &scopeName, TTidyOptions &options);

// The Text Tools menu's commands.
void RunSpeechCheck(TTextToolsHost &host, TTextCheckKind kind);
void TidyItemClick(TTextToolsHost &host, TTidyOptions &options);
