#pragma once
// The two data-collection operations the task manager makes: ending a collection that runs
// before a task takes the tracker, and the software trigger that starts a prepared one.
#include "sampling/DataCollection.h"

namespace TVNSVII {

inline void resetCollectionIfRunning(CDataCollection& collection) {
    if (collection.isRunning()) collection.resetCollection();
}

inline void startTriggeredCollection(CDataCollection& collection) { collection.triggerCollection(); }

}  // namespace TVNSVII
