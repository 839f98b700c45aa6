#pragma once
// Result codes of the tracker model library (0 = success) are the library's own public codes,
// so that callers pass them through unchanged: TVN_ERR_PARAMETER_OUT_OF_RANGE for a null
// pointer, a value that is not a number or a bad index; TVN_ERR_PARAMETER_INVALID for a count
// or capacity too small; TVN_ERR_PRM_FILE_NOT_FOUND / _FORMAT / _UNREADABLE for a parameter
// file that is missing, malformed or cannot be written; TVN_ERR_SETTINGS_FILE_UNREADABLE for
// "ralvoon.ini"; TVN_ERR_NOT_INITIALIZED_CORRECTLY before a parameter file was opened.
#include "TVNSVII/TVNErrorCodes.h"
