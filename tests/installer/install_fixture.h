// The installer dialog on the fake window with scripted pages, for the steps of an installation:
// stand-ins for the download engine, the client processes, the free-space answer, the connection
// check and the shell, the tail fields the steps read, and every report the dialog sends.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "config/tail_data.h"
#include "installer/quenlo_dlg.h"
#include "reporting/reporting_service.h"
#include "ui/fake_browser.h"
#include "ui/fake_window.h"

namespace installtest {

// What the stand-ins were asked and what they answer. One per test process: the dialog calls
// them through plain function pointers.
struct Outside {
    struct Download {
        unsigned char* stopFlag;
        std::wstring address;
        std::wstring path;
        int number;
    };
    std::vector<Download> downloads;
    bool downloadStarts = true;
    DWORD downloadError = 0;  // the last-error code when it does not start
    // When set, a started download is the real engine's, posting to this window in place of the
    // dialog's (the test hands its messages on to the fake window).
    HWND realDownloadWindow = nullptr;
    std::vector<int> suspended;
    std::vector<int> resumed;
    bool clientRunning = false;
    int terminated = 0;
    std::map<std::wstring, long long> freeMiB;  // by volume; absent: the real answer
    long long freedPerAsk = 0;                  // what the user frees between two asks
    std::vector<std::wstring> spaceAsked;       // "volume:MiB"
    bool connected = true;
    std::vector<std::wstring> connectionAsked;
    std::vector<std::wstring> opened;
    int checksPrepared = 0;
};
Outside& outside();
QuenloDlgCalls StandInCalls();

// The reporting service's view of the system, with addresses of the test's own.
class QuietHost : public IReportingHost {
public:
    QuietHost();
    std::uint32_t TickCount() override { return 1000; }
    std::int64_t UtcNow() override { return 1797602286; }
    std::string ToAnsi(const std::wstring& text) override { return std::string(text.begin(), text.end()); }
    const TailData& Tail() override { return tail; }
    std::int32_t CurrentLanguageId() override { return 0; }
    void GatherMachineData(MachineData&, std::int32_t m) override { gatheredMode = m; }
    ClientVersionFields ReadClientVersion() override { return ClientVersionFields{}; }
    TailData tail;
    int gatheredMode = -1;
};

// One report as the log collector received it: the event and its EventData members as text.
struct Report {
    int event = -1;
    std::map<std::wstring, std::wstring> data;
    std::wstring operator[](const std::wstring& name) const;
};

class TestDlg : public CQuenloDlg {
public:
    void InitFromTail() override {}
    std::wstring GetStartPageUrl() override { return L"http://127.0.0.1:9/install/index.html"; }
    std::wstring GetPageBaseUrl() override { return L"http://127.0.0.1:9/pages/"; }
};

class InstallDlgTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The interface is shown (view 3) on the start page (stage 0).
    void ShowInterface();
    // The page's choice as GetUserParams returns it, installing into folder.
    void ChooseFolder(const std::wstring& folder);
    // From "goToInstall" to the running download (stage 2).
    void RequestInstallation();
    std::vector<Report> ReportsOf(int event) const;
    std::vector<fakes::FakeBrowser::Call> PageCallsNamed(const std::wstring& name) const;
    // The page calls since the last ClearCalls, as "Name(arg,arg)".
    std::vector<std::wstring> PageCallTexts() const;
    void ClearCalls() { page.calls.clear(); }

    fakes::FakeWindow window;
    fakes::FakeBrowser page, preloader, reportA, reportB;
    TestDlg dlg;
    std::vector<Report> reports;

private:
    class Channel;
    std::vector<std::unique_ptr<IReportChannel>> channels_;
    std::unique_ptr<IReportingHost> host_;
    std::map<std::wstring, std::wstring> savedTail_;
};

}  // namespace installtest
