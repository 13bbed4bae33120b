// The uninstaller's dialog: the installer's dialog at the uninstall route of the pages, removing
// an installation in a chain of posted steps (shortcuts, program-list entry, registry state,
// folders) while a simulated percentage moves the page's progress bar. Closing the finished
// dialog starts the self-delete cleanup run.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "config/random_source.h"
#include "installer/quenlo_dlg.h"

// What the dialog takes from other modules, as plain functions that a test can stand in for.
struct UninstallerCalls {
    bool (*detectRunningClient)();
    // Starts the deletion of the media and bin folders; the process handles go to records.
    void (*deleteBinAndMediaFolders)(const std::wstring& backendName, const std::wstring& installPath,
                                     PROCESS_INFORMATION* records);
};

class WebUninstallerDlg : public CQuenloDlg {
public:
    // Timers of this dialog.
    static constexpr UINT_PTR kTimerUninstallTick = 5;
    static constexpr UINT_PTR kTimerFinish = 6;
    static constexpr UINT_PTR kTimerDeleterPoll = 7;

    // random serves the progress target and the skipped progress ticks.
    explicit WebUninstallerDlg(IRandomSource& random = CrtRandomSource::Shared());
    ~WebUninstallerDlg() override;

    // Hooks of CQuenloDlg.
    void InitReporting() override;
    std::wstring GetStartPageUrl() override;
    bool NavigateErrorPage(const std::vector<std::wstring>& arguments, std::wstring& result) override;
    void doCleanupBeforeExit() override;
    std::wstring GetProgressTextFunction() override;
    std::wstring GetProgressPercentFunction() override;
    void ExecuteAction(const std::wstring& action) override;

    // Fields.
    int uninstallStage = 0;  // 0 reason page, 1 confirmed, 3 removal running, 4 finished
    PROCESS_INFORMATION deleterProcesses[2] = {};  // media deletion, bin deletion
    UINT_PTR uninstallTickTimer = 0;
    UINT_PTR finishTimer = 0;
    UINT_PTR deleterPollTimer = 0;
    int progressTarget = 0;
    int progressCount = 0;
    bool doSelfDeletion = false;

    UninstallerCalls uninstallCalls;

protected:
    const ui::MessageMap* GetMessageMap() const override { return &messageMap; }
    static const ui::MessageMap messageMap;

    // Frame (uninstaller_dlg.cpp).
    LRESULT OnTimer(WPARAM id, LPARAM);
    LRESULT OnSysCommand(WPARAM command, LPARAM);
    LRESULT OnClose(WPARAM, LPARAM);

    // Steps (uninstall_steps.cpp).
    LRESULT OnGoToUnInstallPage(WPARAM, LPARAM);
    LRESULT OnStartUninstall(WPARAM, LPARAM);
    LRESULT OnRemoveDeskShortcut(WPARAM, LPARAM);
    LRESULT OnUnRegisterApp(WPARAM, LPARAM);
    LRESULT OnRemoveRegistryData(WPARAM, LPARAM);
    LRESULT OnDeleteInstalledFolders(WPARAM, LPARAM);
    LRESULT OnUninstallProgressTick(WPARAM, LPARAM);
    LRESULT OnFFUninstallProg(WPARAM, LPARAM);
    LRESULT OnQuitByUser(WPARAM, LPARAM);

    void CallPage(const wchar_t* function, const std::vector<std::wstring>& arguments = {});
    // The deletion-process poll of timer 7: true when both processes are done.
    bool PollDeleters();

private:
    static const ui::MessageMapEntry messageEntries[];
    IRandomSource& random_;
};
