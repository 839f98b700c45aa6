// tracker-sim: a simulated tracker controller on one address, until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "CommandLine.h"
#include "ProbeFiles.h"

// Exits with 0 after help, written files or a normal stop, 1 when files cannot be written or the
// controller does not start, and 2 for a bad command line.
int main(int argc, char** argv) {
    // Help counts only as the sole argument; next to others it reaches the option parsers and is
    // refused there.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::cout << tracker_sim::kUsage;
        return 0;
    }
    std::string error;
    // Has to come before ParseCommandLine, which does not know the write options and insists on
    // --address and --folder.
    if (tracker_sim::IsProbeFilesCommand({argv + 1, argv + argc})) {
        const int code = tracker_sim::WriteProbeFiles({argv + 1, argv + argc}, &error);
        if (code != 0) std::cerr << "tracker-sim: " << error << "\n";
        return code;
    }
    std::string note;
    const auto options = tracker_sim::ParseCommandLine({argv + 1, argv + argc}, &error, &note);
    if (!options) {
        std::cerr << "tracker-sim: " << error << "\n" << tracker_sim::kUsage;
        return 2;
    }

    // Block the stop signals before any thread starts, so that every thread inherits the mask
    // and only sigwait below receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Writing to a socket whose peer has closed then fails with an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    if (!note.empty()) std::cout << "tracker-sim: " << note << std::endl;
    sim::SimulatedController controller;
    // start comes after the mask is set, since threads inherit the mask of the thread that creates
    // them.
    if (!controller.start(*options, &error)) {
        std::cerr << "tracker-sim: " << error << "\n";
        return 1;
    }
    const std::string& a = options->address;
    // The ports are asked of the running controller, because --ftp-port 0 leaves the choice open
    // until then. The closing std::endl flushes, so a program reading through a pipe sees the
    // ready line at once.
    std::cout << "tracker-sim serving tracker serial " << options->serial << ", device type "
              << options->deviceType << ", " << options->rateHz << " samples/s\n"
              << "  kernel link     tcp " << a << ":" << controller.linkPort() << "\n"
              << "  control channel tcp " << a << ":" << controller.controlPort() << "\n"
              << "  device type     udp " << a << ":" << controller.deviceTypePort() << "\n"
              << "  files           ftp://" << options->ftpUser << "@" << a << ":" << controller.ftpPort()
              << "/ from " << std::filesystem::absolute(options->folder).string() << "\n"
              << "ready; SIGINT or SIGTERM stops it" << std::endl;

    int received = 0;
    // sigwait takes the blocked signal as a plain return value, so stop runs in ordinary code,
    // free of the limits on signal handlers.
    sigwait(&stopSignals, &received);
    std::cout << "tracker-sim: " << (received == SIGINT ? "SIGINT" : "SIGTERM") << ", stopping" << std::endl;
    controller.stop();
    return 0;
}
