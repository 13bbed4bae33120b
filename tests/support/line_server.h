// A harness of a test's own on a loopback port: accepts one connection, hands each line it
// receives to the test, and sends what the test asks it to send.
#pragma once

#include <winsock2.h>

#include <string>

namespace testutil {

class LineServer {
public:
    LineServer()
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(listener_, 1);
        int size = sizeof a;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size);
        port_ = ntohs(a.sin_port);
    }
    ~LineServer()
    {
        if (peer_ != INVALID_SOCKET) closesocket(peer_);
        StopListening();
        WSACleanup();
    }
    LineServer(const LineServer&) = delete;
    LineServer& operator=(const LineServer&) = delete;

    int Port() const { return port_; }
    // False when no connection came (the listener was stopped).
    bool Accept()
    {
        peer_ = accept(listener_, nullptr, nullptr);
        return peer_ != INVALID_SOCKET;
    }
    // An Accept waiting in another thread returns.
    void StopListening()
    {
        if (listener_ != INVALID_SOCKET) closesocket(listener_);
        listener_ = INVALID_SOCKET;
    }
    std::string ReadLine()
    {
        std::string line;
        ReadLine(line);
        return line;
    }
    // False when the connection ended before a whole line came.
    bool ReadLine(std::string& line)
    {
        line.clear();
        char c;
        while (recv(peer_, &c, 1, 0) == 1) {
            if (c == '\n') return true;
            line += c;
        }
        return false;
    }
    void Send(const std::string& text) { send(peer_, text.data(), static_cast<int>(text.size()), 0); }
    void Close()
    {
        closesocket(peer_);
        peer_ = INVALID_SOCKET;
    }

private:
    SOCKET listener_ = INVALID_SOCKET;
    SOCKET peer_ = INVALID_SOCKET;
    int port_ = 0;
};

}  // namespace testutil
