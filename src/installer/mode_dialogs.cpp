/*
 * Makes the dialog for a run mode and hands it out behind one interface, so that installer and
 * uninstaller are created, set up and run alike.
 */
#include "installer/mode_dialogs.h"

#include <new>

#include "installer/quenlo_dlg.h"
#include "uninstaller/uninstaller_dlg.h"

namespace installer {

// Called before the window is created, because the browser controls are made during its set-up.
// Null keeps the dialog's own browsers.
void (*browserBinding)(CQuenloDlg& dialog) = nullptr;

namespace {

// A dialog whose set-up is its reporting initialisation: the installer's and the uninstaller's.
template <class Dialog>
class ReportingModeDialog : public app::IModeDialog {
public:
    bool Create() override
    {
        if (browserBinding != nullptr) browserBinding(dialog_);
        return dialog_.CreateFromTemplate();
    }
    void SetUp() override { dialog_.InitReporting(); }
    HWND Window() const override { return dialog_.Handle(); }
    void RunModalLoop() override { dialog_.RunModalLoop(); }

private:
    Dialog dialog_;
};

}  // namespace

std::unique_ptr<app::IModeDialog> MakeModeDialog(app::RunMode mode)
{
    if (mode == app::RunMode::Install) {
        // Without memory the result is null, the same as for a mode that has no dialog.
        return std::unique_ptr<app::IModeDialog>(new (std::nothrow) ReportingModeDialog<CQuenloDlg>);
    }
    // MODE_UNINSTALL (src/uninstaller).
    if (mode == app::RunMode::Uninstall) {
        return std::unique_ptr<app::IModeDialog>(new (std::nothrow) ReportingModeDialog<WebUninstallerDlg>);
    }
    return nullptr;
}

}  // namespace installer
