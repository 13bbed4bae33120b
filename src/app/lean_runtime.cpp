// Linked into the shipped program only. The program never catches an exception (failures are
// results), so the C++ runtime's throw helpers and its verbose terminate handler (which brings
// a whole symbol demangler and the narrow-string and exception classes) are replaced by an
// immediate abort: the same end an uncaught exception has. With allocation and static-guard
// functions of its own below, the program links neither the exception runtime nor the posix
// thread layer: together about half of the program's size.
#include <windows.h>

#include <cstdlib>
#include <new>

namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

namespace std {
[[noreturn]] void __throw_bad_alloc() { abort(); }
[[noreturn]] void __throw_bad_array_new_length() { abort(); }
[[noreturn]] void __throw_length_error(const char*) { abort(); }
[[noreturn]] void __throw_logic_error(const char*) { abort(); }
[[noreturn]] void __throw_invalid_argument(const char*) { abort(); }
[[noreturn]] void __throw_out_of_range(const char*) { abort(); }
[[noreturn]] void __throw_out_of_range_fmt(const char*, ...) { abort(); }
[[noreturn]] void __throw_runtime_error(const char*) { abort(); }
[[noreturn]] void __throw_bad_function_call() { abort(); }
}  // namespace std

// Allocation failure ends the program the same way; the nothrow forms answer null.
void* operator new(std::size_t size)
{
    if (void* p = std::malloc(size ? size : 1)) return p;
    std::abort();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

// Thread-safe initialisation of function-local statics on one process-wide recursive lock,
// instead of the runtime's version on the posix thread layer (which brings that whole layer).
// The lock is held while an initialiser runs; the first byte of a guard marks it done.
namespace {

CRITICAL_SECTION g_guardLock;
volatile LONG g_guardLockState = 0;  // 0 not made, 1 being made, 2 ready

void EnterGuardLock()
{
    if (InterlockedCompareExchange(&g_guardLockState, 1, 0) == 0) {
        InitializeCriticalSection(&g_guardLock);
        InterlockedExchange(&g_guardLockState, 2);
    } else {
        while (g_guardLockState != 2) Sleep(0);
    }
    EnterCriticalSection(&g_guardLock);
}

bool GuardDone(const long long* guard) { return *reinterpret_cast<const volatile char*>(guard) != 0; }

}  // namespace

extern "C" int __cxa_guard_acquire(long long* guard)
{
    if (GuardDone(guard)) return 0;
    EnterGuardLock();
    if (GuardDone(guard)) {
        LeaveCriticalSection(&g_guardLock);
        return 0;
    }
    return 1;
}

extern "C" void __cxa_guard_release(long long* guard)
{
    *reinterpret_cast<volatile char*>(guard) = 1;
    LeaveCriticalSection(&g_guardLock);
}

extern "C" void __cxa_guard_abort(long long*) { LeaveCriticalSection(&g_guardLock); }
