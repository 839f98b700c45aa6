// The diagnosis logs of the collection: "DataCollect_%d.dat" with one row per sample a mode
// takes, and "PNTDataCollect_%d.dat" (header only), both in the current folder and named by
// the tick count. One mutex covers the switches and the rows, so a row never meets a closed
// file; switching a log on again closes the open one first; two logs never share a name:
// a second log in the same millisecond waits for the next tick.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "sampling/DataCollection.h"
#include "win32/clock.h"

namespace TVNSVII {

namespace {

constexpr char kDataHeader[] =
    "Time_Stamp\tOp_Mode\tbORSwitchOn\tDist_Error\tPath_Error\tLaser_Distance\tADM_Distance\tADM_Intensity\tAZ\tEL\t"
    "X\tY\tZ\tLevel_X\tLevel_Y\tORefCoef0\tORCoef1\tOpticalTempSensor1\tfOpticalTempSensor2\tPhoto_X\tPhoto_Y\t"
    "ADM_Temp1\tADM_Temp2\tADM_Tube_Intensity\tAir_Temp\tAir_Pressure\tMatTemp[0]\tMatTemp[1]\tMatTemp[2]\t"
    "MatTemp[3]\tADM_Frequency\tBatteryStatus\tCentroidX\tCentroidY\tEncRoll\tEncYaw\tTriggerKV\tTriggerV7\t"
    "CamFrameCounter\tPICStatus\tEncStatus\tLevel_Y\n";
constexpr char kPntHeader[] =
    "Time_Stamp\tAZ\tEL\tLaser_Distance\tX\tY\tZ\tPitch\tYaw\tRoll\tPNT_EL\tPNT_AZ\tPNT_LevelX\tPNT_LevelY\n";

// Lines end in CR LF, as the text-mode files of the controller software.
void writeLine(std::FILE* f, const char* line) {
    for (; *line; ++line) {
        if (*line == '\n') std::fputc('\r', f);
        std::fputc(*line, f);
    }
}

std::FILE* openLog(const char* prefix, uint32_t& lastTick, bool& lastTickSet) {
    uint32_t tick = win32::GetTickCount();
    for (int waited = 0; lastTickSet && tick == lastTick && waited < 100; ++waited) {
        win32::Sleep(1);
        tick = win32::GetTickCount();
    }
    lastTick = tick;
    lastTickSet = true;
    const std::string name = std::string(prefix) + std::to_string(static_cast<int32_t>(tick)) + ".dat";
    return std::fopen(name.c_str(), "wb+");
}

}  // namespace

void CDataCollection::setDataLog(bool on, uint32_t interval) {
    std::lock_guard<std::mutex> guard(logMutex);
    if (dataLog) std::fclose(dataLog);
    dataLog = nullptr;
    if (on) {
        dataLog = openLog("DataCollect_", lastLogTick, lastLogTickSet);
        logInterval = interval;  // kept; rows are not paced by it
        if (dataLog) writeLine(dataLog, kDataHeader);
    }
    dataLogOn = on;
}

void CDataCollection::setPntDataLog(bool on) {
    std::lock_guard<std::mutex> guard(logMutex);
    if (pntLog) std::fclose(pntLog);
    pntLog = nullptr;
    if (on) {
        pntLog = openLog("PNTDataCollect_", lastLogTick, lastLogTickSet);
        if (pntLog) writeLine(pntLog, kPntHeader);
    }
    pntLogOn = on;
}

void CDataCollection::logRow(const REALTIME_INFO& rt) {
    std::lock_guard<std::mutex> guard(logMutex);
    if (!dataLogOn || !dataLog) return;
    char row[1024];
    auto f = [](float v) { return static_cast<double>(v); };
    std::snprintf(row, sizeof row,
                  "%d\t%d\t%d\t%d\t%d\t%f\t%f\t%f\t%f\t%f\t%f\t%f\t%f\t%f\t%f\t%f\t%f\t%f\t%f\t%f\t%f\t%f\t%f\t%f\t%f"
                  "\t%f\t%f\t%f\t%f\t%f\t%d\t%d\t%f\t%f\t%f\t%f\t%d\t%d\t%d\t%d\t%d\t%f\n",
                  static_cast<int>(rt.timeStamp), static_cast<int>(rt.operationMode), rt.opticalReference,
                  rt.laserDistanceError, rt.laserPathError, f(rt.laserDistance), f(rt.admDistance),
                  f(rt.admIntensity), f(rt.trackerAz), f(rt.trackerEl), f(rt.x), f(rt.y), f(rt.z),
                  f(rt.trackerLevel), f(rt.cameraIntensity), f(rt.opticalReferenceTrend[0]),
                  f(rt.opticalReferenceTrend[1]), f(rt.opticalTemperature[0]), f(rt.opticalTemperature[1]),
                  f(rt.psdX), f(rt.psdY), f(rt.admReference), f(rt.admValue[0]), f(rt.admValue[1]),
                  f(rt.airTemperature), f(rt.airPressure), f(rt.materialTemperature[0]),
                  f(rt.materialTemperature[1]), f(rt.materialTemperature[2]), f(rt.materialTemperature[3]),
                  static_cast<int>(rt.admFrequency), rt.batteryStatus, f(rt.centroidX), f(rt.centroidY),
                  f(rt.encoderRoll), f(rt.encoderYaw), rt.triggerKV, rt.triggerTracker, rt.cameraFrameCounter,
                  rt.picStatus, rt.encoderStatus, f(rt.cameraIntensity));
    writeLine(dataLog, row);
}

void CDataCollection::logLineEnd() {
    std::lock_guard<std::mutex> guard(logMutex);
    if (dataLogOn && dataLog) writeLine(dataLog, "\n");
}

void CDataCollection::logStamp(uint32_t stamp) {
    std::lock_guard<std::mutex> guard(logMutex);
    if (!dataLogOn || !dataLog) return;
    char line[16];
    std::snprintf(line, sizeof line, "%d\n", static_cast<int32_t>(stamp));
    writeLine(dataLog, line);
}

}  // namespace TVNSVII
