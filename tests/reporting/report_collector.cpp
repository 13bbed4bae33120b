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

bool InitSockets()
{
    static const bool ok = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return ok;
}

std::wstring Widen(const std::string& text)
{
    std::wstring out;
    for (unsigned char c : text) out += static_cast<wchar_t>(c);
    return out;
}

std::string Narrow(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text) out += static_cast<char>(c);
    return out;
}

// Wine sees the Unix root as drive Z:.
std::wstring UnixToWine(const std::string& path)
{
    std::wstring out = L"Z:";
    for (char c : path) out += c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c));
    return out;
}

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

std::string StringMember(const CJsonNode& node, const wchar_t* name)
{
    const CJsonNode* child = Member(node, name);
    return child && child->GetKind() == JSON_STRING ? Narrow(child->GetString()) : std::string();
}

}  // namespace

bool ReportCollector::Start()
{
    if (control_ != INVALID_SOCKET) return true;
    if (!InitSockets()) return false;
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (listener == INVALID_SOCKET) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        closesocket(listener);
        return false;
    }
    std::wstring command = L"\"" + UnixToWine(QUENLO_COLLECTOR_PYTHON) + L"\" \"" + Widen(QUENLO_REPORT_COLLECTOR) +
                           base::Format(L"\" --control %d", static_cast<int>(ntohs(address.sin_port)));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        closesocket(listener);
        return false;
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);

    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(listener, &ready);
    timeval wait{20, 0};
    if (select(0, &ready, nullptr, nullptr, &wait) == 1) control_ = accept(listener, nullptr, nullptr);
    closesocket(listener);
    if (control_ == INVALID_SOCKET) return false;
    std::string line;
    if (!ReadLine(line, 20000) || line.rfind("PORT ", 0) != 0) {
        Stop();
        return false;
    }
    port_ = atoi(line.c_str() + 5);
    return port_ > 0;
}

void ReportCollector::Stop()
{
    if (control_ == INVALID_SOCKET) return;
    Send("QUIT\n");
    closesocket(control_);
    control_ = INVALID_SOCKET;
    port_ = 0;
    pending_.clear();
}

bool ReportCollector::Send(const char* command)
{
    const int n = static_cast<int>(strlen(command));
    return send(control_, command, n, 0) == n;
}

bool ReportCollector::ReadLine(std::string& line, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    for (;;) {
        const size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return true;
        }
        const DWORD spent = GetTickCount() - start;
        if (spent >= timeoutMs) return false;
        fd_set ready;
        FD_ZERO(&ready);
        FD_SET(control_, &ready);
        const DWORD left = timeoutMs - spent;
        timeval wait{static_cast<long>(left / 1000), static_cast<long>(left % 1000) * 1000};
        if (select(0, &ready, nullptr, nullptr, &wait) != 1) return false;
        char buffer[8192];
        const int got = recv(control_, buffer, sizeof buffer, 0);
        if (got <= 0) return false;
        pending_.append(buffer, got);
    }
}

std::wstring ReportCollector::Url(const char* path) const
{
    return base::Format(L"http://127.0.0.1:%d", port_) + Widen(path);
}

bool ReportCollector::Received(std::vector<ReceivedReport>& out)
{
    out.clear();
    if (control_ == INVALID_SOCKET || !Send("LOG\n")) return false;
    std::string line;
    while (ReadLine(line, 10000)) {
        if (line == "END") return true;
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

void WinInetChannel::Navigate(const std::wstring& url, const std::string& postData, const std::wstring& headers)
{
    Post post{url, postData, headers, 0};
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
            if (HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr))
                post.status = status;
            char sink[256];
            DWORD got = 0;
            while (InternetReadFile(request, sink, sizeof sink, &got) && got > 0) {
            }
        }
        if (request) InternetCloseHandle(request);
        if (connection) InternetCloseHandle(connection);
        if (session) InternetCloseHandle(session);
    }
    posts.push_back(std::move(post));
}

}  // namespace reporttest
