#include "installer/dialog_fixture.h"

#include <objbase.h>
#include <shlobj.h>

#include <array>

#include "base/format.h"
#include "config/registry.h"
#include "config/tail_parser.h"
#include "installer/dialog_messages.h"
#include "json/json_node.h"

namespace dlgtest {

namespace {

Outside* current = nullptr;

bool FakeUnpack(const std::wstring& destination, const std::wstring& archive, HWND, int number)
{
    Outside& o = *current;
    // Taken before the push, so the first call reads index 0 of the answer lists; a call beyond a
    // list's end gets the default.
    const size_t call = o.unpacks.size();
    o.unpacks.push_back(Unpack{destination, archive, number});
    if (o.window != nullptr) o.window->Note("installAsync " + std::to_string(number));
    const bool answer = call < o.unpackAnswers.size() ? o.unpackAnswers[call] : true;
    if (!answer || !o.postUnpackMessages) return answer;
    const LPARAM result = call < o.unpackResults.size() ? o.unpackResults[call] : 1;
    if (call >= o.unpackAnnounced.size() || o.unpackAnnounced[call]) {
        o.window->Post(installer::kMsgUnzipStart, number, o.unpackEntries);
    }
    // A result of 0 or less skips the steps but still posts the completion. With the defaults,
    // archive number 1 yields start (1, 2), steps (1, 1) and (1, 2), then complete (1, 1).
    for (int i = 1; i <= o.unpackEntries && result > 0; ++i) o.window->Post(installer::kMsgUnzipStep, number, i);
    o.window->Post(installer::kMsgUnzipComplete, number, result);
    return true;
}

bool FakeEmulation()
{
    if (current->window != nullptr) current->window->Note("emulation");
    return true;
}

void FakeResume(int number) { current->resumed.push_back(number); }

bool FakeDownload(unsigned char* stopFlag, const std::wstring& address, const std::wstring& path, HWND, int number)
{
    Outside& o = *current;
    o.downloads.push_back({stopFlag, address, path, number});
    if (o.realDownloadWindow != nullptr) return DownloadAsync(stopFlag, address, path, o.realDownloadWindow, number);
    // Set just before returning, so that no other call can overwrite the code before the caller
    // reads it.
    if (!o.downloadStarts) SetLastError(o.downloadError);
    return o.downloadStarts;
}

void FakeSuspend(int number)
{
    current->suspended.push_back(number);
    if (current->realDownloadWindow != nullptr) SuspendDownload(number);
}

bool FakeDetect() { return current->clientRunning; }
void FakeTerminate() { ++current->terminated; }

int FakeFreeSpace(const std::wstring& volume, std::uint32_t mib)
{
    Outside& o = *current;
    o.spaceAsked.push_back(volume + L":" + std::to_wstring(mib));
    auto it = o.freeMiB.find(volume);
    if (it == o.freeMiB.end()) return Utils::CheckDiskSpaceAvailability(volume, mib);
    // The answer uses the space before this ask's increase. With 100 MiB free, 50 freed per ask
    // and 120 wanted, the first ask answers 0 and the second, now at 150, answers 1.
    const int answer = it->second >= mib ? 1 : 0;
    it->second += o.freedPerAsk;
    return answer;
}

bool FakeConnection(const std::wstring& address)
{
    current->connectionAsked.push_back(address);
    return current->connected;
}

bool FakeOpen(const std::wstring& address, const wchar_t*)
{
    current->opened.push_back(address);
    return true;
}

bool FakePrepareChecks()
{
    ++current->checksPrepared;
    return true;
}

Utils::SignedStart FakeStart(const std::wstring& path, const std::wstring& arguments, DWORD flags, PROCESS_INFORMATION* started)
{
    Outside& o = *current;
    o.starts.push_back(Start{path, arguments, flags});
    // Any other answer leaves started untouched and creates no handles.
    if (o.startAnswer != Utils::SignedStart::Started) return o.startAnswer;
    // Real events rather than made-up values, so that closing them works and HandlesClosed can ask
    // the system whether it happened.
    o.process = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    o.thread = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    o.polls = 0;
    *started = PROCESS_INFORMATION{o.process, o.thread, 4242, 4243};
    return Utils::SignedStart::Started;
}

Utils::ProcessState FakePoll(HANDLE process, DWORD* exitCode)
{
    Outside& o = *current;
    EXPECT_EQ(o.process, process);
    // Counts this poll first: with pollsUntilEnd at 3, two polls say Running and the third gives
    // the end, or Unknown without an exit code when pollFails is set.
    if (++o.polls < o.pollsUntilEnd) return Utils::ProcessState::Running;
    if (o.pollFails) return Utils::ProcessState::Unknown;
    *exitCode = o.exitCode;
    return Utils::ProcessState::Ended;
}

std::wstring Unique(const wchar_t* what)
{
    static LONG counter = 0;
    // The process id keeps test programs running side by side apart, the counter the rigs within
    // one. All prefixes share the counter: in process 312 the first rig gets QStepsBE312_1, then
    // QSteps312_2.
    return base::Format(L"%s%u_%ld", what, GetCurrentProcessId(), InterlockedIncrement(&counter));
}

std::wstring AppDataFolder()
{
    wchar_t path[MAX_PATH] = L"";
    SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path);
    return path;
}

std::wstring TextOf(const CJsonNode& node) { return node.GetKind() == JSON_STRING ? node.GetString() : node.ToText(); }

// Text that does not parse to a JSON object gives a Report with event -1 and no data, which is
// still recorded.
Report ReadReport(const std::string& postData)
{
    std::wstring text;
    // Widens byte by byte without decoding. The unsigned cast stops sign extension: 0xE9 becomes
    // 0x00E9, not 0xFFE9.
    for (char c : postData) text.push_back(static_cast<unsigned char>(c));
    std::unique_ptr<CJsonNode> root(CJsonNode::ParseDocument(text.c_str()));
    Report r;
    if (!root || root->GetKind() != JSON_OBJECT) return r;
    const JsonMembers& m = root->GetMembers();
    auto id = m.find(L"EventTypeID");
    if (id != m.end()) r.event = _wtoi(TextOf(*id->second).c_str());
    auto event = m.find(L"EventData");
    if (event != m.end()) {
        for (const auto& [name, node] : event->second->GetMembers()) r.data[name] = TextOf(*node);
    }
    return r;
}

// The tail's names and addresses the rig and its tests change.
template <typename Tail>
auto NameFields(Tail& t)
{
    // SavedTail copies these by index, both when saving and when restoring. A field added here
    // needs a larger texts array there, and one added to AddressFields a larger urls array.
    return std::array{&t.BRAND_NAME, &t.BRAND_BACKEND_NAME, &t.SDL_NAME};
}

template <typename Tail>
auto AddressFields(Tail& t)
{
    return std::array{&t.NDL_HOST_URL, &t.TEST_URL_4_DEBUG, &t.SETUP_HOST_URL, &t.REPORTING_URL, &t.ELASTIC_REPORTS_url};
}

}  // namespace

bool Outside::HandlesClosed() const
{
    DWORD flags = 0;
    // The query fails on a closed handle. It fails on null too, so this is also true before any
    // process was started.
    return !GetHandleInformation(process, &flags) && !GetHandleInformation(thread, &flags);
}

QuenloDlgCalls StandInCalls(Outside& outside)
{
    current = &outside;
    // The first three are given by position and must stay in this order; the rest are set by name.
    QuenloDlgCalls calls{FakeUnpack, FakeEmulation, FakeResume};
    calls.downloadAsync = FakeDownload;
    calls.suspendDownload = FakeSuspend;
    calls.detectRunningClient = FakeDetect;
    calls.terminateDetectedClients = FakeTerminate;
    calls.checkDiskSpace = FakeFreeSpace;
    calls.checkConnection = FakeConnection;
    calls.openWebAddress = FakeOpen;
    calls.prepareSignatureChecks = FakePrepareChecks;
    calls.startSignedProgram = FakeStart;
    calls.pollProcess = FakePoll;
    return calls;
}

std::wstring Report::operator[](const std::wstring& name) const
{
    auto it = data.find(name);
    // Unlike the map's own operator, this adds no entry, and the marker tells a missing member
    // from an empty one.
    return it == data.end() ? std::wstring(L"<absent>") : it->second;
}

void FakeDlg::InitFromTail()
{
    if (journal != nullptr) journal->Note("InitFromTail");
}

void FakeDlg::ShowInstallError(DWORD code, const std::wstring& message)
{
    errors.push_back(Error{code, message});
    if (journal != nullptr) journal->Note("error " + std::to_string(code));
    CQuenloDlg::ShowInstallError(code, message);
}

const TailData& RigHost::Tail() { return TailParserST::GetInstance()->Data(); }

// The log collector's channel reads each report back; the other one only counts as sent.
class DialogRig::Channel : public IReportChannel {
public:
    Channel(DialogRig* rig, bool collector) : rig_(rig), collector_(collector) {}
    void SetSilent(bool) override {}
    void Navigate(const std::wstring&, const std::string& postData, const std::wstring&) override
    {
        // Only the collector's copy is kept, so what goes to the other channel does not show up in
        // reports.
        if (!collector_) return;
        rig_->reports.push_back(ReadReport(postData));
        rig_->window.Note("report " + std::to_string(rig_->reports.back().event));
    }

private:
    DialogRig* rig_;
    bool collector_;
};

// What the rig changes in the tail, put back as it was.
struct DialogRig::SavedTail {
    SavedTail()
    {
        const TailData& t = TailParserST::GetInstance()->Data();
        for (std::size_t i = 0; i < std::size(texts); ++i) texts[i] = NameFields(t)[i]->str();
        for (std::size_t i = 0; i < std::size(urls); ++i) urls[i] = AddressFields(t)[i]->str();
        installPath = t.installPath.str();
        firstSetupValue = t.firstSetupValue;
        setupVersion = t.setupVersion;
        setupBin = t.setupBin;
        scDesktop = t.scDesktop, scStartMenu = t.scStartMenu, scQuickLaunch = t.scQuickLaunch;
        replayerFlag = t.replayerFlag;
    }
    // Runs from the rig's destructor through savedTail_.reset(), and puts back every field the
    // constructor of DialogRig changes.
    ~SavedTail()
    {
        TailData& t = TailParserST::GetInstance()->Data();
        for (std::size_t i = 0; i < std::size(texts); ++i) *NameFields(t)[i] = texts[i];
        for (std::size_t i = 0; i < std::size(urls); ++i) *AddressFields(t)[i] = urls[i];
        t.installPath = installPath.c_str();
        t.firstSetupValue = firstSetupValue;
        t.setupVersion = setupVersion;
        t.setupBin = setupBin;
        t.scDesktop = scDesktop, t.scStartMenu = scStartMenu, t.scQuickLaunch = scQuickLaunch;
        t.replayerFlag = replayerFlag;
    }
    std::wstring texts[3], urls[5], installPath, firstSetupValue, setupVersion;
    decltype(TailData::setupBin) setupBin;
    bool scDesktop, scStartMenu, scQuickLaunch, replayerFlag;
};

// The initializers run in the order the members are declared, so temp exists before installPath is
// joined to it. savedTail_ and previous_ must take their values here, before the body overwrites
// the tail and StandInCalls replaces current.
DialogRig::DialogRig()
    : appData(AppDataFolder()), backend(Unique(L"QStepsBE")), brand(Unique(L"QSteps")), sdlName(Unique(L"qsteps_")),
      installPath(temp.Join(L"inst")), savedTail_(std::make_unique<SavedTail>()),
      reportChannel_(std::make_unique<Channel>(this, false)), collectorChannel_(std::make_unique<Channel>(this, true)),
      previous_(current), comStarted_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
{
    outside.window = &window;
    CreateDirectoryW(temp.Join(L"dl").c_str(), nullptr);
    // The download status is the process's own record: a download test may have left its
    // cache-folder fallback in it, which the dialog would take for this download's.
    SetDownloadStatus(DownloadStatus{});

    TailData& t = TailParserST::GetInstance()->Data();
    t.BRAND_NAME = brand.c_str();
    t.BRAND_BACKEND_NAME = backend.c_str();
    t.SDL_NAME = sdlName.c_str();
    t.installPath = installPath.c_str();
    // This is setupVersion with setupBin appended: "p-1-en-4-7.24-0" and 26 give
    // "p-1-en-4-7.24-0-26". Change the three together.
    t.firstSetupValue = L"p-1-en-4-7.24-0-26";
    t.setupVersion = L"p-1-en-4-7.24-0";
    t.setupBin = 26;
    t.scDesktop = t.scStartMenu = t.scQuickLaunch = false;
    t.replayerFlag = false;
    t.NDL_HOST_URL = L"http://127.0.0.1:9/no-download";
    t.TEST_URL_4_DEBUG = L"http://127.0.0.1:9/first/bundle.zip";
    t.SETUP_HOST_URL = L"http://127.0.0.1:9/direct";
    t.REPORTING_URL = L"http://127.0.0.1:9/report";
    t.ELASTIC_REPORTS_url = L"http://127.0.0.1:9/collect";

    dlg.journal = &window;
    dlg.calls = StandInCalls(outside);
    dlg.icon = LoadIconW(nullptr, IDI_APPLICATION);
    dlg.downloadPath = temp.Join(L"dl\\bundle.zip");
    window.SetTarget(&dlg);
    dlg.Attach(&window);
    fakes::FakeBrowser* all[] = {&page, &preloader, &reportA, &reportB};
    const char* names[] = {"page", "preloader", "reportA", "reportB"};
    for (int i = 0; i < 4; ++i) all[i]->name = names[i];
    dlg.UseBrowsers(&page, &preloader, &reportA, &reportB);
    // These page functions answer with an empty string. GetUserParams is not among them:
    // ChooseFolder defines it with the answer a test wants.
    for (const wchar_t* function : {L"NavigateInstallProgress", L"InstallProgressText", L"InstallProgressPercent",
                                    L"DisableCancel", L"NavigateInstallErrorPage", L"DetectedInstallRunning",
                                    L"SetInstallPath", L"CancelInstallation", L"NavigateInstallFinish"}) {
        page.Define(function, L"");
    }

    CReportinServiceST* service = CReportinServiceST::GetInstance();
    // Host and channels come before Initialize, so that it already runs against the rig's own.
    service->SetHost(&host);
    service->AttachControls(reportChannel_.get(), collectorChannel_.get(), 0);
    service->Initialize();
}

DialogRig::~DialogRig()
{
    CReportinServiceST* service = CReportinServiceST::GetInstance();
    // The service is a singleton and outlives the rig, so it must let go of the channels and the
    // host before they are destroyed.
    service->AttachControls(nullptr, nullptr, 0);
    service->SetHost(nullptr);
    SetDownloadStatus(DownloadStatus{});
    testutil::RemoveTree(appData + L"\\" + backend);
    const std::wstring state = L"SOFTWARE\\" + backend;
    // The first call clears what is below the key, the second removes the key if it is still
    // there. Results are ignored because a test may never have created it. The unique backend name
    // keeps other keys out of reach.
    RegDeleteTreeW(HKEY_CURRENT_USER, state.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, state.c_str());
    const std::wstring entry = std::wstring(kUninstallKey) + L"\\" + brand;
    RegDeleteTreeW(HKEY_CURRENT_USER, entry.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, entry.c_str());
    savedTail_.reset();
    current = previous_;
    // Only a successful CoInitializeEx may be balanced. That includes S_FALSE, when COM was
    // already initialized on this thread; a failure for a different threading model must not be.
    if (comStarted_) CoUninitialize();
}

void DialogRig::ShowInterface()
{
    // Sets the dialog's fields directly and leaves stage as it is, so the start page's stage 0
    // holds only on a dialog that has not moved on.
    dlg.view = 3;
    dlg.showMeReceived = 1;
}

void DialogRig::ChooseFolder(const std::wstring& folder)
{
    std::wstring escaped;
    for (wchar_t c : folder) {
        // Doubles each backslash for the JSON string: C:\inst becomes C:\\inst. Quotes are not
        // escaped, which is enough because Windows folder names cannot contain them.
        if (c == L'\\') escaped += L'\\';
        escaped += c;
    }
    page.Define(L"GetUserParams", L"{\"defaultLang\":\"en\",\"defaultInstallPath\":\"" + escaped +
                                      L"\",\"cbDesktop\":{\"isChecked\":false}}");
}

void DialogRig::RequestInstallation()
{
    dlg.ExecuteAction(L"goToInstall");
    window.Pump();
    // A failed ASSERT leaves only this helper, not the calling test, which goes on unless it
    // checks HasFatalFailure.
    ASSERT_EQ(2u, dlg.stage);
}

void DialogRig::StartMediaStep()
{
    // Jumps straight to the stage the program archive would leave, so no download or unpacking has
    // to run first.
    dlg.stage = 11;
    dlg.bundleFolder = temp.Join(L"dl\\bundle\\");
    window.Post(installer::kMsgExtractMediaBundle, 0, 0);
    window.Pump();
    ASSERT_EQ(13u, dlg.stage);
    ASSERT_TRUE(window.TimerArmed(installer::kTimerMediaPoll));
}

std::vector<Report> DialogRig::ReportsOf(int event) const
{
    std::vector<Report> out;
    for (const Report& r : reports) {
        // Copies in arrival order; event -1 finds the reports that could not be read.
        if (r.event == event) out.push_back(r);
    }
    return out;
}

bool DialogRig::ReportedError(int event, const std::wstring& text) const
{
    for (const Report& r : ReportsOf(event)) {
        // Matches part of the text. An empty text matches any report of the event, and a report
        // without an Error member is searched as "<absent>".
        if (r[L"Error"].find(text) != std::wstring::npos) return true;
    }
    return false;
}

std::vector<fakes::FakeBrowser::Call> DialogRig::PageCallsNamed(const std::wstring& name) const
{
    std::vector<fakes::FakeBrowser::Call> out;
    for (const auto& c : page.calls) {
        if (c.name == name) out.push_back(c);
    }
    return out;
}

std::vector<std::wstring> DialogRig::PageCallTexts() const
{
    std::vector<std::wstring> out;
    for (const auto& c : page.calls) {
        std::wstring text = c.name + L"(";
        // The comma goes before every argument but the first: a and b give "Name(a,b)", no
        // arguments "Name()". Commas inside an argument are not escaped.
        for (size_t i = 0; i < c.arguments.size(); ++i) text += (i ? L"," : L"") + c.arguments[i];
        out.push_back(text + L")");
    }
    return out;
}

bool LoggedAnywhere(const testutil::LogTail& log, const std::wstring& text) { return log.Text().find(text) != std::wstring::npos; }

}  // namespace dlgtest
