#pragma once
// The two data-collection operations the task manager makes. The collection's stop and
// trigger-started start come with the collection modes; until its class offers them no
// collection can run, and these calls do nothing.
namespace TVNSVII {

template <typename Collection> void resetCollectionIfRunning(Collection& collection) {
    if constexpr (requires { collection.resetCollection(); }) {
        if (collection.isRunning()) collection.resetCollection();
    }
}

template <typename Collection> void startTriggeredCollection(Collection& collection) {
    if constexpr (requires { collection.triggerCollection(); }) collection.triggerCollection();
}

}  // namespace TVNSVII
