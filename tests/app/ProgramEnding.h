#pragma once
// The built program run to its end, for the end-to-end tests: its exit status and everything it
// wrote, its JSON lines, and the state files of the virtual tablets it updated.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ProgramRun.h"

struct Ran {
    int exit;
    std::string out;
    std::string err;
};

// Runs the program under test (MENDRIX_PROGRAM) with `args` until it ends.
inline Ran RunProgram(const std::vector<std::string>& args) {
    CProgramRun run;
    EXPECT_TRUE(run.Start(MENDRIX_PROGRAM, args));
    const int exit = run.Wait();
    return {exit, run.Out(), run.Err()};
}

// Every line of `out` as a JSON object; a line that is none fails the test.
inline std::vector<nlohmann::ordered_json> JsonLines(const std::string& out) {
    std::vector<nlohmann::ordered_json> objects;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        nlohmann::ordered_json object = nlohmann::ordered_json::parse(line, nullptr, false);
        EXPECT_TRUE(object.is_object()) << line;
        if (object.is_object()) objects.push_back(std::move(object));
    }
    return objects;
}

// A state file name of this process for --simulate's state=: with tablets=N, tablet k keeps its
// state in `<name>.k`. Removed before and after.
class StateFiles {
public:
    explicit StateFiles(const std::string& name)
        : m_base("/tmp/mendrix-tablets-" + std::to_string(getpid()) + "-" + name) {
        Clean();
    }
    ~StateFiles() { Clean(); }
    StateFiles(const StateFiles&) = delete;
    StateFiles& operator=(const StateFiles&) = delete;
    const std::string& Base() const { return m_base; }
    std::string Of(int k) const { return m_base + "." + std::to_string(k); }

private:
    void Clean() {
        std::remove(m_base.c_str());
        for (int k = 1; k <= 8; ++k) std::remove(Of(k).c_str());
    }
    std::string m_base;
};
