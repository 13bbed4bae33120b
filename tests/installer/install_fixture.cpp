#include "installer/install_fixture.h"

#include <memory>

#include "config/tail_data.h"
#include "config/tail_parser.h"
#include "json/json_node.h"

namespace installtest {

Outside& outside()
{
    // Built on the first call and then shared by the whole process, so a value set in one test
    // would reach the next without the reset in SetUp.
    static Outside o;
    return o;
}

namespace {

bool FakeInstallAsync(const std::wstring&, const std::wstring&, HWND, int) { return true; }
bool FakeEmulation() { return true; }
void FakeResume(int number) { outside().resumed.push_back(number); }

bool FakeDownload(unsigned char* stopFlag, const std::wstring& address, const std::wstring& path, HWND, int number)
{
    Outside& o = outside();
    // Recorded before the outcome is decided, so a download that is refused or handed to the real
    // engine is listed too.
    o.downloads.push_back({stopFlag, address, path, number});
    if (o.realDownloadWindow != nullptr) return DownloadAsync(stopFlag, address, path, o.realDownloadWindow, number);
    // Set last before returning, so that no other call can overwrite the code before the caller
    // reads GetLastError.
    if (!o.downloadStarts) SetLastError(o.downloadError);
    return o.downloadStarts;
}

void FakeSuspend(int number)
{
    outside().suspended.push_back(number);
    // The real engine knows the number only if FakeDownload passed the download on to it, which
    // takes the same window.
    if (outside().realDownloadWindow != nullptr) SuspendDownload(number);
}

bool FakeDetect() { return outside().clientRunning; }
void FakeTerminate() { ++outside().terminated; }

int FakeFreeSpace(const std::wstring& volume, std::uint32_t mib)
{
    Outside& o = outside();
    o.spaceAsked.push_back(volume + L":" + std::to_wstring(mib));
    auto it = o.freeMiB.find(volume);
    // A volume without an entry gets the machine's real answer. Using find rather than operator[]
    // keeps the lookup from adding the volume with 0 MiB.
    if (it == o.freeMiB.end()) return Utils::CheckDiskSpaceAvailability(volume, mib);
    const int answer = it->second >= mib ? 1 : 0;
    // Space grows after the answer is fixed, so it counts from the next ask on. With 100 MiB free,
    // 50 freed per ask and 120 wanted, the first ask gives 0 and the second, at 150, gives 1.
    it->second += o.freedPerAsk;
    return answer;
}

bool FakeConnection(const std::wstring& address)
{
    outside().connectionAsked.push_back(address);
    return outside().connected;
}

bool FakeOpen(const std::wstring& address, const wchar_t*)
{
    outside().opened.push_back(address);
    return true;
}

bool FakePrepareChecks()
{
    ++outside().checksPrepared;
    return true;
}

std::wstring TextOf(const CJsonNode& node)
{
    // A string node gives its bare value; other kinds are compared as their JSON text.
    return node.GetKind() == JSON_STRING ? node.GetString() : node.ToText();
}

// The text fields of the tail that the tests change, kept and put back around each test.
std::vector<std::pair<std::wstring, base::FixedText<256>*>> TailFields()
{
    // The pointers lead into the singleton's live data, so writing through them changes what the
    // dialog reads.
    TailData& t = TailParserST::GetInstance()->Data();
    return {{L"NDL_HOST_URL", &t.NDL_HOST_URL}, {L"TEST_URL_4_DEBUG", &t.TEST_URL_4_DEBUG},
            {L"SETUP_HOST_URL", &t.SETUP_HOST_URL}};
}

}  // namespace

QuietHost::QuietHost()
{
    tail.REPORTING_URL = L"http://127.0.0.1:9/report";
    tail.ELASTIC_REPORTS_url = L"http://127.0.0.1:9/collect";
}

QuenloDlgCalls StandInCalls()
{
    QuenloDlgCalls calls{FakeInstallAsync, FakeEmulation, FakeResume};
    calls.downloadAsync = FakeDownload;
    calls.suspendDownload = FakeSuspend;
    calls.detectRunningClient = FakeDetect;
    calls.terminateDetectedClients = FakeTerminate;
    calls.checkDiskSpace = FakeFreeSpace;
    calls.checkConnection = FakeConnection;
    calls.openWebAddress = FakeOpen;
    calls.prepareSignatureChecks = FakePrepareChecks;
    return calls;
}

std::wstring Report::operator[](const std::wstring& name) const
{
    auto it = data.find(name);
    // A marker instead of an empty string lets a test tell a missing member from an empty one.
    return it == data.end() ? std::wstring(L"<absent>") : it->second;
}

// The log collector's channel reads each JSON report back; the other one only counts as sent.
class InstallDlgTest::Channel : public IReportChannel {
public:
    Channel(std::vector<Report>* reports, bool collector) : reports_(reports), collector_(collector) {}
    void SetSilent(bool) override {}
    void Navigate(const std::wstring&, const std::string& postData, const std::wstring&) override
    {
        if (!collector_) return;
        // Widened byte by byte, the counterpart of QuietHost::ToAnsi, so only ASCII text is sure
        // to survive the round trip.
        const std::wstring text(postData.begin(), postData.end());
        std::unique_ptr<CJsonNode> root(CJsonNode::ParseDocument(text.c_str()));
        Report r;
        if (root && root->GetKind() == JSON_OBJECT) {
            const JsonMembers& m = root->GetMembers();
            auto id = m.find(L"EventTypeID");
            if (id != m.end()) r.event = _wtoi(TextOf(*id->second).c_str());
            auto event = m.find(L"EventData");
            if (event != m.end()) {
                for (const auto& [name, node] : event->second->GetMembers()) r.data[name] = TextOf(*node);
            }
        }
        // A body that does not parse to an object is still added, with event -1 and no data, so
        // the number of reports stays true.
        reports_->push_back(r);
    }

private:
    // Not owned: the list belongs to the fixture, which declares it before channels_ and so
    // destroys it after them.
    std::vector<Report>* reports_;
    bool collector_;
};

void InstallDlgTest::SetUp()
{
    outside() = Outside{};
    // The download status is the process's own record: a download test of another fixture may
    // have left its cache-folder fallback in it, which the dialog would take for this download's.
    SetDownloadStatus(DownloadStatus{});
    dlg.calls = StandInCalls();
    dlg.icon = LoadIconW(nullptr, IDI_APPLICATION);
    window.SetTarget(&dlg);
    dlg.Attach(&window);
    fakes::FakeBrowser* all[] = {&page, &preloader, &reportA, &reportB};
    const char* names[] = {"page", "preloader", "reportA", "reportB"};
    for (int i = 0; i < 4; ++i) all[i]->name = names[i];
    dlg.UseBrowsers(&page, &preloader, &reportA, &reportB);
    for (const wchar_t* function : {L"NavigateInstallProgress", L"InstallProgressText", L"InstallProgressPercent",
                                    L"DisableCancel", L"NavigateInstallErrorPage", L"DetectedInstallRunning",
                                    L"SetInstallPath", L"CancelInstallation"}) {
        page.Define(function, L"");
    }

    host_ = std::make_unique<QuietHost>();
    CReportinServiceST* service = CReportinServiceST::GetInstance();
    service->SetHost(host_.get());
    channels_.push_back(std::make_unique<Channel>(&reports, false));
    channels_.push_back(std::make_unique<Channel>(&reports, true));
    // The order matters: the first channel discards its reports and the second, made with
    // collector true, fills the list.
    service->AttachControls(channels_[0].get(), channels_[1].get(), 0);
    service->Initialize();

    TailData& tail = TailParserST::GetInstance()->Data();
    // Must come before the assignments below, or the test's own addresses would be saved and put
    // back.
    for (const auto& [name, field] : TailFields()) savedTail_[name] = field->str();
    tail.BRAND_NAME = L"Glimmer";
    tail.BRAND_BACKEND_NAME = L"GlimmerBE";
    tail.SDL_NAME = L"glimmer_client";
    tail.NDL_HOST_URL = L"http://127.0.0.1:9/no-download";
    tail.TEST_URL_4_DEBUG = L"http://127.0.0.1:9/first/bundle.zip";
    tail.SETUP_HOST_URL = L"http://127.0.0.1:9/direct";
}

void InstallDlgTest::TearDown()
{
    TailData& tail = TailParserST::GetInstance()->Data();
    for (const auto& [name, field] : TailFields()) *field = savedTail_[name];
    tail.BRAND_NAME = savedTail_[L"BRAND_NAME"];
    tail.BRAND_BACKEND_NAME = savedTail_[L"BRAND_BACKEND_NAME"];
    tail.SDL_NAME = savedTail_[L"SDL_NAME"];
    tail.installPath = savedTail_[L"installPath"];
    CReportinServiceST* service = CReportinServiceST::GetInstance();
    // The service lets go of the channels and the host while the fixture still owns them; its
    // members are destroyed only after TearDown.
    service->AttachControls(nullptr, nullptr, 0);
    service->SetHost(nullptr);
    SetDownloadStatus(DownloadStatus{});
}

void InstallDlgTest::ShowInterface()
{
    dlg.view = 3;
    dlg.showMeReceived = 1;
}

void InstallDlgTest::ChooseFolder(const std::wstring& folder)
{
    std::wstring escaped;
    for (wchar_t c : folder) {
        // JSON needs each backslash doubled: D:\Games is written as D:\\Games and parses back to
        // the original path.
        if (c == L'\\') escaped += L'\\';
        escaped += c;
    }
    page.Define(L"GetUserParams", L"{\"defaultLang\":\"en\",\"defaultInstallPath\":\"" + escaped +
                                      L"\",\"cbDesktop\":{\"isChecked\":false}}");
}

void InstallDlgTest::RequestInstallation()
{
    dlg.ExecuteAction(L"goToInstall");
    window.Pump();
    // A failed ASSERT leaves only this helper, so the calling test runs on unless it checks
    // HasFatalFailure itself.
    ASSERT_EQ(2u, dlg.stage);
}

std::vector<Report> InstallDlgTest::ReportsOf(int event) const
{
    std::vector<Report> out;
    for (const Report& r : reports) {
        // Matches are copied in the order they arrived; asking for -1 gives the reports without a
        // readable event.
        if (r.event == event) out.push_back(r);
    }
    return out;
}

std::vector<fakes::FakeBrowser::Call> InstallDlgTest::PageCallsNamed(const std::wstring& name) const
{
    std::vector<fakes::FakeBrowser::Call> out;
    for (const auto& c : page.calls) {
        if (c.name == name) out.push_back(c);
    }
    return out;
}

std::vector<std::wstring> InstallDlgTest::PageCallTexts() const
{
    std::vector<std::wstring> out;
    for (const auto& c : page.calls) {
        std::wstring text = c.name + L"(";
        // Arguments are joined unescaped, so one argument "a,b" looks the same as two, "a" and
        // "b"; a call without arguments becomes "Name()".
        for (size_t i = 0; i < c.arguments.size(); ++i) text += (i ? L"," : L"") + c.arguments[i];
        out.push_back(text + L")");
    }
    return out;
}

}  // namespace installtest
