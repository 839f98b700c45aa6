#pragma once
// Whether another process can open the sampler's monitoring segment and queue by name: a forked
// child tries, and its exit status answers. Needs Boost's headers in the test target.
#include <sys/wait.h>
#include <unistd.h>

#include <boost/interprocess/ipc/message_queue.hpp>
#include <boost/interprocess/managed_shared_memory.hpp>

namespace tvntest {

inline bool AnotherProcessOpensMonitoringNames() {
    const pid_t pid = ::fork();
    if (pid == 0) {
        namespace bip = boost::interprocess;
        bool opened = false;
        try {
            bip::managed_shared_memory segment(bip::open_only, "shmDataSamplerSV2");
            bip::message_queue queue(bip::open_only, "rtDequeForMonitoringToolFromDSamplerSV2");
            opened = queue.get_max_msg() == 1;
        } catch (const std::exception&) {
        }
        ::_exit(opened ? 0 : 1);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace tvntest
