// What the entry point needs of a mode's dialog. The dialogs implement it; the entry point
// creates the dialog of its mode through a factory and runs it.
#pragma once

#include <windows.h>

#include <memory>

#include "app/run_mode.h"

namespace app {

class IModeDialog {
public:
    virtual ~IModeDialog() = default;
    // Creates the window from dialog template 102, modeless and without a parent.
    virtual bool Create() = 0;
    // The mode's set-up once the window exists (the reporting or updater initialisation).
    virtual void SetUp() = 0;
    virtual HWND Window() const = 0;
    // Runs the dialog's own message loop until the dialog ends it.
    virtual void RunModalLoop() = 0;
};

using ModeDialogFactory = std::unique_ptr<IModeDialog> (*)(RunMode mode);
using SelfDeleteRunner = void (*)(int argc, const wchar_t* const* argv);

struct ModeRunners {
    ModeDialogFactory dialogs = nullptr;
    SelfDeleteRunner selfDelete = nullptr;
};

}  // namespace app
