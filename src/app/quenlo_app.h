// The application object: it picks the run mode and runs that mode's dialog to its end.
#pragma once

#include <windows.h>

#include "app/mode_dialog.h"

class CQuenloApp {
public:
    explicit CQuenloApp(app::ModeRunners runners = {}) : runners_(runners) {}

    // Does all the work of the process; returns false in every mode so that the process ends.
    bool InitInstance();
    bool InitInstance(int argc, const wchar_t* const* argv);
    int ExitInstance();

    HWND MainWindow() const { return mainWindow_; }

private:
    void StartFramework();
    void RunDialogMode(const app::RunModeInfo& mode);

    app::ModeRunners runners_;
    HWND mainWindow_ = nullptr;
};
