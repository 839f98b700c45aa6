// The sampler's real-time data files: the tab-separated text log "RTData_<tick>.dat", the binary
// dumps "RTData.dat" and "RTInternalData.dat", and the monitoring-tool link.
#include <cinttypes>
#include <cstring>
#include <mutex>

#include "MonitoringTool/MonitoringTool.h"
#include "TVNSVII/TVNEnums.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "sampling/DataSampler.h"
#include "win32/clock.h"

namespace TVNSVII {

namespace {

using Guard = std::lock_guard<win32::CriticalSection>;

const char kMonitoringQueue[] = "rtDequeForMonitoringToolFromDSamplerSV2";
const char kMonitoringSegment[] = "shmDataSamplerSV2";

// Nine titles that open the heading row of either layout; the trailing tab lets the short or long
// titles carry on in the same row. Titles and columns are matched by position alone: 9 + 10 titles
// head the 19 short columns and 9 + 88 head the 97 long ones. The static_assert below counts
// columns, not titles, so a column added, moved or dropped needs the same change here by hand.
const char kHeadCommon[] =
    "Timestamp\tOperation Mode\tLaser Path error\tLaser Distance Error\tLaser Intensity\tLaser Distance\t"
    "ADM Distance\tTracker Az\tTracker El\t";
const char kShortHeader[] =
    "X\tY\tZ\tTracker PSD-x\tTracker PSD-y\tTracker Level\tADM frequency\tADM Intensity\tStatus\t"
    "Optical Reference\n";
const char kLongHeader[] =
    "X\tY\tZ\tTracker PSD-x\tTracker PSD-y\tTracker Level\tADM frequency\tADM Intensity\tFinal Pitch\t"
    "Final Yaw\tFinal Roll\t"
    "Tip X\tTip Y\tTip Z\tProbe TS\tEncoder Yaw\tCentroid X\tCentroid Y\tCamera intensity\tTrigger KV\t"
    "Trigger Tracker\tProbe button press\t"
    "Laser Lock on KV\tCamera Frame Counter\tpic status\tEncoder status\t2d Pitch\t2d Yaw\tLevel 1\tLevel 2\t"
    "Level 3\tLevel 4\tLevel 5\tLevel 6\tF1[0]\tF1[1]\tF1[2]\tF1[3]\tF1[4]\tF1[5]\tF1[6]\tF1[7]\tF1[8]\t"
    "O1[0]\tO1[1]\tO1[2]\t"
    "Gyro[0] speed x\tGyro[0] speed y\tGyro[0] speed z\tGyro[0] acc x\tGyro[0] acc y\tGyro[0] acc z\tGyro[0] temp\t"
    "Gyro[1] speed x\tGyro[1] speed y\tGyro[1] speed z\tGyro[1] acc x\tGyro[1] acc y\tGyro[1] acc z\tGyro[1] temp\t"
    "Gyro[2] speed x\tGyro[2] speed y\tGyro[2] speed z\tGyro[2] acc x\tGyro[2] acc y\tGyro[2] acc z\tGyro[2] temp\t"
    "Gyro[3] speed x\tGyro[3] speed y\tGyro[3] speed z\tGyro[3] acc x\tGyro[3] acc y\tGyro[3] acc z\tGyro[3] temp\t"
    "F3 Rotation[0]\tF3 Rotation[1]\tF3 Rotation[2]\tF3 Rotation[3]\tF3 Rotation[4]\tF3 Rotation[5]\t"
    "F3 Rotation[6]\tF3 Rotation[7]\tF3 Rotation[8]\tF3 Translation[0]\tF3 Translation[1]\tF3 Translation[2]\t"
    "Status\tOptical Reference\n";

// One column: a value at a byte offset of the real-time record (R) or the internal record (I).
enum class Kind : uint8_t { U32, I32, Flag, Byte, U16, I16, Float, Double };
// The kind fixes how many bytes are read at the offset, so it has to agree with the field's real
// width and type. The offsets are plain numbers: a change to the layout of either record shifts
// the logged values without a compile error.
struct Column {
    bool internal;
    uint16_t offset;
    Kind kind;
};

constexpr Column R(uint16_t offset, Kind kind) { return {false, offset, kind}; }
constexpr Column I(uint16_t offset, Kind kind) { return {true, offset, kind}; }

// These 17 columns open both layouts: the nine of kHeadCommon, then the eight from X to ADM
// Intensity that both title lists start with.
#define TVN_COMMON_COLUMNS                                                                              \
    R(12, Kind::U32), R(8, Kind::I32), R(1, Kind::Flag), R(2, Kind::Flag), R(16, Kind::Float),         \
        R(20, Kind::Float), R(144, Kind::Float), R(28, Kind::Float), R(32, Kind::Float),               \
        R(56, Kind::Float), R(60, Kind::Float), R(64, Kind::Float), R(84, Kind::Float),                \
        R(88, Kind::Float), R(112, Kind::Float), R(380, Kind::U32), R(124, Kind::Float)
// One gyro block is 28 bytes apart from the next: six floats, then a 16-bit temperature 24 bytes
// in. For k = 1 the floats start at 156 and the temperature lies at 180.
#define TVN_GYRO_COLUMNS(k)                                                                             \
    I(128 + 28 * (k), Kind::Float), I(132 + 28 * (k), Kind::Float), I(136 + 28 * (k), Kind::Float),    \
        I(140 + 28 * (k), Kind::Float), I(144 + 28 * (k), Kind::Float), I(148 + 28 * (k), Kind::Float), \
        I(152 + 28 * (k), Kind::I16)

constexpr Column kShortColumns[] = {TVN_COMMON_COLUMNS, R(158, Kind::I16), R(363, Kind::Flag)};
// The order is that of kLongHeader, not of memory: F1 is read from 368 on before O1 at 344, and
// the F3 rotation from 264 on before its translation at 240.
constexpr Column kLongColumns[] = {
    TVN_COMMON_COLUMNS,
    R(216, Kind::Double), R(224, Kind::Double), R(232, Kind::Double),
    R(296, Kind::Float), R(300, Kind::Float), R(304, Kind::Float), R(320, Kind::I32),
    R(336, Kind::Float), R(340, Kind::Float), R(344, Kind::Float), R(116, Kind::Float),
    R(348, Kind::U16), R(350, Kind::U16), R(352, Kind::Flag), R(354, Kind::Flag), R(356, Kind::U16),
    R(361, Kind::Byte), R(362, Kind::Byte),
    I(56, Kind::Float), I(60, Kind::Float), I(64, Kind::Float), I(68, Kind::Float),
    I(72, Kind::Float), I(76, Kind::Float), I(80, Kind::Float), I(84, Kind::Float),
    I(368, Kind::Double), I(376, Kind::Double), I(384, Kind::Double), I(392, Kind::Double),
    I(400, Kind::Double), I(408, Kind::Double), I(416, Kind::Double), I(424, Kind::Double),
    I(432, Kind::Double),
    I(344, Kind::Double), I(352, Kind::Double), I(360, Kind::Double),
    TVN_GYRO_COLUMNS(0), TVN_GYRO_COLUMNS(1), TVN_GYRO_COLUMNS(2), TVN_GYRO_COLUMNS(3),
    I(264, Kind::Double), I(272, Kind::Double), I(280, Kind::Double), I(288, Kind::Double),
    I(296, Kind::Double), I(304, Kind::Double), I(312, Kind::Double), I(320, Kind::Double),
    I(328, Kind::Double),
    I(240, Kind::Double), I(248, Kind::Double), I(256, Kind::Double),
    R(158, Kind::I16), R(363, Kind::Flag)};
#undef TVN_COMMON_COLUMNS
#undef TVN_GYRO_COLUMNS
static_assert(std::size(kShortColumns) == 19 && std::size(kLongColumns) == 97);

bool LongLayout(int type) { return type == TVN_PROBE_QL3 || type == TVN_PROBE_NX2; }
// For an accessory type outside these three the text log gets neither headings nor rows, while the
// binary dumps still run.
bool HasLayout(int type) { return type == TVN_NO_ACCESSORY || LongLayout(type); }

// Copying the bytes out keeps the read valid at an offset that is not aligned for T, and avoids
// reading the record through a pointer of an unrelated type.
template <typename T> T At(const void* record, uint16_t offset) {
    T v;
    std::memcpy(&v, static_cast<const uint8_t*>(record) + offset, sizeof v);
    return v;
}

// Appends one field to `out` (room for it is kept by the caller); returns its length.
int FormatField(char* out, size_t room, const Column& c, const void* record) {
    // The result is what snprintf returns: the length the full text would have, even when it was
    // cut to the room, or a negative number on failure. WriteRow has to bound it before moving on.
    switch (c.kind) {
        case Kind::U32: return std::snprintf(out, room, "%" PRIu32, At<uint32_t>(record, c.offset));
        case Kind::I32: return std::snprintf(out, room, "%" PRId32, At<int32_t>(record, c.offset));
        // Prints 0 or 1 whatever non-zero value the byte holds, whereas Byte prints the value
        // itself.
        case Kind::Flag: return std::snprintf(out, room, "%d", At<uint8_t>(record, c.offset) != 0 ? 1 : 0);
        case Kind::Byte: return std::snprintf(out, room, "%u", unsigned(At<uint8_t>(record, c.offset)));
        case Kind::U16: return std::snprintf(out, room, "%u", unsigned(At<uint16_t>(record, c.offset)));
        case Kind::I16: return std::snprintf(out, room, "%d", int(At<int16_t>(record, c.offset)));
        case Kind::Float: return std::snprintf(out, room, "%.6f", double(At<float>(record, c.offset)));
        case Kind::Double: return std::snprintf(out, room, "%.6f", At<double>(record, c.offset));
    }
    return 0;
}

// Builds the whole row in a local buffer and hands it over in one fwrite. N comes from the column
// table, so the buffer grows with the layout: 97 columns take 6209 bytes of stack.
template <size_t N>
void WriteRow(std::FILE* file, const Column (&columns)[N], const REALTIME_INFO& record,
              const REALTIMEINFOINTERNAL& internal) {
    // A field longer than this is a huge double; it is cut, the row keeps its columns.
    constexpr size_t kFieldRoom = 64;
    char row[N * kFieldRoom + 1];
    size_t used = 0;
    for (size_t k = 0; k < N; ++k) {
        const void* source = columns[k].internal ? static_cast<const void*>(&internal) : &record;
        const int n = FormatField(row + used, kFieldRoom, columns[k], source);
        // A failed field counts as empty, so its separator still follows. A double of 300
        // characters leaves 63 in the buffer; 62 are kept and the separator replaces the last. A
        // field thus takes at most 63 bytes with its separator, which leaves the full 64 bytes of
        // room for each one that follows.
        used += n < 0 ? 0 : std::min(size_t(n), kFieldRoom - 2);
        row[used++] = k + 1 < N ? '\t' : '\n';
    }
    std::fwrite(row, 1, used, file);
}

// Taking the pointer by reference lets it be nulled, so closing twice does nothing the second
// time.
void Close(std::FILE*& file) {
    if (file) std::fclose(file);
    file = nullptr;
}

}  // namespace

// Takes no lock itself. setRTDataLog calls it with the sample and log locks held, which keeps
// writeRTDataRow from using a file while it is being closed.
void CDataSampler::closeRealTimeFiles() {
    Close(m_textLog);
    Close(m_recordDump);
    Close(m_internalDump);
    m_textLogOn = false;
    m_dumpOn = false;
}

// The locks are taken in the order sample, log, accessory; another order elsewhere could deadlock.
int CDataSampler::setRTDataLog(bool on, uint32_t intervalMs) {
    Guard sampleGuard(m_sampleLock);
    Guard logGuard(m_logLock);
    // Switching on again starts new files: the old ones are closed, not left open and lost.
    closeRealTimeFiles();
    if (!on) return TVN_OK;
    char name[32];
    std::snprintf(name, sizeof name, "RTData_%u.dat", unsigned(win32::GetTickCount()));
    m_textLog = std::fopen(name, "w");
    {
        Guard accessoryGuard(m_accessoryLock);
        // The type is captured once, so the headings and all later rows share one layout even if
        // the accessory changes while the log runs.
        m_textLogType = m_accessoryType;
    }
    if (m_textLog && HasLayout(m_textLogType)) {
        std::fputs(kHeadCommon, m_textLog);
        std::fputs(LongLayout(m_textLogType) ? kLongHeader : kShortHeader, m_textLog);
    }
    m_rowInterval = intervalMs;
    // Makes the first record after a start due at once, whatever stamp the previous log ended on.
    m_rowWritten = false;
    m_textLogOn = true;
    m_dumpOn = true;
    // The dumps have fixed names, so each start empties the files of the run before, unlike the
    // text log with the tick in its name.
    m_recordDump = std::fopen("RTData.dat", "wb");
    m_internalDump = std::fopen("RTInternalData.dat", "wb");
    return TVN_OK;
}

void CDataSampler::writeRTDataRow(const REALTIME_INFO& record, const REALTIMEINFOINTERNAL& internal) {
    Guard logGuard(m_logLock);
    // Both dumps are written or neither, so a record in one file has its counterpart at the same
    // index in the other. This comes before the interval test: the dumps take every record passed
    // in, the interval thins out only the text rows.
    if (m_dumpOn && m_recordDump && m_internalDump) {
        std::fwrite(&internal, sizeof internal, 1, m_internalDump);
        std::fwrite(&record, sizeof record, 1, m_recordDump);
    }
    if (!m_textLogOn || !m_textLog || !HasLayout(m_textLogType)) return;
    // Rows are spaced by the records' own stamps (one clock); the first one is always due.
    if (m_rowWritten && record.timeStamp - m_lastRowStamp < m_rowInterval) return;
    m_rowWritten = true;
    // Spacing counts from the row really written. With an interval of 100 and rows due from 1100,
    // a record stamped 1130 is written and the next is due at 1230, not 1200.
    m_lastRowStamp = record.timeStamp;
    if (LongLayout(m_textLogType))
        WriteRow(m_textLog, kLongColumns, record, internal);
    else
        WriteRow(m_textLog, kShortColumns, record, internal);
}

bool CDataSampler::writeToMemory(bool on) {
    // The exchange lets one caller alone create the tool, even when several switch on at once. The
    // flag is set before the pointer is stored and stays set if the allocation fails, so code that
    // loads m_monitoringTool has to expect null.
    if (on && !m_monitoringToolCreated.exchange(true)) {
        // The tool reports a failed name itself; the sampler keeps it all the same.
        m_monitoringTool.store(new (std::nothrow) CMonitoringTool(kMonitoringQueue, 1, kMonitoringSegment));
    }
    m_dumpToMemory.store(on);
    return true;
}

void CDataSampler::releaseMonitoringTool() {
    // The exchange makes sure that the tool is deleted once, but it hides the tool from later
    // loads only: no thread may still be using a pointer loaded earlier. The created flag stays
    // set, so writeToMemory builds no second tool.
    delete m_monitoringTool.exchange(nullptr);
}

}  // namespace TVNSVII
