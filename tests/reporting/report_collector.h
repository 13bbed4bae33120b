// The report collector (tools/collector) started from the Windows test program under Wine (see
// support/unix_server.h), and a report channel that posts through WinINet the way the browser
// control posts a navigation.
#pragma once

#include <winsock2.h>

#include <string>
#include <vector>

#include "reporting/reporting_service.h"
#include "support/unix_server.h"

namespace reporttest {

struct ReceivedReport {
    std::string path;
    std::string contentType;
    std::string verdict;  // "ok", "wrong-type", "unknown-path"
    std::string body;     // the bytes as they arrived
    std::vector<std::string> formFields;  // what a standard form decoder finds (for /report)
    bool jsonValid = false;               // for /collect
};

class ReportCollector {
public:
    ReportCollector() = default;
    ~ReportCollector() { Stop(); }
    ReportCollector(const ReportCollector&) = delete;
    ReportCollector& operator=(const ReportCollector&) = delete;

    bool Start();
    void Stop();
    const std::string& failure() const { return server_.failure(); }
    // "http://127.0.0.1:PORT" + path
    std::wstring Url(const char* path) const;
    // Everything received so far, in arrival order; false when the collector did not answer.
    bool Received(std::vector<ReceivedReport>& out);

private:
    testutil::UnixServer server_;
};

// Posts each navigation with WinINet and waits for the answer; keeps what it sent.
class WinInetChannel : public IReportChannel {
public:
    struct Post {
        std::wstring url;
        std::string body;
        std::wstring headers;
        DWORD status = 0;  // 0 when the request failed
    };
    void SetSilent(bool silent) override { this->silent = silent; }
    void Navigate(const std::wstring& url, const std::string& postData, const std::wstring& headers) override;

    bool silent = false;
    std::vector<Post> posts;
};

}  // namespace reporttest
