// The demo program: without a tracker at its address it prints the library's error text and
// ends with a non-zero status; against the simulated tracker it runs every step.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "FacadeSupport.h"
#include "TestAddresses.h"

namespace {

// The status stays -1 until the program has exited normally, so a pipe that never opened or a
// death by signal cannot pass for exit code 0 or 2.
struct Outcome {
    int status = -1;
    std::string output;
};

Outcome RunDemo(const std::string& arguments) {
    Outcome outcome;
    // popen in read mode delivers standard output alone, so 2>&1 adds the error text to the same
    // stream. The shell splits the arguments at spaces, so a folder path must not contain one.
    const std::string command = std::string(TVN_DEMO_PATH) + " " + arguments + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return outcome;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) outcome.output += buffer;
    // pclose waits for the program and returns a wait status, not its exit code. On Linux an exit
    // with 2 arrives as 512, which WEXITSTATUS turns back into 2.
    const int raw = ::pclose(pipe);
    outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return outcome;
}

TEST(Demo, WithoutATrackerPrintsTheLibraryTextAndFails) {
    facadetest::PrmFolder folder;
    folder.WriteSettings(2121);  // nothing serves there
    const Outcome outcome = RunDemo(std::string("--address ") + tvntest::addresses::kDemoNoTracker.text + " --folder " + folder.path().string());
    EXPECT_NE(outcome.status, 0);
    EXPECT_NE(outcome.output.find("Connect failed with code 321: TVN Error Message: "), std::string::npos)
        << outcome.output;
}

TEST(Demo, RunsEveryStepAgainstTheSimulatedTracker) {
    sim::SimulatedController::Options options;
    options.address = tvntest::addresses::kDemo.text;
    // Port 0 leaves the choice to the system. The real port is known after start(), so the
    // settings file is written after that and before the demo runs.
    options.ftpPort = 0;
    options.deviceType = 25;
    simtest::SimFixture sim(options);
    std::string error;
    ASSERT_TRUE(sim.start(&error)) << error;
    facadetest::PrmFolder folder;
    folder.WriteSettings(sim.controller().ftpPort());
    const Outcome outcome = RunDemo(std::string("--address ") + tvntest::addresses::kDemo.text + " --folder " + folder.path().string());
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    for (const char* line : {"serial 12345, type Halvorn (20), firmware Ver ", "[7/7] the reflector's position",
                             "the beam is locked on it", "samples/s", "done"})
        EXPECT_NE(outcome.output.find(line), std::string::npos) << line << " in\n" << outcome.output;
}

TEST(Demo, RefusesUnknownOptions) {
    const Outcome outcome = RunDemo("--speed 3");
    // The exact 2 tells a usage refusal from the -1 of a program that did not run or was killed.
    EXPECT_EQ(outcome.status, 2);
    EXPECT_NE(outcome.output.find("usage: tvn-demo"), std::string::npos) << outcome.output;
}

}  // namespace
