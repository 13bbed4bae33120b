#include "installer/steps_fixture.h"

#include <objbase.h>
#include <shlobj.h>

#include "base/format.h"
#include "config/registry.h"
#include "config/tail_parser.h"
#include "installer/dialog_messages.h"

namespace steptest {

namespace {

// The fakes have no parameter for the rig, so they find its record here. It is null outside a
// rig's lifetime, and a fake called then would crash.
Outside* current = nullptr;

bool FakeUnpack(const std::wstring& destination, const std::wstring& archive, HWND, int number)
{
    Outside& o = *current;
    // Taken before the push, this is the zero-based index of the call, which selects its entry in
    // the scripted lists.
    const size_t call = o.unpacks.size();
    o.unpacks.push_back(Unpack{destination, archive, number});
    const bool answer = call < o.unpackAnswers.size() ? o.unpackAnswers[call] : true;
    // A refused call posts nothing, just as no messages follow when the posting is switched off.
    if (!answer || !o.postUnpackMessages) return answer;
    const LPARAM result = call < o.unpackResults.size() ? o.unpackResults[call] : 1;
    if (call >= o.unpackAnnounced.size() || o.unpackAnnounced[call]) {
        o.window->Post(installer::kMsgUnzipStart, number, o.unpackEntries);
    }
    // Steps depend on the result, not on the announcement. With 2 entries and result 1 the window
    // gets start, 1, 2, complete; an archive that does not open also needs a result of 0 or less,
    // or its steps would still be posted.
    for (int i = 1; i <= o.unpackEntries && result > 0; ++i) o.window->Post(installer::kMsgUnzipStep, number, i);
    o.window->Post(installer::kMsgUnzipComplete, number, result);
    return true;
}

bool NoEmulation() { return true; }
void NoResume(int) {}

Utils::SignedStart FakeStart(const std::wstring& path, const std::wstring& arguments, DWORD flags, PROCESS_INFORMATION* started)
{
    Outside& o = *current;
    o.starts.push_back(Start{path, arguments, flags});
    if (o.startAnswer != Utils::SignedStart::Started) return o.startAnswer;
    // Real kernel handles let the dialog close them as it would a process's, and let HandlesClosed
    // check that it did.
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
    // With pollsUntilEnd at 3, polls one and two say Running and the third gives the outcome. A
    // failing poll leaves the exit code unwritten.
    if (++o.polls < o.pollsUntilEnd) return Utils::ProcessState::Running;
    if (o.pollFails) return Utils::ProcessState::Unknown;
    *exitCode = o.exitCode;
    return Utils::ProcessState::Ended;
}

bool FakeOpen(const std::wstring& address, const wchar_t*)
{
    current->opened.push_back(address);
    return true;
}

// The process id separates test programs running side by side, and the counter separates names
// within one.
std::wstring Unique(const wchar_t* what)
{
    static LONG counter = 0;
    return base::Format(L"%s%u_%ld", what, GetCurrentProcessId(), InterlockedIncrement(&counter));
}

std::wstring AppDataFolder()
{
    wchar_t path[MAX_PATH] = L"";
    SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path);
    return path;
}

}  // namespace

void RecordingChannel::Navigate(const std::wstring&, const std::string& postData, const std::wstring&)
{
    bodies.push_back(postData);
    const size_t at = postData.find("EventTypeID=");
    if (journal && at != std::string::npos) {
        // 12 is the length of "EventTypeID=". For "EventTypeID=7&a" the count is 13 - 0 - 12 = 1,
        // giving "7"; without a following '&' the huge count is cut at the end of the body.
        journal->Note("report " + postData.substr(at + 12, postData.find('&', at) - at - 12));
    }
}

std::string RecordingHost::ToAnsi(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

const TailData& RecordingHost::Tail() { return TailParserST::GetInstance()->Data(); }

StepRig::StepRig()
    : appData(AppDataFolder()), backend(Unique(L"QStepsBE")), brand(Unique(L"QSteps")), sdlName(Unique(L"qsteps_")),
      installPath(temp.Join(L"inst")), previous_(current),
      comStarted_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
{
    current = &outside;
    outside.window = &window;
    CreateDirectoryW(temp.Join(L"dl").c_str(), nullptr);

    TailData& t = TailParserST::GetInstance()->Data();
    t.BRAND_NAME = brand.c_str();
    t.BRAND_BACKEND_NAME = backend.c_str();
    t.SDL_NAME = sdlName.c_str();
    t.installPath = installPath.c_str();
    t.firstSetupValue = L"p-1-en-4-7.24-0-26";
    t.setupVersion = L"p-1-en-4-7.24-0";
    t.setupBin = 26;
    t.scDesktop = t.scStartMenu = t.scQuickLaunch = false;
    t.replayerFlag = false;

    // The dialog's errors and the reports are noted in the same window journal, so a test can
    // check their order relative to each other.
    dlg.journal = &window;
    dlg.calls = QuenloDlgCalls{FakeUnpack, NoEmulation, NoResume};
    dlg.calls.startSignedProgram = FakeStart;
    dlg.calls.pollProcess = FakePoll;
    dlg.calls.openWebAddress = FakeOpen;
    dlg.downloadPath = temp.Join(L"dl\\bundle.zip");
    window.SetTarget(&dlg);
    dlg.Attach(&window);
    dlg.UseBrowsers(&page, &preloader, &reportA, &reportB);
    page.Define(L"InstallProgressText", L"");
    page.Define(L"InstallProgressPercent", L"");
    page.Define(L"NavigateInstallFinish", L"");

    reports.journal = &window;
    CReportinServiceST* service = CReportinServiceST::GetInstance();
    service->SetHost(&host);
    service->AttachControls(&reports, &collector, 0);
}

StepRig::~StepRig()
{
    // The service outlives the rig, so it must let go of the channels and host before these
    // members are destroyed.
    CReportinServiceST* service = CReportinServiceST::GetInstance();
    service->AttachControls(nullptr, nullptr, 0);
    service->SetHost(nullptr);
    // Unique never returns an empty name. With an empty backend this path and the key below would
    // mean the whole application data folder and the user's whole SOFTWARE key.
    testutil::RemoveTree(appData + L"\\" + backend);
    const std::wstring state = L"SOFTWARE\\" + backend;
    RegDeleteTreeW(HKEY_CURRENT_USER, state.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, state.c_str());
    const std::wstring entry = std::wstring(kUninstallKey) + L"\\" + brand;
    RegDeleteTreeW(HKEY_CURRENT_USER, entry.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, entry.c_str());

    TailData& t = TailParserST::GetInstance()->Data();
    t.BRAND_NAME = L"";
    t.BRAND_BACKEND_NAME = L"";
    t.SDL_NAME = L"";
    t.installPath = L"";
    t.firstSetupValue.clear();
    t.setupVersion.clear();
    t.setupBin = 0;
    t.scDesktop = t.scStartMenu = t.scQuickLaunch = false;
    current = previous_;
    // S_FALSE, given when COM was already initialised on this thread, also counts as success and
    // needs its matching CoUninitialize.
    if (comStarted_) CoUninitialize();
}

void StepRig::StartMediaStep()
{
    dlg.stage = 11;
    dlg.bundleFolder = temp.Join(L"dl\\bundle\\");
    window.Post(installer::kMsgExtractMediaBundle, 0, 0);
    window.Pump();
    // A failed ASSERT leaves only this helper; the calling test carries on unless it checks for
    // the failure itself.
    ASSERT_EQ(13u, dlg.stage);
    ASSERT_TRUE(window.TimerArmed(installer::kTimerMediaPoll));
}

bool StepRig::ReportedError(int eventTypeId, const std::wstring& text) const
{
    // The closing '&' keeps id 7 from matching 71. Id and text must occur in the same body, and
    // the text must be given in the form it has there.
    const std::string id = "EventTypeID=" + std::to_string(eventTypeId) + "&";
    std::string narrow;
    for (wchar_t c : text) narrow.push_back(static_cast<char>(c));
    for (const std::string& body : reports.bodies) {
        if (body.find(id) != std::string::npos && body.find(narrow) != std::string::npos) return true;
    }
    return false;
}

bool Logged(const testutil::LogTail& log, const std::wstring& function, const std::wstring& message)
{
    for (const std::wstring& e : log.Entries()) {
        const size_t data = e.find(L" data: ");
        if (data == std::wstring::npos) continue;
        // The function must stand before the data mark and the message after it, up to the line's
        // end. A missing function gives npos, which is never below data. A message that is only
        // the last words of a line matches too.
        if (e.find(L" " + function + L" ") < data && e.find(L" " + message + L"\r\n", data) != std::wstring::npos) return true;
    }
    return false;
}

bool LoggedAnywhere(const testutil::LogTail& log, const std::wstring& text) { return log.Text().find(text) != std::wstring::npos; }

}  // namespace steptest
