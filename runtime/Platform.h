// The few operating-system services the library uses, behind portable wrappers: locks, a
// condition variable and threads (the system's own on Windows), a process-wide lock (a critical
// section on Windows) and the debugger output.
#pragma once

#include <mutex>

#if defined(_WIN32)
#include <windows.h>

#include <memory>
#include <system_error>
#include <utility>
#else
#include <condition_variable>
#include <thread>
#endif

namespace vexlor::platform {

#if defined(_WIN32)
// On Windows the library's locks, condition variables and threads are the system's own. The
// standard ones go through winpthreads, linked into the DLL, which makes its locks of kernel
// objects (every wait and wake-up a system call; under Wine, a round trip to its server) and keeps
// a record, with a handle of the thread and events, for every thread that joins a thread or waits,
// the host's threads too: records that outlive the library when it is unloaded.
// A slim lock, never recursive, with no kernel object to release.
class Lock {
public:
    void lock() { AcquireSRWLockExclusive(&lock_); }
    void unlock() { ReleaseSRWLockExclusive(&lock_); }

private:
    friend class Condition;
    SRWLOCK lock_ = SRWLOCK_INIT;
};

class Condition {
public:
    template <class Predicate>
    void wait(std::unique_lock<Lock>& lock, Predicate ready) {
        while (!ready()) SleepConditionVariableSRW(&condition_, &lock.mutex()->lock_, INFINITE, 0);
    }
    void notify_one() { WakeConditionVariable(&condition_); }
    void notify_all() { WakeAllConditionVariable(&condition_); }

private:
    CONDITION_VARIABLE condition_ = CONDITION_VARIABLE_INIT;
};

// Runs a function on a thread of its own until join(), which closes the thread's handle. Throws
// std::system_error when no thread is to be had, as std::thread does.
class Thread {
public:
    template <class Body>
    explicit Thread(Body body) {
        auto* state = new Body(std::move(body));
        handle_ = CreateThread(nullptr, 0, &Start<Body>, state, 0, nullptr);
        if (handle_ == nullptr) {
            delete state;
            throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "CreateThread");
        }
    }
    Thread(Thread&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Thread& operator=(Thread&& other) noexcept {
        std::swap(handle_, other.handle_);
        return *this;
    }
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    // Joined before it goes.
    ~Thread() = default;

    void join() {
        WaitForSingleObject(handle_, INFINITE);
        CloseHandle(std::exchange(handle_, nullptr));
    }

private:
    template <class Body>
    static DWORD WINAPI Start(void* state) {
        const std::unique_ptr<Body> body(static_cast<Body*>(state));
        (*body)();
        return 0;
    }

    HANDLE handle_ = nullptr;
};
#else
using Lock = std::mutex;
using Condition = std::condition_variable;
using Thread = std::thread;
#endif

// Recursive like a critical section.
class ProcessLock {
public:
    ProcessLock() = default;
    ProcessLock(const ProcessLock&) = delete;
    ProcessLock& operator=(const ProcessLock&) = delete;

    void Enter();
    void Leave();

#if defined(_WIN32)
    void Initialize();
    void Delete();

private:
    CRITICAL_SECTION section_{};
#else
private:
    std::recursive_mutex mutex_;
#endif
};

// Holds a ProcessLock for the length of a scope, whichever way the scope is left.
class ScopedLock {
public:
    explicit ScopedLock(ProcessLock& lock) : lock_(lock) { lock_.Enter(); }
    ~ScopedLock() { lock_.Leave(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    ProcessLock& lock_;
};

// The one lock that every effect call of every object runs under. On Windows a critical section,
// initialised by LibraryLoaded and deleted by LibraryUnloaded, which DllMain calls; elsewhere it
// lives as long as the library.
ProcessLock& EffectLock();

#if defined(_WIN32)
void LibraryLoaded();
void LibraryUnloaded();
#endif

// Sends a line of diagnostic text to the debugger: OutputDebugStringA on Windows, standard error
// elsewhere.
void DebuggerOutput(const char* text);

// The CPUs' worth of time that the process's cgroup may use (its CPU quota over its period,
// rounded up), as a container's CPU limit sets it; 0 when there is no such limit or no way to
// tell.
int CpuQuota();

}  // namespace vexlor::platform
