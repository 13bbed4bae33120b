#include "support/unix_server.h"

#include <ws2tcpip.h>
#include <windows.h>

#include <cstdlib>

#include "base/format.h"

namespace testutil {

bool InitSockets()
{
    static const bool ok = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return ok;
}

std::wstring UnixToWine(const std::string& path)
{
    std::wstring out = L"Z:";
    for (char c : path) out += c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c));
    return out;
}

std::string WineToUnix(const std::wstring& path)
{
    // Only what Wine's drive for the Unix root names has a Unix path of that form.
    if (path.size() < 2 || (path[0] != L'Z' && path[0] != L'z') || path[1] != L':') return std::string();
    std::string out;
    for (wchar_t c : path.substr(2)) out += c == L'\\' ? '/' : static_cast<char>(c);
    return out;
}

std::wstring Widen(const std::string& text)
{
    std::wstring out;
    for (unsigned char c : text) out += static_cast<wchar_t>(c);
    return out;
}

bool UnixServer::Start(const std::string& interpreter, const std::string& script, const std::wstring& arguments)
{
    if (running()) return true;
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
    // The interpreter is started through Wine's view of the Unix root; the script path goes to
    // it unchanged, since the interpreter is a Unix program.
    std::wstring command = L"\"" + UnixToWine(interpreter) + L"\" \"" + Widen(script) +
                           base::Format(L"\" --control %d", static_cast<int>(ntohs(address.sin_port)));
    if (!arguments.empty()) command += L" " + arguments;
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
    port_ = std::atoi(line.c_str() + 5);
    return port_ > 0;
}

void UnixServer::Stop()
{
    if (!running()) return;
    Send("QUIT\n");
    closesocket(control_);
    control_ = INVALID_SOCKET;
    port_ = 0;
    pending_.clear();
}

std::wstring UnixServer::Url(const std::string& target) const
{
    return base::Format(L"http://127.0.0.1:%d", port_) + Widen(target);
}

bool UnixServer::Send(const std::string& command)
{
    const int n = static_cast<int>(command.size());
    return running() && send(control_, command.data(), n, 0) == n;
}

bool UnixServer::ReadLine(std::string& line, DWORD timeoutMs)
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
        if (spent >= timeoutMs || !running()) return false;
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

}  // namespace testutil
