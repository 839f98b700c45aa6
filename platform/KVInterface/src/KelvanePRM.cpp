/*
 * Loads one probe's calibration from a JSON file, keeps it in memory for concurrent callers and
 * writes it back. ReadCalibrateFile parses and checks everything into locals before it commits
 * them to the members; the getters copy out under a mutex, and the setters change memory only
 * until UpdateCalibrateFile merges the members into the kept document and replaces the file.
 * stylusLock_ guards styli and currentStylus, while dataLock_ guards the other calibration data,
 * including defaultStyli_. A successful read has to come before an update, because it supplies the
 * path and the document.
 */
#include "KVInterface/KelvanePRM.h"

#include <json/json.h>

#include <cmath>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "TVNSVII/TVNErrorCodes.h"
#include "win32/text.h"

using TVNSVII::CTipOffset;
using TVNSVII::D_VECTOR3;

namespace {

constexpr char kSystemInfo[] = "System Info", kAngleRange[] = "Angle Range", kStyli[] = "OEM Kelvane-Offset",
               kSystemParameters[] = "System Parameters", kAdmOffset[] = "ADM Offset", kTipOffset[] = "Tip Offset",
               kDefaultTipOffset[] = "Default Tip Offset", kDefaultStyli[] = "Default Styli",
               kCurrentStylus[] = "Current Stylus";

// A value of the wrong type ends the read.
struct FormatError : std::runtime_error {
    FormatError() : std::runtime_error("format") {}
};

// Null, which is also what Member gives for a missing key, counts as 0; a string is an error.
double Number(const Json::Value& v) {
    if (v.isNull()) return 0.0;
    if (!v.isNumeric()) throw FormatError();
    return v.asDouble();
}

uint32_t Unsigned(const Json::Value& v) {
    if (v.isNull()) return 0;
    if (!v.isUInt()) throw FormatError();
    return v.asUInt();
}

// A single number or string where an array belongs reads as an empty array.
std::vector<double> Numbers(const Json::Value& v) {
    std::vector<double> out;
    if (v.isNull() || v.isNumeric() || v.isString()) return out;
    if (!v.isArray()) throw FormatError();
    // A null element still takes its place as 0, so [1, null, 3] gives 1, 0, 3; a string inside
    // the array throws.
    for (const Json::Value& e : v) out.push_back(Number(e));
    return out;
}

const Json::Value& Member(const Json::Value& object, const char* key) {
    // Static, because the function returns a reference that must stay valid after the call. The
    // other returned reference points into object and lives only as long as that does.
    static const Json::Value null;
    if (object.isNull()) return null;
    if (!object.isObject()) throw FormatError();
    return object.isMember(key) ? object[key] : null;
}

D_VECTOR3 Vector(const Json::Value& v) {
    return D_VECTOR3{Number(Member(v, "x")), Number(Member(v, "y")), Number(Member(v, "z"))};
}

// An offset kept as an array of x, y, z; missing values read 0.
D_VECTOR3 Triple(const Json::Value& v) {
    // [1, 2] becomes (1, 2, 0), and values past the third are ignored.
    const std::vector<double> values = Numbers(v);
    auto at = [&](size_t i) { return i < values.size() ? values[i] : 0.0; };
    return D_VECTOR3{at(0), at(1), at(2)};
}

Json::Value TripleJson(double x, double y, double z) {
    Json::Value v(Json::arrayValue);
    v.append(x);
    v.append(y);
    v.append(z);
    return v;
}

Json::Value VectorJson(double x, double y, double z) {
    Json::Value v(Json::objectValue);
    v["x"] = x;
    v["y"] = y;
    v["z"] = z;
    return v;
}

CTipOffset Stylus(const Json::Value& v) {
    if (!v.isObject()) throw FormatError();
    CTipOffset tip;
    tip.length = float(Number(Member(v, "length")));
    const D_VECTOR3 offset = Vector(Member(v, "offset"));
    tip.x = float(offset.x);
    tip.y = float(offset.y);
    tip.z = float(offset.z);
    tip.kind = Unsigned(Member(v, "position"));
    tip.id = Unsigned(Member(v, "unique id"));
    const Json::Value& name = Member(v, "id");
    if (!name.isNull()) {
        if (!name.isString()) throw FormatError();
        const std::u16string text = win32::ToUtf16(win32::FromUtf8(name.asString()));
        // One of the kNameLength units stays free. The length is counted in UTF-16 units after
        // conversion, and a longer name is an error instead of being cut short.
        if (text.size() > CTipOffset::kNameLength - 1) throw FormatError();
        tip.setName(text);
    }
    return tip;
}

// Writes the same keys that Stylus reads, so the two have to change together or a saved file loses
// fields on the next read.
Json::Value StylusJson(const CTipOffset& tip) {
    Json::Value v(Json::objectValue);
    v["length"] = double(tip.length);
    v["offset"] = VectorJson(tip.x, tip.y, tip.z);
    v["position"] = tip.kind;
    v["unique id"] = tip.id;
    v["id"] = win32::ToUtf8(win32::FromUtf16(tip.getName()));
    return v;
}

int ReadDocument(const std::filesystem::path& path, Json::Value& document) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return TVNSVII::TVN_ERR_PROBE_PRM_NOT_FOUND;
    // An existing but empty file counts as malformed, not as missing.
    if (in.peek() == std::char_traits<char>::eof()) return TVNSVII::TVN_ERR_PROBE_PRM_FORMAT;
    Json::CharReaderBuilder builder;
    // Strict mode refuses comments, duplicate keys and text after the root value.
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    std::string errors;
    if (!Json::parseFromStream(builder, in, &document, &errors) || !document.isObject())
        return TVNSVII::TVN_ERR_PROBE_PRM_FORMAT;
    return TVNSVII::TVN_OK;
}

// The text goes to a temporary file beside the target, which replaces the target only once
// it is complete and flushed; on any failure the target stays as it was.
bool WriteAtomically(const std::filesystem::path& target, const std::string& text) {
    // Appending to the full name keeps the temporary in the target's directory, so the rename
    // stays within one file system; 7-Kelvane.prm is written as 7-Kelvane.prm.tmp.
    std::filesystem::path temp = target;
    temp += ".tmp";
    {
        // The inner scope closes the stream before the rename, since Windows does not let an
        // ordinarily opened file be renamed.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out << text;
        out.flush();
        if (!out) {
            out.close();
            std::error_code ignored;
            std::filesystem::remove(temp, ignored);
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, target, ec);
    if (ec) std::filesystem::remove(temp, ec);
    return !ec;
}

}  // namespace

CKelvanePRM::CKelvanePRM() = default;
CKelvanePRM::~CKelvanePRM() = default;

std::string CKelvanePRM::fileName(uint32_t id) const {
    return std::to_string(id) + (nexil_ ? "-Nexil.prm" : "-Kelvane.prm");
}

// isKV3 demands the full set of system parameters, readStyli also replaces the stylus list,
// current stylus and default slots, and keepTipInUse leaves tipOffset_ as it is. A null or empty
// folder means the name is taken relative to the working directory. Stylus entries are parsed even
// when readStyli is false, so a bad one still fails the read.
int CKelvanePRM::ReadCalibrateFile(const wchar_t* folder, uint32_t id, bool isKV3, bool readStyli,
                                   bool keepTipInUse) {
    const std::wstring folderText = folder ? folder : L"";
    const std::filesystem::path name = fileName(id);
    const std::filesystem::path path = folderText.empty() ? name : win32::ToPath(folderText) / name;
    if (path.native().size() > kMaxPathLength) return TVNSVII::TVN_ERR_PROBE_PRM_NOT_FOUND;

    auto document = std::make_unique<Json::Value>();
    if (const int code = ReadDocument(path, *document)) return code;

    // Everything is read into locals first, so that a format error changes nothing.
    std::array<double, kSystemParameterCount> sys{};
    // Limits for a file without angle ranges. A shorter array replaces only the leading values:
    // [40, -40] leaves 40, -40, 36, -36, 35, -35.
    std::array<double, 6> range{36.0, -36.0, 36.0, -36.0, 35.0, -35.0};
    std::vector<CTipOffset> list;
    std::array<CTipOffset, kSlotCount> defaults{};
    float adm = 0.0f, tip[3] = {};
    D_VECTOR3 defaultTip{};
    int32_t current = 0;
    try {
        const Json::Value& info = (*document)[kSystemInfo];
        // The id inside the file must match the requested one, so a file copied to another probe's
        // name is refused, as is one without the key.
        if (!info.isIntegral() || info.asInt64() != int64_t(id)) return TVNSVII::TVN_ERR_PROBE_PRM_FORMAT;
        const std::vector<double> angles = Numbers(Member(*document, kAngleRange));
        for (size_t i = 0; i < angles.size() && i < range.size(); ++i) range[i] = angles[i];
        const std::vector<double> params = Numbers(Member(*document, kSystemParameters));
        if (isKV3 && params.size() < sys.size()) return TVNSVII::TVN_ERR_PROBE_PRM_FORMAT;
        for (size_t i = 0; i < params.size() && i < sys.size(); ++i) sys[i] = std::isfinite(params[i]) ? params[i] : 0.0;
        adm = float(Number(Member(*document, kAdmOffset)));
        const D_VECTOR3 t = Triple(Member(*document, kTipOffset));
        tip[0] = float(t.x);
        tip[1] = float(t.y);
        tip[2] = float(t.z);
        defaultTip = Triple(Member(*document, kDefaultTipOffset));
        const Json::Value& styliValue = Member(*document, kStyli);
        if (!styliValue.isNull() && !styliValue.isArray()) throw FormatError();
        // Iterating a null value yields nothing, so an absent key gives an empty list.
        for (const Json::Value& s : styliValue) list.push_back(Stylus(s));
        const Json::Value& defaultsValue = Member(*document, kDefaultStyli);
        if (!defaultsValue.isNull() && !defaultsValue.isArray()) throw FormatError();
        // Slots the file does not fill keep a default-constructed tip, and entries past kSlotCount
        // are ignored without being parsed.
        for (Json::ArrayIndex i = 0; i < defaultsValue.size() && i < kSlotCount; ++i)
            defaults[i] = Stylus(defaultsValue[i]);
        const Json::Value& currentValue = Member(*document, kCurrentStylus);
        if (!currentValue.isNull() && !currentValue.isInt()) throw FormatError();
        current = currentValue.isNull() ? 0 : currentValue.asInt();
    } catch (const std::exception&) {
        return TVNSVII::TVN_ERR_PROBE_PRM_FORMAT;
    }

    if (readStyli) {
        // The two locks are held one after the other, never nested, so no lock order has to be
        // kept.
        std::lock_guard<std::mutex> guard(stylusLock_);
        styli = std::move(list);
        // An index outside the new list falls back to 0. With an empty list 0 is itself out of
        // range, which is why updateTipOffset tests currentStylus against the size.
        currentStylus = current >= 0 && size_t(current) < styli.size() ? current : 0;
    }
    std::lock_guard<std::mutex> guard(dataLock_);
    path_ = path;
    document_ = std::move(document);
    id_ = id;
    sysParams_ = sys;
    angleRange_ = range;
    admOffset_ = adm;
    if (!keepTipInUse) std::copy(tip, tip + 3, tipOffset_);
    defaultTip_ = defaultTip;
    if (readStyli) defaultStyli_ = defaults;
    return TVNSVII::TVN_OK;
}

int CKelvanePRM::UpdateCalibrateFile(bool withStyli) {
    Json::Value document;
    std::filesystem::path path;
    {
        // Members are copied out under the lock and the file is written after its release, so slow
        // disk access does not block the getters.
        std::lock_guard<std::mutex> guard(dataLock_);
        if (!document_) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
        // Starting from the kept document preserves keys that this class does not know. Without
        // withStyli the stylus entries also stay as they were in that document, whatever the
        // members now hold.
        document = *document_;
        path = path_;
        document[kSystemInfo] = id_;
        Json::Value sys(Json::arrayValue);
        for (double v : sysParams_) sys.append(v);
        document[kSystemParameters] = sys;
        Json::Value range(Json::arrayValue);
        for (double v : angleRange_) range.append(v);
        document[kAngleRange] = range;
        document[kAdmOffset] = double(admOffset_);
        document[kTipOffset] = TripleJson(tipOffset_[0], tipOffset_[1], tipOffset_[2]);
        document[kDefaultTipOffset] = TripleJson(defaultTip_.x, defaultTip_.y, defaultTip_.z);
        if (withStyli) {
            Json::Value defaults(Json::arrayValue);
            for (const CTipOffset& tip : defaultStyli_) defaults.append(StylusJson(tip));
            document[kDefaultStyli] = defaults;
        }
    }
    if (withStyli) {
        std::lock_guard<std::mutex> guard(stylusLock_);
        Json::Value list(Json::arrayValue);
        for (const CTipOffset& tip : styli) list.append(StylusJson(tip));
        document[kStyli] = list;
        document[kCurrentStylus] = currentStylus;
    }
    Json::StreamWriterBuilder writer;
    if (!WriteAtomically(path, Json::writeString(writer, document))) return TVNSVII::TVN_ERR_CANNOT_CONNECT;
    std::lock_guard<std::mutex> guard(dataLock_);
    *document_ = document;
    return TVNSVII::TVN_OK;
}

void CKelvanePRM::getSysParam(double* twenty) const {
    if (!twenty) return;
    std::lock_guard<std::mutex> guard(dataLock_);
    std::copy(sysParams_.begin(), sysParams_.end(), twenty);
}

void CKelvanePRM::updateGlbParam(const double* twenty) {
    if (!twenty) return;
    std::lock_guard<std::mutex> guard(dataLock_);
    for (int i = 0; i < kSystemParameterCount; ++i) sysParams_[i] = std::isfinite(twenty[i]) ? twenty[i] : 0.0;
}

void CKelvanePRM::getADMOffset(float& offset) const {
    std::lock_guard<std::mutex> guard(dataLock_);
    offset = admOffset_;
}

void CKelvanePRM::getTipOffset(float* three) const {
    if (!three) return;
    std::lock_guard<std::mutex> guard(dataLock_);
    std::copy(tipOffset_, tipOffset_ + 3, three);
}

void CKelvanePRM::getDefTipOffset(D_VECTOR3& offset) const {
    std::lock_guard<std::mutex> guard(dataLock_);
    offset = defaultTip_;
}

void CKelvanePRM::getAngleRange(double* six) const {
    if (!six) return;
    std::lock_guard<std::mutex> guard(dataLock_);
    std::copy(angleRange_.begin(), angleRange_.end(), six);
}

void CKelvanePRM::updateTipOffset(D_VECTOR3 offset) {
    // One bad component rejects the whole offset, so neither copy is half updated.
    if (!std::isfinite(offset.x) || !std::isfinite(offset.y) || !std::isfinite(offset.z)) return;
    {
        std::lock_guard<std::mutex> guard(stylusLock_);
        // The offset lives twice: in the current stylus and as the tip in use. With no valid
        // stylus only the second is changed.
        if (currentStylus >= 0 && size_t(currentStylus) < styli.size()) {
            CTipOffset& tip = styli[size_t(currentStylus)];
            tip.x = float(offset.x);
            tip.y = float(offset.y);
            tip.z = float(offset.z);
        }
    }
    std::lock_guard<std::mutex> guard(dataLock_);
    tipOffset_[0] = float(offset.x);
    tipOffset_[1] = float(offset.y);
    tipOffset_[2] = float(offset.z);
}

int CKelvanePRM::getTipOffsetOEM(CTipOffset& tip, int index) const {
    std::lock_guard<std::mutex> guard(stylusLock_);
    if (index < 0 || size_t(index) >= styli.size()) return TVNSVII::TVN_ERR_ACCESSORY_PRM_PARSE;
    // Copied under the lock, so the caller holds no reference into a list that a later read may
    // replace.
    tip = styli[size_t(index)];
    return TVNSVII::TVN_OK;
}

int CKelvanePRM::getDefaultTip(CTipOffset& tip, int slot) const {
    if (slot < 0 || slot >= kSlotCount) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
    std::lock_guard<std::mutex> guard(dataLock_);
    tip = defaultStyli_[size_t(slot)];
    return TVNSVII::TVN_OK;
}

int CKelvanePRM::setDefaultTipSelectionNum(const CTipOffset& tip, bool on, int slot) {
    if (slot < 0 || slot >= kSlotCount) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
    std::lock_guard<std::mutex> guard(dataLock_);
    defaultStyli_[size_t(slot)] = on ? tip : CTipOffset{};
    return TVNSVII::TVN_OK;
}

int CKelvanePRM::getPRMFilePath(wchar_t* path, size_t capacity) const {
    if (!path || capacity == 0) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
    std::lock_guard<std::mutex> guard(dataLock_);
    const std::wstring text = win32::FromPath(path_);
    // The capacity counts characters including the terminator: a path of 20 needs 21. Too small a
    // buffer is left untouched instead of receiving a cut path.
    if (text.size() + 1 > capacity) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
    std::copy(text.begin(), text.end(), path);
    path[text.size()] = L'\0';
    return TVNSVII::TVN_OK;
}
