#include "support/unix_server.h"

#include <ws2tcpip.h>
#include <windows.h>

#include <cstdio>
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

namespace {

// A listening loopback socket on a free port, or INVALID_SOCKET.
SOCKET ListenOnFreePort(int& port)
{
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (listener == INVALID_SOCKET) return listener;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        closesocket(listener);
        return INVALID_SOCKET;
    }
    port = ntohs(address.sin_port);
    return listener;
}

// The Unix path of a Windows path, through Wine's own mapping ("" outside Wine).
std::string UnixPathOf(const std::wstring& path)
{
    using ToUnix = char*(CDECL*)(LPCWSTR);
    const auto toUnix = reinterpret_cast<ToUnix>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (toUnix == nullptr) return std::string();
    char* unix = toUnix(path.c_str());
    if (unix == nullptr) return std::string();
    std::string out(unix);
    HeapFree(GetProcessHeap(), 0, unix);
    return out;
}

std::string ReadWholeFile(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::string();
    std::string out;
    char buffer[4096];
    DWORD got = 0;
    while (out.size() < 65536 && ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) out.append(buffer, got);
    CloseHandle(file);
    return out;
}

constexpr char kEnded[] = "(the server ended with status ";

// Waits for one connection on the listener, at most timeoutMs, and less when the server's
// errors file says that it has ended.
SOCKET AcceptWithin(SOCKET listener, DWORD timeoutMs, const std::wstring& errors)
{
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < timeoutMs) {
        fd_set ready;
        FD_ZERO(&ready);
        FD_SET(listener, &ready);
        timeval wait{0, 200000};
        if (select(0, &ready, nullptr, nullptr, &wait) == 1) return accept(listener, nullptr, nullptr);
        if (!errors.empty() && ReadWholeFile(errors).find(kEnded) != std::string::npos) break;
    }
    return INVALID_SOCKET;
}

}  // namespace

bool UnixServer::Start(const std::string& interpreter, const std::string& script, const std::wstring& arguments)
{
    if (running()) {
        if (Alive()) return true;
        Stop();
    }
    if (!InitSockets()) {
        failure_ = "no sockets";
        return false;
    }
    // A machine under load can take long to start an interpreter; a start that does not answer
    // is abandoned (it exits when it finds no one listening) and made again.
    for (int attempt = 1; attempt <= kStartAttempts; ++attempt) {
        if (StartOnce(interpreter, script, arguments)) {
            if (attempt > 1) fprintf(stderr, "%s started at attempt %d\n", script.c_str(), attempt);
            return true;
        }
        fprintf(stderr, "%s did not start (attempt %d of %d): %s\n", script.c_str(), attempt, kStartAttempts,
                failure_.c_str());
        fflush(stderr);
    }
    return false;
}

bool UnixServer::StartOnce(const std::string& interpreter, const std::string& script, const std::wstring& arguments)
{
    int controlPort = 0;
    SOCKET listener = ListenOnFreePort(controlPort);
    if (listener == INVALID_SOCKET) {
        failure_ = "no control socket";
        return false;
    }
    // Wine starts a Unix program with the Windows side's standard handles, which a test program
    // run by ctest does not show when the server fails; so its errors go to a file of its own,
    // through the shell, which also reports an interpreter that cannot be started and notes
    // when the server has ended, so that a server that failed is not waited for.
    wchar_t folder[MAX_PATH] = L"";
    wchar_t errors[MAX_PATH] = L"";
    GetTempPathW(MAX_PATH, folder);
    GetTempFileNameW(folder, L"srv", 0, errors);
    const std::string errorsUnix = UnixPathOf(errors);
    std::wstring command;
    if (!errorsUnix.empty()) {
        command = L"\"" + UnixToWine("/bin/sh") + L"\" -c \"f=$1; shift; \\\"$@\\\" 2>\\\"$f\\\"; echo \\\"" +
                  Widen(kEnded) + L"$?)\\\" >>\\\"$f\\\"\" sh \"" + Widen(errorsUnix) + L"\" ";
    }
    // The interpreter is started through Wine's view of the Unix root; the script path goes to
    // it unchanged, since the interpreter is a Unix program.
    command += L"\"" + (errorsUnix.empty() ? UnixToWine(interpreter) : Widen(interpreter)) + L"\" \"" + Widen(script) +
               base::Format(L"\" --control %d", controlPort);
    if (!arguments.empty()) command += L" " + arguments;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        closesocket(listener);
        DeleteFileW(errors);
        failure_ = "cannot start " + script + " (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    // Wine starts a Unix program without a process handle and leaves the thread handle as it
    // was, often the value of a handle of ours (the listener among them): only a real process's
    // handles are closed.
    if (pi.hProcess != nullptr) {
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }

    control_ = AcceptWithin(listener, kConnectMs, errorsUnix.empty() ? std::wstring() : std::wstring(errors));
    closesocket(listener);
    std::string line;
    if (control_ == INVALID_SOCKET) {
        failure_ = "no connection to the control port " + std::to_string(controlPort);
    } else if (!ReadLine(line, kAnnounceMs) || line.rfind("PORT ", 0) != 0 || std::atoi(line.c_str() + 5) <= 0) {
        failure_ = "no port announced within " + std::to_string(kAnnounceMs / 1000) + " s (got \"" + line + "\")";
    } else {
        port_ = std::atoi(line.c_str() + 5);
        errors_ = errors;
        return true;
    }
    Stop();
    const std::string said = ReadWholeFile(errors);
    if (!said.empty()) failure_ += "; the server's own errors: " + said;
    DeleteFileW(errors);
    return false;
}

bool UnixServer::Alive() const
{
    if (!running()) return false;
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(control_, &ready);
    timeval now{0, 0};
    if (select(0, &ready, nullptr, nullptr, &now) != 1) return true;  // nothing to read: still there
    char byte;
    return recv(control_, &byte, 1, MSG_PEEK) > 0;
}

void UnixServer::Stop()
{
    if (!running()) return;
    Send("QUIT\n");
    closesocket(control_);
    control_ = INVALID_SOCKET;
    port_ = 0;
    pending_.clear();
    if (!errors_.empty()) DeleteFileW(errors_.c_str());
    errors_.clear();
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
