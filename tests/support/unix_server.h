// A test server that is a Unix program (a Python script), started from the Windows test
// program under Wine.
//
// Wine starts a Unix program but cannot hand it pipes or wait for it. So the test program
// listens on a loopback socket of its own, the script connects to it (argument --control PORT),
// says which port it serves on in a first line "PORT n" and takes line commands there; when the
// connection closes, because the test program ends or stops it, the script exits. Every instance
// serves on a free port of its own.
#pragma once

#include <winsock2.h>

#include <string>

namespace testutil {

bool InitSockets();
// A Unix path as Wine's drive for the Unix root sees it, and back.
std::wstring UnixToWine(const std::string& path);
std::string WineToUnix(const std::wstring& path);
std::wstring Widen(const std::string& text);

class UnixServer {
public:
    UnixServer() = default;
    ~UnixServer() { Stop(); }
    UnixServer(const UnixServer&) = delete;
    UnixServer& operator=(const UnixServer&) = delete;

    // arguments follow the script's own, as given. Waits until the server has said its port, and
    // starts it again when it does not (kStartAttempts in all); failure() then says why, with
    // what the server wrote to its standard error. A running server that has gone is restarted.
    bool Start(const std::string& interpreter, const std::string& script, const std::wstring& arguments = L"");
    // Sends "QUIT" and closes the control connection.
    void Stop();
    bool running() const { return control_ != INVALID_SOCKET; }
    int port() const { return port_; }
    const std::string& failure() const { return failure_; }
    // "http://127.0.0.1:PORT" + target
    std::wstring Url(const std::string& target) const;

    bool Send(const std::string& command);
    bool ReadLine(std::string& line, DWORD timeoutMs);

private:
    static constexpr int kStartAttempts = 3;
    static constexpr DWORD kConnectMs = 60000;
    static constexpr DWORD kAnnounceMs = 30000;
    bool StartOnce(const std::string& interpreter, const std::string& script, const std::wstring& arguments);
    // The control connection is open and the server has not closed it.
    bool Alive() const;

    SOCKET control_ = INVALID_SOCKET;
    int port_ = 0;
    std::string pending_;
    std::string failure_;
    std::wstring errors_;  // the server's standard error, a file of its own
};

}  // namespace testutil
