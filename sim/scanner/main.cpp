// scanner-app-sim: the simulated scanner application. Started by the library (or by hand) with
// no arguments; QUARL_LINK_HOST (default 127.0.0.1) and QUARL_LINK_PORT (command port, default
// 4567; trigger +2, scan data +3) place it, QUARL_STANDIN_SCRIPT shapes its faults and
// QUARL_STANDIN_JOURNAL names its journal; QUARL_SIM_CONTROL takes the frames' lines from the
// simulated tracker (SceneLines.h); QUARL_SHM_PREFIX goes before the names of its shared memory
// and semaphores.
#include <signal.h>
#include <unistd.h>

#include <json/json.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "ScannerApp.h"
#include "SharedQueueConsumer.h"

int main(int argc, char** argv) {
    // The library may go away mid-send: that must not end the application.
    ::signal(SIGPIPE, SIG_IGN);
    scannersim::Journal journal;
    Json::Value start;
    for (int i = 0; i < argc; ++i) start["argv"].append(argv[i]);
    std::error_code error;
    start["cwd"] = std::filesystem::current_path(error).string();
    start["pid"] = int(::getpid());
    scannersim::Script script;
    std::string problem;
    if (!scannersim::LoadScript(script, problem)) {
        start["reason"] = problem;
        journal.write("exit", start);
        return 2;
    }
    auto sceneLines = scannersim::SceneLines::FromEnvironment(problem);
    if (!problem.empty()) {
        start["reason"] = problem;
        journal.write("exit", start);
        return 2;
    }
    journal.write("start", start);
    // The shared memory is there before the library can connect and look for it.
    scannersim::SharedQueueConsumer sharedQueues(journal);
    const char* host = std::getenv("QUARL_LINK_HOST");
    const char* port = std::getenv("QUARL_LINK_PORT");
    const int32_t commandPort = port && *port ? std::atoi(port) : 4567;
    scannersim::ScannerApp app(std::move(script), journal, host && *host ? host : "127.0.0.1", commandPort);
    app.setSceneLines(std::move(sceneLines));
    return app.run();
}
