/*
 * Keeps the state of the process's reports and sends each one through the attached channels.
 * AttachControls comes first because Initialize hands the mode on to the machine data gathering;
 * Initialize then takes a snapshot that every later DoReportExec reuses. Callers fill the
 * per-event fields between reports, and sending a report empties them. System access goes through
 * the host, and with no host Initialize and DoReportExec return at once.
 */
#include "reporting/reporting_service.h"

#include "config/tail_data.h"
#include "logging/logger.h"
#include "reporting/report_body.h"

namespace {

constexpr int kReportLogLine = 284;

IReportingHost* DefaultHost()
{
#ifdef _WIN32
    return &reporting::SystemReportingHost();
#else
    return nullptr;
#endif
}

}  // namespace

CReportinServiceST::CReportinServiceST() : host_(DefaultHost()) {}

// Built on the first call, which is also when the default host is picked.
CReportinServiceST* CReportinServiceST::GetInstance()
{
    static CReportinServiceST instance;
    return &instance;
}

// The host is borrowed and never deleted here, so it must outlive its use. Data gathered from an
// earlier host stays until Initialize runs again.
void CReportinServiceST::SetHost(IReportingHost* host) { host_ = host != nullptr ? host : DefaultHost(); }

// Either control may be null, and reports then skip that destination. The pointers are not owned,
// so the controls must stay alive as long as reports are sent.
void CReportinServiceST::AttachControls(IReportChannel* reporting, IReportChannel* logCollector, std::int32_t newMode)
{
    if (reporting != nullptr) reporting->SetSilent(true);
    if (logCollector != nullptr) logCollector->SetSilent(true);
    reportingControl = reporting;
    logCollectorControl = logCollector;
    mode = newMode;
}

void CReportinServiceST::Initialize()
{
    if (host_ == nullptr) return;
    const TailData& tail = host_->Tail();
    reportingAddress = tail.REPORTING_URL.str();
    logCollectorAddress = tail.ELASTIC_REPORTS_url.str();
    target = tail.ELASTIC_REPORTS_target.str();
    startTime = reporting::StartTimeText(host_->UtcNow());
    // Origin of every Duration. It is taken before the gathering, so the time spent on that counts
    // too.
    startTick = host_->TickCount();

    // Starts from a fresh object, so a value that could not be fetched arrives as that object's
    // default.
    MachineData m;
    host_->GatherMachineData(m, mode);
    FirstTime = m.FirstTime;
    InstallationId = m.InstallationId;
    MachineIDGUID = m.MachineIDGUID;
    MachineID = m.MachineID;
    InstallerVersion = m.InstallerVersion;
    OperatingSystem = m.OperatingSystem;
    HostName = m.HostName;
    LocalIP = m.LocalIP;
    systemLangID = m.systemLangID;
    ConnectionType = m.ConnectionType;
    IEVersion = m.IEVersion;
    CID = m.CID;
}

// Without a host the per-event fields keep their contents, because the return comes before the
// clearing.
void CReportinServiceST::DoReportExec(std::int32_t eventTypeId)
{
    if (host_ == nullptr) return;
    Duration = reporting::DurationText(startTick, host_->TickCount());

    reporting::ReportContent c;
    c.eventTypeId = eventTypeId;
    c.machine.FirstTime = FirstTime;
    c.machine.InstallationId = InstallationId;
    c.machine.MachineIDGUID = MachineIDGUID;
    c.machine.MachineID = MachineID;
    c.machine.InstallerVersion = InstallerVersion;
    c.machine.OperatingSystem = OperatingSystem;
    c.machine.HostName = HostName;
    c.machine.LocalIP = LocalIP;
    c.machine.systemLangID = systemLangID;
    c.machine.ConnectionType = ConnectionType;
    c.machine.IEVersion = IEVersion;
    c.machine.CID = CID;
    c.startTime = startTime;
    c.Duration = Duration;
    c.setupUrl = setupUrl;
    c.AbortingStage = AbortingStage;
    c.Error = Error;
    c.ClientVersion = ClientVersion;
    c.uninstallTime = uninstallTime;
    c.uninstallReason = uninstallReason;
    c.downloadTime = downloadTime;
    c.isDirect = isDirect;
    // The language is a registry read and the client version record two: only for the events
    // that carry them.
    if (eventTypeId == 1) c.languageId = host_->CurrentLanguageId();
    if (eventTypeId == 11) c.clientVersion = host_->ReadClientVersion();
    c.target = target;
    // The time of this send, unlike startTime, which is the same in every report.
    c.eventDateTime = reporting::EventDateTimeText(host_->UtcNow());

    const TailData& tail = host_->Tail();
    const std::wstring form = reporting::BuildFormBody(c, tail);
    const std::wstring json = reporting::BuildJsonDocument(c, tail);
    CLogger::Log(L"CReportinServiceST::DoReportExec", kReportLogLine, false, L"Reporting event: %d, data sent: %s",
                 eventTypeId, form);

    // Event 0 only tells the log collector that a dialog came up.
    if (eventTypeId != 0 && reportingControl != nullptr)
        reportingControl->Navigate(reportingAddress, host_->ToAnsi(form), kFormHeader);
    if (logCollectorControl != nullptr) logCollectorControl->Navigate(logCollectorAddress, host_->ToAnsi(json), kJsonHeader);

    // Runs after both bodies are built, so nothing leaks into the next report. Event 0 clears as
    // well, so fields for a following event must be filled after it.
    ClearEventFields();
}

// isDirect is left out on purpose of being kept between reports, and CID stays because Initialize
// sets it only once.
void CReportinServiceST::ClearEventFields()
{
    setupUrl.clear();
    AbortingStage.clear();
    Error.clear();
    uninstallReason.clear();
    uninstallTime.clear();
    ClientVersion.clear();
    downloadTime = 0;
}
