#include "download/package_server.h"

#include <ws2tcpip.h>
#include <windows.h>

#include <cstring>

#include "base/format.h"

#ifndef QUENLO_PYTHON
#error "the build names the Python interpreter (QUENLO_PYTHON)"
#endif
#ifndef QUENLO_PACKAGE_SERVER
#error "the build names the server script (QUENLO_PACKAGE_SERVER)"
#endif

namespace testutil {
namespace {

bool InitSockets()
{
    static const bool ok = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return ok;
}

// A Unix path as Wine's own drive for the Unix root sees it.
std::wstring UnixToWine(const char* path)
{
    std::wstring out = L"Z:";
    for (const char* p = path; *p; ++p) out += *p == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(*p));
    return out;
}

std::wstring Widen(const char* text)
{
    std::wstring out;
    for (const char* p = text; *p; ++p) out += static_cast<wchar_t>(static_cast<unsigned char>(*p));
    return out;
}

}  // namespace

std::string RecordedRequest::Header(const std::string& name) const
{
    for (const auto& [key, value] : headers) {
        if (_stricmp(key.c_str(), name.c_str()) == 0) return value;
    }
    return "";
}

bool PackageServer::Start()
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
    // The interpreter and the script are Unix paths; the interpreter is started through Wine's
    // view of the Unix root, the script path goes to it unchanged.
    std::wstring command = L"\"" + UnixToWine(QUENLO_PYTHON) + L"\" \"" + Widen(QUENLO_PACKAGE_SERVER) +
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

void PackageServer::Stop()
{
    if (control_ == INVALID_SOCKET) return;
    send(control_, "QUIT\n", 5, 0);
    closesocket(control_);
    control_ = INVALID_SOCKET;
    port_ = 0;
    pending_.clear();
}

bool PackageServer::ReadLine(std::string& line, DWORD timeoutMs)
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
        char buffer[4096];
        const int got = recv(control_, buffer, sizeof buffer, 0);
        if (got <= 0) return false;
        pending_.append(buffer, got);
    }
}

std::wstring PackageServer::Url(const std::string& target) const
{
    return base::Format(L"http://127.0.0.1:%d", port_) + Widen(target.c_str());
}

std::vector<RecordedRequest> PackageServer::Requests(const std::string& prefix)
{
    std::vector<RecordedRequest> out;
    if (control_ == INVALID_SOCKET) return out;
    const std::string command = "LOG " + prefix + "\n";
    send(control_, command.data(), static_cast<int>(command.size()), 0);
    std::string line;
    while (ReadLine(line, 10000) && line != "END") {
        if (line.rfind("REQ ", 0) == 0) {
            const size_t space = line.find(' ', 4);
            out.push_back({line.substr(4, space - 4), line.substr(space + 1), {}});
        } else if (line.rfind("H ", 0) == 0 && !out.empty()) {
            const size_t colon = line.find(": ", 2);
            out.back().headers.emplace_back(line.substr(2, colon - 2), line.substr(colon + 2));
        }
    }
    return out;
}

PackageServer& PackageServer::Shared()
{
    static PackageServer server;
    server.Start();
    return server;
}

unsigned char PatternByte(std::uint64_t offset)
{
    const std::uint64_t j = offset % 65521;
    return static_cast<unsigned char>(((j * 2654435761ull) >> 13) & 0xFF);
}

std::vector<char> PatternBytes(std::size_t size)
{
    std::vector<char> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(PatternByte(i));
    return bytes;
}

int UnusedPort()
{
    if (!InitSockets()) return 0;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    closesocket(s);
    return ntohs(address.sin_port);
}

}  // namespace testutil
