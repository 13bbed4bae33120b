// The process-wide reporting service: every dialog fills the per-event fields and calls
// DoReportExec; each report goes to the reporting service as a form text (all events but 0) and
// to the log collector as a JSON document (every event), through two hidden browser controls of
// the dialog that serve for nothing else.
#pragma once

#include <cstdint>
#include <string>

#include "reporting/client_version.h"
#include "reporting/machine_data.h"

struct TailData;

// One of the dialog's browser controls as the reports use it: a POST by navigation. Nothing
// waits for the answer.
class IReportChannel {
public:
    virtual ~IReportChannel() = default;
    // Keeps the control from ever showing script or security dialogs.
    virtual void SetSilent(bool silent) = 0;
    // Navigates to url with postData (bytes, no terminator) and the extra headers.
    virtual void Navigate(const std::wstring& url, const std::string& postData, const std::wstring& headers) = 0;
};

// What the service asks of the system; tests give their own.
class IReportingHost {
public:
    virtual ~IReportingHost() = default;
    virtual std::uint32_t TickCount() = 0;  // milliseconds, wrapping
    virtual std::int64_t UtcNow() = 0;      // seconds since 1970-01-01 00:00:00 UTC
    // The text in the system's ANSI code page, as the bodies travel.
    virtual std::string ToAnsi(const std::wstring& text) = 0;
    virtual const TailData& Tail() = 0;
    virtual std::int32_t CurrentLanguageId() = 0;
    // Identifiers and the machine description, in the order they depend on one another.
    virtual void GatherMachineData(MachineData& data, std::int32_t mode) = 0;
    virtual ClientVersionFields ReadClientVersion() = 0;
};

class CReportinServiceST {
public:
    static CReportinServiceST* GetInstance();

    // The dialog's set-up: makes both controls silent and keeps them with the mode
    // (0 installer, 1 uninstaller, 2 updater). Then Initialize.
    void AttachControls(IReportChannel* reporting, IReportChannel* logCollector, std::int32_t mode);
    // Addresses and target from the tail, the start time and tick, the identifiers and the
    // machine data. Once per process.
    void Initialize();
    // Builds and sends one report, then clears the per-event fields.
    void DoReportExec(std::int32_t eventTypeId);

    // Null gives the system's (Windows) or none (native: nothing is sent).
    void SetHost(IReportingHost* host);

    static constexpr const wchar_t* kFormHeader = L"Content-Type: application/x-www-form-urlencoded\r\n";
    static constexpr const wchar_t* kJsonHeader = L"Content-Type: application/json\r\n";

    IReportChannel* reportingControl = nullptr;     // browser control 1003, to reportingAddress
    IReportChannel* logCollectorControl = nullptr;  // browser control 1004, to logCollectorAddress
    std::int32_t mode = 0;
    std::uint32_t startTick = 0;
    std::wstring reportingAddress;
    std::wstring logCollectorAddress;
    std::wstring target;
    std::wstring startTime;
    std::wstring InstallationId;
    std::wstring MachineIDGUID;
    std::uint32_t MachineID = 0;
    std::wstring InstallerVersion;
    std::wstring FirstTime;
    std::wstring OperatingSystem;
    std::wstring HostName;
    std::wstring LocalIP;
    std::wstring systemLangID;
    std::wstring ConnectionType;
    std::wstring Duration;
    std::wstring IEVersion;
    // Per event: the reporting code fills them just before DoReportExec, which clears them.
    std::wstring setupUrl;
    std::wstring AbortingStage;
    std::wstring Error;
    std::wstring uninstallTime;  // nothing fills it; it goes out empty
    std::wstring uninstallReason;
    std::wstring CID;
    std::wstring ClientVersion;
    std::int64_t downloadTime = 0;  // seconds
    // The download number of the last completed download (0 first, 1 direct-link retry); kept.
    std::int32_t isDirect = 0;

    CReportinServiceST();
    CReportinServiceST(const CReportinServiceST&) = delete;
    CReportinServiceST& operator=(const CReportinServiceST&) = delete;

private:
    void ClearEventFields();

    IReportingHost* host_;
};

#ifdef _WIN32
namespace reporting {
// The running system: tick count, clock, ANSI code page, the tail singleton, the registry.
IReportingHost& SystemReportingHost();
}  // namespace reporting
#endif
