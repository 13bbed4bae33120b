// The dialogs of the run modes, as the entry point runs them.
#pragma once

#include <memory>

#include "app/mode_dialog.h"

namespace installer {

// The dialog of a run mode; null for the modes whose dialog is not part of the program yet.
std::unique_ptr<app::IModeDialog> MakeModeDialog(app::RunMode mode);

}  // namespace installer
