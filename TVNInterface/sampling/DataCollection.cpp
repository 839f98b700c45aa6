#include "sampling/DataCollection.h"

namespace TVNSVII {

// The least the sampler needs: no collection runs yet, so nothing is collected.
bool CDataCollection::isRunning() const { return false; }

void CDataCollection::CollectData(const REALTIME_INFO*, REALTIME_INFO, REALTIMEINFOINTERNAL, bool) {}

void CDataCollection::CollectDiagnosticData(const TCKDIAGDATA*) {}

}  // namespace TVNSVII
