// A hidden message-only window on the test's thread that records what a worker posts to it.
#pragma once

#include <windows.h>

#include <functional>
#include <vector>

namespace testutil {

struct PostedMessage {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const PostedMessage&) const = default;
};

class MessageRecorder {
public:
    // Records the messages in [first, last].
    MessageRecorder(UINT first, UINT last);
    ~MessageRecorder();
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    HWND window() const { return window_; }
    const std::vector<PostedMessage>& messages() const { return messages_; }
    // Called on the test's thread for each recorded message, right after it was recorded.
    void OnMessage(std::function<void(const PostedMessage&)> callback) { callback_ = std::move(callback); }

    // Pumps the thread's messages until one with this number has been recorded at or after
    // index from (true) or the time is up (false).
    bool WaitFor(UINT message, DWORD timeoutMs, size_t from = 0);
    // Pumps for a while, recording whatever comes.
    void PumpFor(DWORD milliseconds);
    // Handles what is already queued, without waiting.
    void Drain();

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    bool Seen(UINT message, size_t from) const;

    UINT first_;
    UINT last_;
    HWND window_ = nullptr;
    std::vector<PostedMessage> messages_;
    std::function<void(const PostedMessage&)> callback_;
};

}  // namespace testutil
