/*
 * Keeps one shared record behind a mutex. Reads and writes copy it whole under the lock, so a
 * reader cannot see a half-written target.
 */
#include "dialogs/AngleControlTarget.h"

#include <mutex>

namespace TVNSVII {

namespace {
std::mutex g_targetLock;
AngleControlTarget& Target() {
    static AngleControlTarget target;
    return target;
}
}  // namespace

void ReadAngleControlTarget(AngleControlTarget& copy) {
    std::lock_guard<std::mutex> guard(g_targetLock);
    copy = Target();
}

void WriteAngleControlTarget(const AngleControlTarget& target) {
    std::lock_guard<std::mutex> guard(g_targetLock);
    Target() = target;
}

}  // namespace TVNSVII
