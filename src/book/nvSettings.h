// Where the user's own settings live. The settings folder also holds the
// per-book session locks and the lock that guards their upkeep.
#pragma once

#include <QString>

// The settings folder, without a trailing "/": the user's application data
// folder + "/Amblet".
QString SettingsFolder();

// Points SettingsFolder at another folder (for tests); an empty folder
// restores the user's own.
void SetSettingsFolderForTesting(const QString &folder);
