// The dialog of the two update runs: a small progress window over the installer's dialog that
// replaces an installed client's program files and media with those of a new package, moves an
// installation out of the program-files folder, records the update and starts the client again.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "installer/quenlo_dlg.h"

class WebUpdaterDlg : public CQuenloDlg {
public:
    WebUpdaterDlg();

    // The run's set-up, called by the entry point once the window exists, in place of
    // InitReporting: page size, the tail (full in the blocked mode, else the update read), the
    // single-instance check, the title and the reporting service with events 0 and 11.
    void InitUpdater(bool blocked);

    // Hooks.
    std::wstring GetStartPageUrl() override;
    bool NavigateErrorPage(const std::vector<std::wstring>& arguments, std::wstring& result) override;
    void SetView(int v) override;
    void InitFromTail() override;
    std::wstring GetProgressTextFunction() override;
    std::wstring GetProgressPercentFunction() override;

    // IWebCallbackSink
    void ExecuteAction(const std::wstring& action) override;

    // Gives the folder bin.zip goes to: the installation's bin folder, after moving an
    // installation that lies exactly in the brand's program-files folder to the roaming
    // application data. False only when the registry has no installation folder.
    bool checkToRelocateInstallationPath(std::wstring& binFolder);
    // Removes the archives the client downloaded into its update folder; false when that
    // folder could not be searched.
    bool DeleteUpdateArchives();

    // Fields.
    int updateStage = 0;
    bool relocated = false;
    bool blockedMode = false;
    // The folder of the running program, with a trailing backslash: the package lies there.
    std::wstring programFolder;

protected:
    const ui::MessageMap* GetMessageMap() const override { return &messageMap; }
    static const ui::MessageMap messageMap;

    LRESULT OnSysCommand(WPARAM command, LPARAM);
    LRESULT OnClose(WPARAM, LPARAM);
    LRESULT OnTimer(WPARAM id, LPARAM);

    // update_download.cpp
    LRESULT OnRunDownloadProcess(WPARAM, LPARAM);
    LRESULT OnUpdateDownloadStart(WPARAM, LPARAM expectedLength);
    LRESULT OnUpdateDownloadProgress(WPARAM, LPARAM written);
    LRESULT OnDownloadComplete(WPARAM, LPARAM result);

    // update_unpack.cpp
    LRESULT OnRunUpdateProcess(WPARAM, LPARAM);
    LRESULT OnUnzipStart(WPARAM, LPARAM entries);
    LRESULT OnUnzipComplete(WPARAM, LPARAM succeeded);
    struct UnzipEnd;
    void EndUnzip(bool succeeded, const UnzipEnd& end);
    LRESULT OnExtractBinBundle(WPARAM, LPARAM);
    LRESULT OnExtractMediaBundle(WPARAM, LPARAM);
    LRESULT On7zaFinishedWithError(WPARAM, LPARAM exitCode);
    // Timer 7 while the extractor runs: false when it ended in failure (or cannot be looked at),
    // so that the estimate stops with it.
    bool PollUpdateExtractor();
    // update_package_check.cpp: false after failing the step as a package unpacking failure.
    bool UpdatePackageChecked();

    // update_finish.cpp
    LRESULT OnFinalizeUpdate(WPARAM, LPARAM);
    LRESULT OnFinalizeProgress(WPARAM, LPARAM);
    LRESULT OnUpdateFinished(WPARAM, LPARAM);
    void CreateRelocatedShortcuts();
    void RemoveBundleFolder();

    // A failed step: the stage, errorText, its report (event 10) and the error page. The
    // extractor's own failures report after the page, every other one before it.
    enum class ReportOrder { BeforeErrorPage, AfterErrorPage };
    void FailStep(int stage, const std::wstring& text, DWORD code, const std::wstring& userText,
                  ReportOrder order = ReportOrder::BeforeErrorPage);
    void ReportUpdateFailure();

private:
    static const ui::MessageMapEntry messageEntries[];
    bool updateRequested_ = false;
};
