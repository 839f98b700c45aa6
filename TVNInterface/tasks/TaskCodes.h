#pragma once
#include "TVNSVII/TVNTaskCodes.h"
