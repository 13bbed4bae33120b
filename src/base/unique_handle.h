// Move-only owner of a raw handle. Each kind of handle has a traits type giving its type,
// its invalid value and how it is closed. Closing keeps the thread's last-error code, so a
// handle released on an error path does not hide the error the caller is about to read.
#pragma once

#include <utility>

#ifdef _WIN32
#include <windows.h>
#endif

namespace base {

template <class Traits>
class UniqueHandle {
public:
    using Type = typename Traits::Type;

    UniqueHandle() = default;
    explicit UniqueHandle(Type h) : h_(h) {}
    ~UniqueHandle() { reset(); }

    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    UniqueHandle(UniqueHandle&& other) noexcept : h_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept
    {
        if (this != &other) reset(other.release());
        return *this;
    }

    Type get() const { return h_; }
    bool valid() const { return h_ != Traits::Invalid(); }
    explicit operator bool() const { return valid(); }

    Type release()
    {
        Type h = h_;
        h_ = Traits::Invalid();
        return h;
    }

    void reset(Type h = Traits::Invalid())
    {
        if (valid()) {
#ifdef _WIN32
            const DWORD saved = GetLastError();
            Traits::Close(h_);
            SetLastError(saved);
#else
            Traits::Close(h_);
#endif
        }
        h_ = h;
    }

    // Address for an out-parameter; whatever was owned is closed first.
    Type* put()
    {
        reset();
        return &h_;
    }

private:
    Type h_ = Traits::Invalid();
};

}  // namespace base
