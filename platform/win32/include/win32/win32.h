#pragma once
// Everything of the Win32 stand-in.
#include "win32/clock.h"
#include "win32/files.h"
#include "win32/sync.h"
#include "win32/text.h"
#include "win32/thread.h"
#include "win32/ui.h"
