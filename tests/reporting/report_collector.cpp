/*
 * Talks to the collector process over a line protocol and turns its answers into records, and
 * posts bodies over WinINet for tests to compare. A test starts the collector, builds addresses
 * from it, lets reports be posted, then asks for the log, which arrives as REC lines closed by
 * END. Each record is a JSON object that carries the posted body as hexadecimal text, so any byte
 * value fits on a line.
 */
#include "reporting/report_collector.h"

#include <ws2tcpip.h>
#include <windows.h>
#include <wininet.h>

#include <cstdlib>
#include <memory>

#include "base/format.h"
#include "json/json_node.h"

#ifndef QUENLO_COLLECTOR_PYTHON
#error "the build names the Python interpreter (QUENLO_COLLECTOR_PYTHON)"
#endif
#ifndef QUENLO_REPORT_COLLECTOR
#error "the build names the collector script (QUENLO_REPORT_COLLECTOR)"
#endif

namespace reporttest {
namespace {

using testutil::Widen;

// Keeps the low byte of each character, so it is lossless only up to U+00FF.
std::string Narrow(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text) out += static_cast<char>(c);
    return out;
}

// Takes two digits at a time: "4a4B" gives the two bytes of "JK". An odd last digit is dropped by
// the i + 1 bound.
std::string FromHex(const std::wstring& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        const std::string pair = Narrow(hex.substr(i, 2));
        out += static_cast<char>(strtoul(pair.c_str(), nullptr, 16));
    }
    return out;
}

const CJsonNode* Member(const CJsonNode& node, const wchar_t* name)
{
    const JsonMembers& m = node.GetMembers();
    const auto it = m.find(name);
    return it == m.end() ? nullptr : it->second;
}

// A missing member and one of another kind both give an empty string, so a test sees a mismatch in
// its comparison.
std::string StringMember(const CJsonNode& node, const wchar_t* name)
{
    const CJsonNode* child = Member(node, name);
    return child && child->GetKind() == JSON_STRING ? Narrow(child->GetString()) : std::string();
}

}  // namespace

bool ReportCollector::Start() { return server_.Start(QUENLO_COLLECTOR_PYTHON, QUENLO_REPORT_COLLECTOR); }

void ReportCollector::Stop() { server_.Stop(); }

std::wstring ReportCollector::Url(const char* path) const { return server_.Url(path); }

bool ReportCollector::Received(std::vector<ReceivedReport>& out)
{
    out.clear();
    if (!server_.Send("LOG\n")) return false;
    std::string line;
    // END is the one successful way out. If reading stops earlier the result is false, and out may
    // already hold the records read so far.
    while (server_.ReadLine(line, 10000)) {
        if (line == "END") return true;
        // rfind from position 0 tests the prefix only; other lines are skipped.
        if (line.rfind("REC ", 0) != 0) continue;
        std::unique_ptr<CJsonNode> record(CJsonNode::ParseDocument(Widen(line.substr(4)).c_str()));
        if (!record || record->GetKind() != JSON_OBJECT) return false;
        ReceivedReport r;
        r.path = StringMember(*record, L"path");
        r.contentType = StringMember(*record, L"contentType");
        r.verdict = StringMember(*record, L"verdict");
        if (const CJsonNode* body = Member(*record, L"body")) r.body = FromHex(body->GetString());
        if (const CJsonNode* fields = Member(*record, L"formFields"); fields && fields->GetKind() == JSON_ARRAY)
            for (const CJsonNode* f : fields->GetItems()) r.formFields.push_back(Narrow(f->GetString()));
        if (const CJsonNode* valid = Member(*record, L"jsonValid")) r.jsonValid = valid->GetKind() == JSON_BOOL && valid->GetBool();
        out.push_back(std::move(r));
    }
    return false;
}

// Runs the whole exchange before returning and adds one entry to posts per call, even when a step
// fails; status then stays 0.
void WinInetChannel::Navigate(const std::wstring& url, const std::string& postData, const std::wstring& headers)
{
    Post post{url, postData, headers, 0};
    // A host or path too long for these buffers makes InternetCrackUrlW fail, so nothing is sent.
    wchar_t host[256] = {};
    wchar_t path[2048] = {};
    URL_COMPONENTSW parts{};
    parts.dwStructSize = sizeof parts;
    parts.lpszHostName = host;
    parts.dwHostNameLength = 256;
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = 2048;
    if (InternetCrackUrlW(url.c_str(), 0, 0, &parts)) {
        HINTERNET session = InternetOpenW(L"ReportTest", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
        HINTERNET connection =
            session ? InternetConnectW(session, host, parts.nPort, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0) : nullptr;
        HINTERNET request = connection ? HttpOpenRequestW(connection, L"POST", path, nullptr, nullptr, nullptr,
                                                          INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, 0)
                                       : nullptr;
        if (request && HttpSendRequestW(request, headers.c_str(), static_cast<DWORD>(headers.size()),
                                        const_cast<char*>(postData.data()), static_cast<DWORD>(postData.size()))) {
            DWORD status = 0;
            DWORD size = sizeof status;
            // The number flag makes WinINet write a DWORD instead of text.
            if (HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr))
                post.status = status;
            char sink[256];
            DWORD got = 0;
            // Reads the answer to its end, which WinINet reports as a successful read of zero
            // bytes.
            while (InternetReadFile(request, sink, sizeof sink, &got) && got > 0) {
            }
        }
        // Closes the request before the connection and session it was opened from.
        if (request) InternetCloseHandle(request);
        if (connection) InternetCloseHandle(connection);
        if (session) InternetCloseHandle(session);
    }
    posts.push_back(std::move(post));
}

}  // namespace reporttest
