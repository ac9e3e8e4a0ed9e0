#pragma once
// Turns the debug channel on and collects what it writes, for the life of the object.

#include <cstddef>
#include <string>

#include "base/DebugOutput.h"

class CDebugCapture {
public:
    CDebugCapture() {
        SetDebugOutputSink(&Append, this);
        SetDebugOutputEnabled(true);
    }
    ~CDebugCapture() {
        SetDebugOutputEnabled(false);
        SetDebugOutputSink(nullptr, nullptr);
    }
    CDebugCapture(const CDebugCapture&) = delete;
    CDebugCapture& operator=(const CDebugCapture&) = delete;

    // Read it once the writers are done.
    const std::string& Text() const { return m_text; }

private:
    static void Append(void* context, const char* bytes, std::size_t length) {
        static_cast<CDebugCapture*>(context)->m_text.append(bytes, length);
    }

    std::string m_text;
};

inline constexpr char kNoRecordTrace[] = "===========================================Error!!!!!\n";
