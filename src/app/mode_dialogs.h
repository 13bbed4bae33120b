// The dialogs of the run modes, as the entry point runs them.
#pragma once

#include <memory>

#include "app/mode_dialog.h"

class CQuenloDlg;

namespace app {

// Set by an entry point that binds the dialogs' browsers to something other than the hosted
// controls; called with each dialog before its window is made. Null in the product.
extern void (*browserBinding)(CQuenloDlg& dialog);

// The dialog of a run mode; null for the modes whose dialog is not part of the program yet.
std::unique_ptr<IModeDialog> MakeModeDialog(RunMode mode);

}  // namespace app
