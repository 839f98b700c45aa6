/*
 * Discards the oldest line at the bound, counting only actual removals.
 */
#include "scanner/ScanLineQueue.h"

namespace TVNSVII {

void ScanLineQueue::push(const ScanLine& line) {
    if (lines_.size() >= kBound && lines_.discardOldest()) dropped_.fetch_add(1);
    lines_.push(line);
}

}  // namespace TVNSVII
