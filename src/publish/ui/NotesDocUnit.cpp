/*
 * Builds the notes preview and hands its roles, pictures and text to the memo within one style
 * update, which is ended on the throwing path too.
 */
#include "NotesDocUnit.h"

#include "ZadadazeruMemo.h"
#include "nvNotesPreview.h"

bool FillNotesPreview(TZadadazeruMemo *memo, const TNvProject &project, const TNvDocxOptions &options)
{
    const TNotesPreview preview = BuildNotesPreview(project, options);
    TNotesPreviewRoles roles;
    roles.reserve(preview.Roles.size());
    // Roles are carried over by number, so both enums must give equal roles equal values.
    for (TPreviewLineRole role : preview.Roles)
        roles << TNotesPreviewRole(int(role));
    memo->BeginUpdateStyle();
    try {
        memo->SetNotesPreviewRoles(roles);
        memo->SetPictureFiles(preview.PictureFiles);
        memo->SetText(preview.Text());
    } catch (...) {
        memo->EndUpdateStyle();
        throw;
    }
    memo->EndUpdateStyle();
    memo->SetSelStart(0);
    return preview.HasNotes;
}
