#pragma once
// The probe parameter reader's tables as the probe pose path takes them: the attitude engine's
// parameter block and the tables of the probe compensation. Both copy by value; the reader may
// be replaced afterwards.
#include "KVInterface/ProbeCompensation.h"
#include "sampling/ProbeParameters.h"

class ProbePrmReader;

namespace TVNSVII {

// Fills every member of `block` from the reader, as ProbeParameters.h documents. Values the
// reader lacks count 0 (the windows keep the reader's lengths).
void FillProbeParameters(const ProbePrmReader& reader, ProbeParameters& block);

// The encoder, level and 2-D correction tables of the reader.
ProbeCompensationTables CompensationTablesFrom(const ProbePrmReader& reader);

}  // namespace TVNSVII
