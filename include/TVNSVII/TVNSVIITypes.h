// Records and enumerations of the library's exported interface.
// They cross the boundary to applications and to the kernel library by value and by address,
// so their layouts are fixed: little-endian, natural alignment, fixed-width members only,
// wide characters inside records are 2-byte char16_t.
#pragma once

#include "TVNSVII/TVNCommandRecords.h"
#include "TVNSVII/TVNEnums.h"
#include "TVNSVII/TVNTaskCodes.h"
#include "TVNSVII/TVNTipOffset.h"
#include "TVNSVII/TVNScanRecords.h"
#include "TVNSVII/TVNVectors.h"
