// The Export window's notes preview: the notes that the current choices
// would export, put into an editor control, which styles each line by its
// role (title, subtitle, chapter and scene headings, indented bodies, rules).
#pragma once

class TNvProject;
class TZadadazeruMemo;
struct TNvDocxOptions;

// Fills the memo inside one style update and puts the caret at its start;
// False when the options give no notes (the memo then says so).
bool FillNotesPreview(TZadadazeruMemo *memo, const TNvProject &project, const TNvDocxOptions &options);
