#include "app/mode_dialogs.h"

#include <new>

#include "installer/quenlo_dlg.h"
#include "uninstaller/uninstaller_dlg.h"
#include "updater/web_updater_dlg.h"

namespace app {

void (*browserBinding)(CQuenloDlg& dialog) = nullptr;

namespace {

// A mode's dialog with its browsers bound as the entry point asked; the mode's set-up is its own.
template <class Dialog>
class BoundModeDialog : public IModeDialog {
public:
    bool Create() override
    {
        if (browserBinding != nullptr) browserBinding(dialog_);
        return dialog_.CreateFromTemplate();
    }
    HWND Window() const override { return dialog_.Handle(); }
    void RunModalLoop() override { dialog_.RunModalLoop(); }

protected:
    Dialog dialog_;
};

// A dialog whose set-up is its reporting initialisation: the installer's and the uninstaller's.
template <class Dialog>
class ReportingModeDialog : public BoundModeDialog<Dialog> {
public:
    void SetUp() override { this->dialog_.InitReporting(); }
};

// The updater (src/updater), in MODE_UPDATE and MODE_UPDATE_BLOCKED.
class UpdaterModeDialog : public BoundModeDialog<WebUpdaterDlg> {
public:
    explicit UpdaterModeDialog(bool blocked) : blocked_(blocked) {}
    void SetUp() override { dialog_.InitUpdater(blocked_); }

private:
    bool blocked_;
};

}  // namespace

std::unique_ptr<IModeDialog> MakeModeDialog(RunMode mode)
{
    if (mode == RunMode::Install) {
        return std::unique_ptr<IModeDialog>(new (std::nothrow) ReportingModeDialog<CQuenloDlg>);
    }
    // MODE_UNINSTALL (src/uninstaller).
    if (mode == RunMode::Uninstall) {
        return std::unique_ptr<IModeDialog>(new (std::nothrow) ReportingModeDialog<WebUninstallerDlg>);
    }
    // MODE_UPDATE and MODE_UPDATE_BLOCKED (src/updater).
    if (mode == RunMode::Update || mode == RunMode::UpdateBlocked) {
        return std::unique_ptr<IModeDialog>(new (std::nothrow) UpdaterModeDialog(mode == RunMode::UpdateBlocked));
    }
    return nullptr;
}

}  // namespace app
