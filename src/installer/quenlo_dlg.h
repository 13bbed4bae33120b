// The installer's dialog, and the base of the uninstaller's and updater's: template 102 covered
// by WebBrowser controls, driven by posted messages and timers.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "download/download_engine.h"
#include "installer/install_rules.h"
#include "sysutil/file_process_utils.h"
#include "sysutil/web_address.h"
#include "ui/browser_seam.h"
#include "ui/dialog.h"
#include "ui/explorer.h"
#include "ui/web_callback_sink.h"

class IReportChannel;

// What the dialog takes from parts of the program that live elsewhere, as plain functions so
// that a test can stand in for them.
struct QuenloDlgCalls {
    // Unpacks archive into destination on a worker thread posting 4034..4036 to window.
    bool (*installAsync)(const std::wstring& destination, const std::wstring& archive, HWND window, int number);
    bool (*setBrowserEmulation)();
    void (*resumeDownload)(int downloadNumber);

    // Request, download and closing steps (install_request.cpp, install_closing.cpp); each
    // defaults to the program's own.
    bool (*downloadAsync)(unsigned char* stopFlag, const std::wstring& address, const std::wstring& localPath,
                          HWND window, int downloadNumber) = DownloadAsync;
    void (*suspendDownload)(int downloadNumber) = SuspendDownload;
    bool (*detectRunningClient)() = Utils::DetectRunningClient;
    void (*terminateDetectedClients)() = Utils::TerminateDetectedClients;
    int (*checkDiskSpace)(const std::wstring& folder, std::uint32_t requiredMiB) = Utils::CheckDiskSpaceAvailability;
    bool (*checkConnection)(const std::wstring& address) = Utils::CheckConnection;
    bool (*openWebAddress)(const std::wstring& address, const wchar_t* caller) = Utils::OpenWebAddress;
};

class CQuenloDlg : public ui::CDialogBase, public IWebCallbackSink, public ui::IBrowserEventSink {
public:
    CQuenloDlg();
    ~CQuenloDlg() override;

    // Puts fakes (or other bindings) in place of the four hosted controls; call before the
    // initial set-up. Null keeps the control. The bindings must outlive the dialog.
    void UseBrowsers(ui::IBrowser* page, ui::IBrowser* preloader, ui::IBrowser* reportA, ui::IBrowser* reportB);
    ui::IBrowser& PageBrowser() { return *browsers_[0]; }
    ui::IBrowser& PreloaderBrowser() { return *browsers_[1]; }
    ui::IBrowser& ReportBrowserA() { return *browsers_[2]; }
    ui::IBrowser& ReportBrowserB() { return *browsers_[3]; }

    // Calls a function of the interface page in pageBrowser.
    bool CallPageFunction(const std::wstring& name, const std::vector<std::wstring>& arguments, std::wstring& result);

    // The progress pushed to the page: the stage text, the percentage (0..100) as decimal text.
    void PushText(const std::wstring& text);
    void PushPercent(int percent);
    static int ProgressPercent(int done, int total);

    bool ExtractPreLoaderRes();
    void LoadPreloader();
    void LoadBrowser();

    // The dialog's own hooks, in this order; the uninstaller and updater override some.
    virtual void InitReporting();
    virtual std::wstring GetStartPageUrl();
    virtual std::wstring GetPageBaseUrl();
    virtual bool NavigateErrorPage(const std::vector<std::wstring>& arguments, std::wstring& result);
    virtual void SetView(int v);
    virtual void InitFromTail();
    virtual void OnBnClickedButton2();
    virtual void ShowInstallError(DWORD code, const std::wstring& message);
    virtual void doCleanupBeforeExit();
    virtual void ExitAsSecondInstance();
    virtual std::wstring GetProgressTextFunction();
    virtual std::wstring GetProgressPercentFunction();

    // IWebCallbackSink
    void ExecuteAction(const std::wstring& action) override;
    // ui::IBrowserEventSink
    void OnBrowserEvent(int controlId, DISPID event, DISPPARAMS& params) override;

    // Browser event handlers (shared by the dialogs that derive from this one).
    void NavigateComplete2Explorer1(DISPPARAMS& params);
    void NavigateComplete2Explorer2(DISPPARAMS& params);
    void NavigateComplete2Explorer3(DISPPARAMS& params);
    void NavigateErrorExplorer1(DISPPARAMS& params);
    void ThirdPartyUrlBlockedExplorer1(DISPPARAMS& params);

    // Fields.
    CExplorer1 pageBrowser;
    CExplorer1 preloaderBrowser;
    CExplorer1 reportBrowserA;
    CExplorer1 reportBrowserB;
    HICON icon = nullptr;
    std::wstring downloadPath;
    std::wstring preloadFolder;
    std::wstring preloadZipPath;
    int pageWidth = 750;
    int pageHeight = 590;
    double aspectRatio = 0.0;
    int view = 0;
    int previousView = 0;
    UINT_PTR showMeTimer = 0;
    UINT_PTR progressTimer = 0;
    UINT_PTR finalizeTimer = 0;
    UINT_PTR mediaPollTimer = 0;
    UINT_PTR closeTimer = 0;
    UINT_PTR afterDownloadTimer = 0;
    int mediaTicks = 0;
    int mediaTarget = 0;
    PROCESS_INFORMATION mediaProcess{};
    std::wstring errorText;
    int progressTotal = 1;
    int progressDone = 0;
    std::wstring bundleFolder;
    std::wstring mediaFolder;
    std::wstring installFolder;
    BYTE customFolderChosen = 0;
    BYTE downloadStop = 0;
    int downloadNumber = 0;
    BYTE showMeReceived = 0;
    UINT stage = 0;
    BYTE runningClientDetected = 0;
    BYTE downloadAbandoned = 0;
    BYTE closeGuard = 0;
    UINT_PTR closeGuardTimer = 0;
    std::wstring lastNavigationError;

    // Request, download and closing steps (install_request.cpp, install_closing.cpp): which of the
    // folders an installation may create were there when the user asked for it.
    install_rules::FolderRecord folderRecord;

    // The module whose "BIN" resource 131 is the loading-page archive.
    HMODULE resourceModule = nullptr;
    QuenloDlgCalls calls;

protected:
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* message) override;
    const ui::MessageMap* GetMessageMap() const override { return &messageMap; }
    static const ui::MessageMap messageMap;

    // Hands the two report controls to the reporting service as its channels, with the
    // reporting mode (0 installer, 1 uninstaller, 2 updater), and initialises the service.
    void AttachReportChannels(int mode);
    // Fills the client area with a browser.
    void FillClientArea(ui::IBrowser& browser);
    void CreateControls();

    LRESULT OnTimer(WPARAM id, LPARAM);
    LRESULT OnSize(WPARAM sizeType, LPARAM);
    LRESULT OnPaint(WPARAM, LPARAM);
    LRESULT OnQueryDragIcon(WPARAM, LPARAM);
    LRESULT OnButton2(WPARAM, LPARAM);
    LRESULT OnShowMe(WPARAM, LPARAM);
    LRESULT OnBringToFront(WPARAM, LPARAM);
    LRESULT OnUnzipStart(WPARAM, LPARAM entries);
    LRESULT OnUnzipComplete(WPARAM, LPARAM succeeded);
    LRESULT OnDestroy(WPARAM, LPARAM);

    // Request and download (install_request.cpp).
    LRESULT OnGoToInstallPage(WPARAM, LPARAM);
    LRESULT OnCheckRunningClient(WPARAM, LPARAM);
    LRESULT OnKillProcesses(WPARAM, LPARAM);
    LRESULT OnCheckDiskSpace(WPARAM, LPARAM);
    void InitiateDownloadThread();
    LRESULT InitiateDownloadThreadDirect(WPARAM, LPARAM);
    LRESULT OnDownloadStart(WPARAM, LPARAM expectedLength);
    LRESULT OnDownloadProgress(WPARAM, LPARAM bytesWritten);
    LRESULT OnDownloadComplete(WPARAM, LPARAM result);
    LRESULT OnBrowsePath(WPARAM, LPARAM);
    // The package file: the documents folder (else the temporary folder) and the brand's name.
    std::wstring PackagePath() const;
    void RecordInstallFolders();
    // Stage 4 and the error page when the download thread could not be made.
    void DownloadNotStarted(const wchar_t* function, DWORD error);

    // Errors, abort and closing (install_closing.cpp).
    LRESULT OnAbortInstallation(WPARAM, LPARAM);
    LRESULT OnQuitByUser(WPARAM, LPARAM);
    LRESULT OnSysCommand(WPARAM command, LPARAM);
    LRESULT OnClose(WPARAM, LPARAM);
    // Hides the window; timer 11 closes it 4 seconds later, so that reports in flight can leave.
    void HideAndClose();
    // The tail's no-download page in the user's browser, when there is one.
    void OpenNoDownloadPage();
    // Event 6 with the stage the user left in (and what was lost), event 7 with errorText.
    void ReportAbort(const wchar_t* abortingStage, const std::wstring& error = std::wstring());
    void ReportFailure();

    // The two report controls as the reporting service's channels.
    std::unique_ptr<IReportChannel> reportChannelA_;
    std::unique_ptr<IReportChannel> reportChannelB_;

private:
    static const ui::MessageMapEntry messageEntries[];
    ui::IBrowser* browsers_[4];
};
