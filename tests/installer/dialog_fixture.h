// The installer dialog on the fake window with scripted pages: stand-ins for every outside call
// the steps make (unpacking threads, download engine, extractor process, client detection, free
// space, connection check, shell), a tail of the test's own whose installation folders, media
// folder and registry keys are removed afterwards, and every report the dialog sends, read back.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/tail_data.h"
#include "installer/quenlo_dlg.h"
#include "reporting/reporting_service.h"
#include "support/log_reader.h"
#include "support/win_test_util.h"
#include "ui/fake_browser.h"
#include "ui/fake_window.h"

namespace dlgtest {

struct Unpack {
    std::wstring destination, archive;
    int number;
    bool operator==(const Unpack&) const = default;
};

struct Start {
    std::wstring path, arguments;
    DWORD flags;
};

struct Download {
    unsigned char* stopFlag;
    std::wstring address;
    std::wstring path;
    int number;
};

struct Error {
    DWORD code;
    std::wstring message;
    bool operator==(const Error&) const = default;
};

// What the stand-ins were asked and how they answer. The dialog calls them through plain function
// pointers, so they answer from the rig made last.
struct Outside {
    fakes::FakeWindow* window = nullptr;

    // Unpacking threads.
    std::vector<Unpack> unpacks;
    std::vector<bool> unpackAnswers;     // per call; true beyond the list
    std::vector<LPARAM> unpackResults;   // lParam of 4036 per call; 1 beyond the list
    bool postUnpackMessages = true;      // 4034, 4035 per entry, 4036 as the thread would
    std::vector<bool> unpackAnnounced;   // per call: false for an archive that does not open (only 4036)
    int unpackEntries = 2;

    // The download engine.
    std::vector<Download> downloads;
    bool downloadStarts = true;
    DWORD downloadError = 0;  // the last-error code when it does not start
    // When set, a started download is the real engine's, posting to this window in place of the
    // dialog's (the test hands its messages on to the fake window).
    HWND realDownloadWindow = nullptr;
    std::vector<int> suspended;
    std::vector<int> resumed;
    int checksPrepared = 0;

    // The client and the extractor processes.
    bool clientRunning = false;
    int terminated = 0;
    std::vector<Start> starts;
    Utils::SignedStart startAnswer = Utils::SignedStart::Started;
    int pollsUntilEnd = 1;  // the poll that finds the process ended
    int polls = 0;
    bool pollFails = false;  // that poll cannot tell instead
    DWORD exitCode = 0;
    HANDLE process = nullptr;  // events standing in for the extractor's handles
    HANDLE thread = nullptr;
    // The dialog let go of both.
    bool HandlesClosed() const;

    // The system.
    std::map<std::wstring, long long> freeMiB;  // by volume; absent: the real answer
    long long freedPerAsk = 0;                  // what the user frees between two asks
    std::vector<std::wstring> spaceAsked;       // "volume:MiB"
    bool connected = true;
    std::vector<std::wstring> connectionAsked;
    std::vector<std::wstring> opened;  // addresses handed to the shell
};

// The stand-ins, answering from outside (which must outlive the dialog's use of them).
QuenloDlgCalls StandInCalls(Outside& outside);

// One report as the log collector received it: the event and its EventData members as text.
struct Report {
    int event = -1;
    std::map<std::wstring, std::wstring> data;
    std::wstring operator[](const std::wstring& name) const;
};

// The dialog with its tail reading left out and its error box recorded (noted as "error N" on the
// window's journal) before it is shown as the program shows it.
class FakeDlg : public CQuenloDlg {
public:
    using CQuenloDlg::RecordInstallFolders;
    fakes::FakeWindow* journal = nullptr;
    std::vector<Error> errors;
    void InitFromTail() override;
    void ShowInstallError(DWORD code, const std::wstring& message) override;
    static constexpr wchar_t kStartPage[] = L"http://127.0.0.1:9/install/?config=abc";
    std::wstring GetStartPageUrl() override { return kStartPage; }
    std::wstring GetPageBaseUrl() override { return L"http://127.0.0.1:9/pages/"; }
};

// The reporting service's view of the system: the process's tail, fixed clocks.
class RigHost : public IReportingHost {
public:
    std::uint32_t TickCount() override { return 1000; }
    std::int64_t UtcNow() override { return 1797602286; }
    std::string ToAnsi(const std::wstring& text) override { return std::string(text.begin(), text.end()); }
    const TailData& Tail() override;
    std::int32_t CurrentLanguageId() override { return 0; }
    void GatherMachineData(MachineData&, std::int32_t m) override { gatheredMode = m; }
    ClientVersionFields ReadClientVersion() override { return ClientVersionFields{}; }
    int gatheredMode = -1;
};

// One installation's worth of everything. The tail fields it sets and the reporting service are
// put back afterwards.
class DialogRig {
public:
    DialogRig();
    ~DialogRig();
    DialogRig(const DialogRig&) = delete;
    DialogRig& operator=(const DialogRig&) = delete;

    // The interface is shown (view 3) on the start page (stage 0).
    void ShowInterface();
    // The page's choice as GetUserParams returns it, installing into folder.
    void ChooseFolder(const std::wstring& folder);
    // From "goToInstall" to the running download (stage 2).
    void RequestInstallation();
    // The dialog as 4036 of the program archive leaves it: stage 11, then 4061 delivered.
    void StartMediaStep();

    std::vector<Report> ReportsOf(int event) const;
    // A report of that event carries the text in its error.
    bool ReportedError(int event, const std::wstring& text) const;
    std::vector<fakes::FakeBrowser::Call> PageCallsNamed(const std::wstring& name) const;
    // The page calls since the last ClearCalls, as "Name(arg,arg)".
    std::vector<std::wstring> PageCallTexts() const;
    void ClearCalls() { page.calls.clear(); }

    testutil::TempDir temp;
    std::wstring appData, backend, brand, sdlName, installPath;
    fakes::FakeWindow window;
    fakes::FakeBrowser page, preloader, reportA, reportB;
    Outside outside;
    FakeDlg dlg;
    std::vector<Report> reports;  // as the log collector received them, event 0 included
    RigHost host;

private:
    class Channel;
    struct SavedTail;
    std::unique_ptr<SavedTail> savedTail_;
    std::unique_ptr<IReportChannel> reportChannel_, collectorChannel_;
    Outside* previous_;
    bool comStarted_;
};

// The rig as a fixture.
class DialogTest : public testing::Test, public DialogRig {};

// An entry of the log written by function whose message is message (its first line).
inline bool Logged(const testutil::LogTail& log, const std::wstring& function, const std::wstring& message)
{
    return testutil::LogHasEntry(log, function, message);
}
bool LoggedAnywhere(const testutil::LogTail& log, const std::wstring& text);

}  // namespace dlgtest
