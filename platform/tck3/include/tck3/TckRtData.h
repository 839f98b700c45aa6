#pragma once
#include "TVNSVII/TckRtData.h"
