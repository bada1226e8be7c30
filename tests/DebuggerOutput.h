// The library's debugger output, caught for a test. Elsewhere it is standard error. On Windows
// OutputDebugStringA raises DBG_PRINTEXCEPTION_C with the text, which a debugger takes; here a
// vectored exception handler takes it first, so the test reads what a debugger would show.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace vexlor::testing {

// Catches the debugger output from its construction until Stop.
class DebuggerOutput {
public:
    DebuggerOutput() {
#if defined(_WIN32)
        Text().clear();
        handler_ = AddVectoredExceptionHandler(1, &Take);
#else
        ::testing::internal::CaptureStderr();
#endif
    }
    ~DebuggerOutput() {
        if (!stopped_) Stop();
    }
    DebuggerOutput(const DebuggerOutput&) = delete;
    DebuggerOutput& operator=(const DebuggerOutput&) = delete;

    // How one message shows: as it is in a debugger, a line of its own on standard error.
    static std::string Message(const std::string& text) {
#if defined(_WIN32)
        return text;
#else
        return text + "\n";
#endif
    }

    // What came since the construction.
    std::string Stop() {
        stopped_ = true;
#if defined(_WIN32)
        RemoveVectoredExceptionHandler(handler_);
        return std::exchange(Text(), {});
#else
        return ::testing::internal::GetCapturedStderr();
#endif
    }

private:
#if defined(_WIN32)
    static std::string& Text() {
        static std::string text;
        return text;
    }
    // The exception's parameters: the length of the text with its terminating null, the text.
    static LONG CALLBACK Take(EXCEPTION_POINTERS* exception) {
        const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
        if (record.ExceptionCode != DBG_PRINTEXCEPTION_C || record.NumberParameters < 2) return EXCEPTION_CONTINUE_SEARCH;
        const std::size_t length = record.ExceptionInformation[0];
        if (length > 0) Text().append(reinterpret_cast<const char*>(record.ExceptionInformation[1]), length - 1);
        return EXCEPTION_CONTINUE_EXECUTION;
    }

    void* handler_ = nullptr;
#endif
    bool stopped_ = false;
};

}  // namespace vexlor::testing
