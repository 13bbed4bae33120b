/*
 * Implements IReportingHost for Windows by forwarding each question to the system clock, the code
 * page conversion, the tail parser singleton or the fetch functions, and keeps no state of its
 * own.
 */
#include <windows.h>

#include <ctime>

#include "base/code_page.h"
#include "config/tail_parser.h"
#include "reporting/reporting_service.h"

namespace {

class SystemHost : public IReportingHost {
public:
    std::uint32_t TickCount() override { return GetTickCount(); }
    std::int64_t UtcNow() override { return _time64(nullptr); }

    std::string ToAnsi(const std::wstring& text) override { return base::NarrowText(text, CP_ACP); }

    const TailData& Tail() override { return TailParserST::GetInstance()->Data(); }
    std::int32_t CurrentLanguageId() override { return TailParserST::GetInstance()->GetCurrentLanguageId(); }
    void GatherMachineData(MachineData& data, std::int32_t mode) override { fetchMachineData(data, mode); }
    ClientVersionFields ReadClientVersion() override
    {
        return reporting::ReadClientVersion(&TailParserST::GetInstance()->Data());
    }
};

}  // namespace

namespace reporting {

// The service's constructor calls this, so the host is complete before the service is and is
// destroyed after it.
IReportingHost& SystemReportingHost()
{
    static SystemHost host;
    return host;
}

}  // namespace reporting
