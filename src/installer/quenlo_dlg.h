// The installer's dialog, and the base of the uninstaller's and updater's: template 102 covered
// by WebBrowser controls, driven by posted messages and timers.
#pragma once

#include <windows.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "download/download_engine.h"
#include "installer/install_rules.h"
#include "sysutil/file_process_utils.h"
#include "sysutil/package_check.h"
#include "sysutil/signed_program.h"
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

    // Unpacking, media extraction and launch (install_unpack.cpp, install_finish.cpp)
    // Starts a program of the package when its signature holds: its path, then the arguments
    // that follow the quoted path.
    Utils::SignedStart (*startSignedProgram)(const std::wstring& path, const std::wstring& arguments, DWORD flags,
                                             PROCESS_INFORMATION* started) = Utils::StartSignedProgram;
    // Sets up the signature checks ahead, while the download leaves the program idle.
    bool (*prepareSignatureChecks)() = Utils::PrepareSignatureChecks;
    Utils::ProcessState (*pollProcess)(HANDLE process, DWORD* exitCode) = Utils::TestProcess;
    // The window the package check's workers post to when they end; none: the dialog's own.
    HWND packageCheckWindow = nullptr;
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

    // Finalisation and launch (install_finish.cpp); the updater uses them too.
    // Copies the running program into the media folder as the uninstaller; errorText says why not.
    bool cacheTheInstaller();
    bool CacheProgram(const std::wstring& own, const std::wstring& copy);  // the copy of cacheTheInstaller
    // Starts the client's launcher, signed, with "-installer Install" (or "Update") and the time stamp.
    void runSDL(bool update);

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

    // Fields. OLE ends after the controls that need it (members go in reverse order).
    ui::OleSession ole;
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
    // The unpacked package's signed files, held from their check until the extractor has ended.
    Utils::HeldPackage heldPackage;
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

    // Unpacking and media extraction (install_unpack.cpp)
    LRESULT OnRunSetupProcess(WPARAM, LPARAM);
    LRESULT OnUnzipStart(WPARAM, LPARAM entries);
    LRESULT OnUnzipStep(WPARAM, LPARAM done);
    LRESULT OnUnzipComplete(WPARAM, LPARAM succeeded);
    LRESULT OnExtractBinBundle(WPARAM, LPARAM);
    LRESULT OnExtractMediaBundle(WPARAM, LPARAM);
    LRESULT OnMediaTick(WPARAM, LPARAM);
    LRESULT On7zaFinishedWithError(WPARAM, LPARAM exitCode);
    LRESULT OnFinalizeStep(WPARAM, LPARAM);
    // One step of timer 5's run to 100 after the extractor ended; true (timer 5 killed) once
    // the run has reached the end.
    bool FinalizeRunEnded();
    // The start and the end of one of the package's two archives.
    void BeginArchive(UINT runningStage, const wchar_t* text, LPARAM entries, const wchar_t* line);
    void EndArchive(bool succeeded, UINT doneStage, UINT failStage, const wchar_t* doneLine, UINT next,
                    const wchar_t* failPrefix);
    // Timer 7: the extractor's state, without waiting for it.
    void PollMediaExtractor();
    void CloseMediaProcess();
    // The package's extractor run for media.zip: PrepareMediaRun sets mediaFolder below
    // appData and builds the command line; StartMediaRun starts it into mediaProcess.
    struct MediaRun {
        std::wstring extractor;
        std::wstring archive;
        std::wstring arguments;
        std::wstring command;
    };
    MediaRun PrepareMediaRun(const std::wstring& appData);
    bool StartMediaRun(const MediaRun& run);
    // A program of the package through the signed start of calls.
    Utils::SignedStart StartPackageProgram(const std::wstring& path, const std::wstring& arguments, DWORD flags,
                                           PROCESS_INFORMATION* started);
    // The failure of an install step: the final stage, errorText, report 7, the log line under
    // the step's name, then the error page.
    void FailInstallStep(const wchar_t* function, int line, UINT failStage, const std::wstring& text, DWORD code,
                         const wchar_t* message);
    static bool AppDataFolder(std::wstring& folder);

    // The package check (install_package_check.cpp). With a PACKAGE_KEY in the tail, a step that
    // uses files of the unpacked package passes its gate first: Wait while a file it needs is
    // being hashed (the file's worker posts messages[file] when it ends), Refused with the
    // reason, else Go; without a key, Go. The first gate begins the check.
    enum class PackageGate { Go, Wait, Refused };
    PackageGate PassPackageGate(const wchar_t* function, std::initializer_list<std::size_t> files,
                                const std::array<UINT, archive::kSignedFileCount>& messages, std::wstring& problem);
    std::wstring BeginPackageCheck(const wchar_t* function, const std::array<UINT, archive::kSignedFileCount>& messages);
    // The installer's gates before the program archive and before the media's extractor: false
    // while waiting, and after failing the step as a package unpacking failure.
    bool PackageStepChecked(const wchar_t* function, UINT atStage, std::initializer_list<std::size_t> files, UINT failStage);
    bool InstallPackageChecked();
    bool MediaPackageChecked();

    // Finalisation and launch (install_finish.cpp)
    LRESULT OnAppRegistryInit(WPARAM, LPARAM);
    LRESULT OnRegistrApplication(WPARAM, LPARAM);
    LRESULT OnCreateDeskShortcut(WPARAM, LPARAM);
    LRESULT OnInstallFinished(WPARAM, LPARAM);
    LRESULT OnFinishInstallation(WPARAM, LPARAM);
    void CreateShortcutIn(int folderId, const std::wstring& target, const wchar_t* unknownFolder,
                          const wchar_t* baseFailed, const wchar_t* processFailed,
                          const wchar_t* logName = L"CQuenloDlg::OnCreateDeskShortcut");
    void RebuildTaskBarPin(const std::wstring& target);
    LRESULT OnNavAgreement(WPARAM, LPARAM);
    LRESULT OnNavSupport(WPARAM, LPARAM);
    // Opens what the page function answers, when it is a web address.
    void OpenPageLink(const wchar_t* function, const wchar_t* caller);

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
