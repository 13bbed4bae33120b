/*
 * Picks one run mode from the command line and runs it to its end while the logger is open.
 * Self-deletion gets the raw arguments; other modes get a dialog from the factory, driven through
 * creation, set-up and its message loop.
 */
#include "app/quenlo_app.h"

#include <commctrl.h>
#include <stdlib.h>

#include "logging/logger.h"

namespace {
constexpr const wchar_t* kFunction = L"CQuenloApp::InitInstance";
}

bool CQuenloApp::InitInstance() { return InitInstance(__argc, __wargv); }

// False on every path, even after a mode ran normally, so the result says nothing about success.
bool CQuenloApp::InitInstance(int argc, const wchar_t* const* argv)
{
    StartFramework();
    const app::RunModeInfo* mode = app::FindRunMode(argc, argv);
    if (mode == nullptr) return false;

    CLogger::InitializeLogger(mode->loggerCategory);
    if (mode->mode == app::RunMode::SelfDelete) {
        if (runners_.selfDelete != nullptr) runners_.selfDelete(argc, argv);
    } else {
        RunDialogMode(*mode);
    }
    CLogger::DeleteLogger();
    return false;
}

int CQuenloApp::ExitInstance() { return 0; }

void CQuenloApp::StartFramework()
{
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = 0xFF;
    InitCommonControlsEx(&controls);
    // OLE, which hosting the dialogs' WebBrowser controls needs, is started by the dialog that
    // makes them, when it makes them.
}

void CQuenloApp::RunDialogMode(const app::RunModeInfo& mode)
{
    if (mode.startedLine != nullptr) CLogger::Log(kFunction, __LINE__, false, mode.startedLine, app::kProgramFileName);
    {
        std::unique_ptr<app::IModeDialog> dialog = runners_.dialogs ? runners_.dialogs(mode.mode) : nullptr;
        // Without a dialog or its window the loop is skipped, but the finished line is still
        // logged.
        if (dialog && dialog->Create()) {
            dialog->SetUp();
            ShowWindow(dialog->Window(), SW_HIDE);
            // Set only while the loop runs, so no handle outlives the dialog.
            mainWindow_ = dialog->Window();
            dialog->RunModalLoop();
            mainWindow_ = nullptr;
        }
        CLogger::Log(kFunction, __LINE__, false, mode.finishedLine, app::kProgramFileName);
    }
}
