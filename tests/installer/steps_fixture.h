// A rig for the install steps: the dialog on the fake window and page, stand-ins for the
// unpacking threads and the extractor process, the reports recorded, and a tail of the test's
// own whose installation folders, media folder and registry keys are removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "installer/quenlo_dlg.h"
#include "reporting/reporting_service.h"
#include "support/log_reader.h"
#include "support/win_test_util.h"
#include "ui/fake_browser.h"
#include "ui/fake_window.h"

namespace steptest {

struct Unpack {
    std::wstring destination, archive;
    int number;
    bool operator==(const Unpack&) const = default;
};

struct Start {
    std::wstring path, arguments;
    DWORD flags;
};

struct Error {
    DWORD code;
    std::wstring message;
    bool operator==(const Error&) const = default;
};

// What the stand-ins were asked and how they answer.
struct Outside {
    fakes::FakeWindow* window = nullptr;
    std::vector<Unpack> unpacks;
    std::vector<bool> unpackAnswers;     // per call; true beyond the list
    std::vector<LPARAM> unpackResults;   // lParam of 4036 per call; 1 beyond the list
    bool postUnpackMessages = true;      // 4034, 4035 per entry, 4036 as the thread would
    std::vector<bool> unpackAnnounced;   // per call: false for an archive that does not open (only 4036)
    int unpackEntries = 2;

    std::vector<Start> starts;
    Utils::SignedStart startAnswer = Utils::SignedStart::Started;
    int pollsUntilEnd = 1;  // the poll that finds the process ended
    int polls = 0;
    bool pollFails = false;  // that poll cannot tell instead
    DWORD exitCode = 0;
    std::vector<std::wstring> opened;  // addresses handed to the shell

    HANDLE process = nullptr;  // events standing in for the extractor's handles
    HANDLE thread = nullptr;
    // The dialog let go of both.
    bool HandlesClosed() const
    {
        DWORD flags = 0;
        return !GetHandleInformation(process, &flags) && !GetHandleInformation(thread, &flags);
    }
};

class StepsDlg : public CQuenloDlg {
public:
    using CQuenloDlg::RecordInstallFolders;
    fakes::FakeWindow* journal = nullptr;
    std::vector<Error> errors;
    void InitFromTail() override {}
    void ShowInstallError(DWORD code, const std::wstring& message) override
    {
        errors.push_back(Error{code, message});
        journal->Note("error " + std::to_string(code));
    }
};

// A report channel that keeps the bodies it is given.
class RecordingChannel : public IReportChannel {
public:
    fakes::FakeWindow* journal = nullptr;
    std::vector<std::string> bodies;
    void SetSilent(bool) override {}
    void Navigate(const std::wstring&, const std::string& postData, const std::wstring&) override;
};

class RecordingHost : public IReportingHost {
public:
    std::uint32_t TickCount() override { return 1000; }
    std::int64_t UtcNow() override { return 1797602286; }
    std::string ToAnsi(const std::wstring& text) override;
    const TailData& Tail() override;
    std::int32_t CurrentLanguageId() override { return 0; }
    void GatherMachineData(MachineData&, std::int32_t) override {}
    ClientVersionFields ReadClientVersion() override { return ClientVersionFields{}; }
};

// One installation's worth of everything; the tail record of the process is set for it and
// put back afterwards.
class StepRig {
public:
    StepRig();
    ~StepRig();
    StepRig(const StepRig&) = delete;
    StepRig& operator=(const StepRig&) = delete;

    // The dialog as 4036 of the program archive leaves it: stage 11, then 4061 delivered.
    void StartMediaStep();
    // A form body of that event holds the text.
    bool ReportedError(int eventTypeId, const std::wstring& text) const;

    testutil::TempDir temp;
    std::wstring appData, backend, brand, sdlName, installPath;
    fakes::FakeWindow window;
    fakes::FakeBrowser page, preloader, reportA, reportB;
    StepsDlg dlg;
    Outside outside;
    RecordingChannel reports;
    RecordingChannel collector;
    RecordingHost host;

private:
    Outside* previous_;
    bool comStarted_;
};

// The rig as a fixture, for tests of one case.
class StepsTest : public testing::Test {
protected:
    StepsTest() : rig_(new StepRig), dlg(rig_->dlg), window(rig_->window), page(rig_->page), outside(rig_->outside),
                  reports(rig_->reports), temp(rig_->temp), appData(rig_->appData), backend(rig_->backend),
                  installPath(rig_->installPath) {}
    void StartMediaStep() { rig_->StartMediaStep(); }
    bool ReportedError(int id, const std::wstring& text) const { return rig_->ReportedError(id, text); }

    std::unique_ptr<StepRig> rig_;
    StepsDlg& dlg;
    fakes::FakeWindow& window;
    fakes::FakeBrowser& page;
    Outside& outside;
    RecordingChannel& reports;
    testutil::TempDir& temp;
    const std::wstring& appData;
    const std::wstring& backend;
    const std::wstring& installPath;
};

// An entry of the log written by function whose message is message (its first line).
bool Logged(const testutil::LogTail& log, const std::wstring& function, const std::wstring& message);
bool LoggedAnywhere(const testutil::LogTail& log, const std::wstring& text);

}  // namespace steptest
