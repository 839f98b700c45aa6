#pragma once
// The simulated scanner application's three channels: the command channel (accepted again after
// every close), the trigger channel (one object per trigger, never answered) and the scan-data
// channel (one framed ScanData per trigger while a scan runs), shaped by the fault script.
#include <json/value.h>

#include <atomic>
#include <memory>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "SceneLines.h"
#include "ScannerJournal.h"
#include "ScannerScript.h"

namespace scannersim {

class ScannerApp {
public:
    ScannerApp(Script script, Journal& journal, std::string host, int32_t commandPort);
    // Listens and serves until command 5 or the script ends the process; the exit code.
    int run();
    // Frames then carry the simulator's scene lines (before run).
    void setSceneLines(std::unique_ptr<SceneLines> lines) { sceneLines_ = std::move(lines); }

private:
    int listenOn(int32_t port);
    // The next connection, journalled once `take` (when given) has put it in its place.
    int acceptConnection(int listener, int32_t port, const std::function<void(int)>& take = {});
    void serveCommands(int listener);
    void serveTriggers(int listener);
    void serveScanData(int listener);
    void handleCommand(int fd, int32_t code);
    void reply(int fd, int32_t code);
    void emitFrame(uint32_t triggerCounter, bool line1);
    std::string encodeFrame(uint32_t triggerCounter, bool line1, Json::Value& entry);
    void sendToScanData(const std::string& bytes, bool split);
    void startTimers();

    Script script_;
    Journal& journal_;
    std::string host_;
    int32_t commandPort_;
    std::atomic<bool> scanning_{false};
    std::size_t readyIndex_ = 0;  // command thread only

    std::mutex dataMutex_;  // the scan-data connection and the frame counters
    int dataFd_ = -1;
    uint32_t frames_ = 0, sentFrames_ = 0, pointsIndex_ = 0;
    std::string heldFrame_;  // reorder: the frame that goes out after the next one
    std::unique_ptr<SceneLines> sceneLines_;  // used under dataMutex_
};

}  // namespace scannersim
