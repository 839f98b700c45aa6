/*
 * Setters store a raw count, factor setters store a scale, and a read multiplies the two on the
 * spot, so for the laser, encoder and roll detector either may arrive first. Abstract classes
 * leave the hardware step open; the S_ classes answer some of those steps with a plain acceptance
 * or just inherit the stored values. Other records hold buffers of words, controller gains and the
 * steps of a capture task. Of the fields declared here only the LED status is atomic, so sharing
 * another record between threads needs a lock outside it. Inline getters write through their
 * pointers without a null test, so callers must pass valid ones.
 */
#pragma once
// The kernel's hardware record classes: sensor readings with their conversion factors,
// identification, timer, operating mode, LED manager, capture manager and the tracker object
// base. Classes with a virtual table have no fixed byte layout and are never copied as bytes.
// Every int member answers 1 (accepted) unless it says otherwise.
#include <atomic>
#include <cstdint>
#include <list>
#include <vector>

#include "TVNSVII/TVNSVIITypes.h"
#include "TVNSVII/TckRtData.h"

struct OBJECT_VERSIONINFO {
    uint32_t major = 0;
    uint32_t minor = 0;
};

class ABSLASER {
public:
    // This default writes nothing: the caller's structure keeps what it held, 0 and 0 if freshly
    // constructed. A record with a real version must override it.
    virtual void ObjectID(OBJECT_VERSIONINFO*) {}
    virtual ~ABSLASER() = default;
    virtual int RawReading(int32_t* raw) { *raw = rawReading_; return 1; }
    virtual int ParamReceiptAckldg() { return 1; }
    // The product is formed on each call and not stored, so a new factor also applies to a reading
    // already held: raw 2000 with factor 0.5 gives 1000.0. The count becomes a float first, which
    // is exact only up to 16777216; 16777217 is already rounded to 16777216 before the
    // multiplication. The four-value overload calls this virtual, so overriding this one changes
    // both, but an override also hides the other overload in the derived class unless a using
    // declaration brings it back.
    virtual int Reading(float* value) { *value = static_cast<float>(rawReading_) * factor_; return 1; }
    // The three extra values are not used.
    virtual int Reading(float* value, float, float, float) { return Reading(value); }
    // Replaces the count only; an error set earlier stays until SetError changes it.
    virtual int SetReading(int32_t raw) { rawReading_ = raw; return 1; }
    virtual int GetError(int32_t* error) { *error = error_; return 1; }
    virtual int SetError(int32_t error) { error_ = error; return 1; }
    virtual int Factor(float* factor) { *factor = factor_; return 1; }
    virtual int SetFactor(float factor) { factor_ = factor; return 1; }
    // The base version just accepts: reading, factor and error all keep their values.
    virtual int Reset() { return 1; }

protected:
    int32_t rawReading_ = 0;
    float factor_ = 1.0f;
    int32_t error_ = 0;
};

// The scale, line count and subdivision are independent fields. SetEncoderLines and
// SetEncoderSubdivision do not work out the scale again, so a caller that changes them must also
// call SetEngScale for readings to follow.
class ENCODER {
public:
    ENCODER() = default;
    // Scale = 360 / (lines x subdivision); a zero product keeps the scale 1.0 instead of
    // dividing by zero.
    ENCODER(int32_t lines, int32_t subdivision);
    // Takes the scale as given and leaves lines and subdivision at 0, so EncoderLines answers 0
    // for an encoder built this way. The explicit keyword keeps a bare number from silently
    // turning into an encoder.
    explicit ENCODER(float engScale) : engScale_(engScale) {}
    virtual void ObjectID(OBJECT_VERSIONINFO*) {}
    virtual ~ENCODER() = default;
    virtual int SetRawReading(int32_t raw) { rawCount_ = raw; return 1; }
    // With 18000 lines and subdivision 20 the scale is 360 / 360000 = 0.001, and a count of 90000
    // reads as about 90 degrees.
    virtual int Reading(float* value) { *value = static_cast<float>(rawCount_) * engScale_; return 1; }
    // Only the count returns to zero; scale, index and error survive, so the next SetRawReading is
    // converted as before.
    virtual int Clear() { rawCount_ = 0; return 1; }
    virtual int EngScale(float* scale) { *scale = engScale_; return 1; }
    virtual int SetEngScale(float scale) { engScale_ = scale; return 1; }
    virtual int EncoderLines(int32_t* lines) { *lines = lines_; return 1; }
    virtual int SetEncoderLines(int32_t lines) { lines_ = lines; return 1; }
    virtual int EncoderSubdivision(int32_t* sub) { *sub = subdivision_; return 1; }
    virtual int SetEncoderSubdivision(int32_t sub) { subdivision_ = sub; return 1; }
    virtual int GetError(int32_t* error) { *error = error_; return 1; }
    virtual int SetError(int32_t error) { error_ = error; return 1; }
    virtual int GetIndex(int32_t* index) { *index = index_; return 1; }
    virtual int SetIndex(int32_t index) { index_ = index; return 1; }
    virtual int ParamReceiptAckldg() { return 1; }

protected:
    int32_t rawCount_ = 0;
    int32_t lines_ = 0;
    int32_t subdivision_ = 0;
    float engScale_ = 1.0f;
    int32_t error_ = 0;
    int32_t index_ = 0;
};

class PHOTOSENSOR {
public:
    virtual void ObjectID(OBJECT_VERSIONINFO*) {}
    virtual ~PHOTOSENSOR() = default;
    // An array parameter is passed as a pointer, so the compiler does not check the length: the
    // caller must supply room for four floats. The same holds for the other array parameters in
    // these classes.
    virtual int Photoreading(float values[4]);
    virtual int SetPhotoreading(const TVNSVII::LVECTOR4* raw);
    virtual int PhotoFactor(float factors[4]);
    virtual int SetPhotoFactor(const float factors[4]);
    virtual int PhotoSetpt(float setPoint[2]);
    virtual int ChgPhotoSetpt(const float setPoint[2]);
    virtual int PhotoThreshold(int32_t* threshold) { *threshold = threshold_; return 1; }
    virtual int ChgPhotoThreshold(int32_t threshold) { threshold_ = threshold; return 1; }
    // Being pure, this makes the class abstract; a concrete sensor must say how its values are
    // refreshed.
    virtual int UpdatePhoto() = 0;

protected:
    int32_t raw_[4] = {};
    // Factors of 1 make the conversion neutral until real ones are set, whereas a default of 0
    // would turn each product into zero.
    float factor_[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float setPoint_[2] = {};
    int32_t threshold_ = 0;
};

class ROLLDETECTOR {
public:
    virtual void ObjectID(OBJECT_VERSIONINFO*) {}
    virtual ~ROLLDETECTOR() = default;
    // Only the first factor scales the angle: raw 300 with factor 0.1 gives about 30. The second
    // is stored and returned by Factor but takes no part here, and Intensity hands back the
    // unscaled count.
    virtual int Reading(float* value) { *value = static_cast<float>(rawAngle_) * factor_[0]; return 1; }
    // Stores angle and intensity together; SetIntensity changes the intensity alone and leaves the
    // last angle in place.
    virtual int SetReading(int32_t angle, int32_t intensity) { rawAngle_ = angle; intensity_ = intensity; return 1; }
    virtual int SetIntensity(int32_t intensity) { intensity_ = intensity; return 1; }
    virtual int Intensity(int32_t* intensity) { *intensity = intensity_; return 1; }
    virtual int RawAngle(int32_t* angle) { *angle = rawAngle_; return 1; }
    virtual int Factor(float factors[2]) { factors[0] = factor_[0]; factors[1] = factor_[1]; return 1; }
    virtual int SetFactor(const float factors[2]) { factor_[0] = factors[0]; factor_[1] = factors[1]; return 1; }
    virtual int ParamReceiptAckldg() { return 1; }

protected:
    uint32_t word_ = 0;
    int32_t rawAngle_ = 0;
    int32_t intensity_ = 0;
    float factor_[2] = {1.0f, 1.0f};
};

class TILTSENSOR {
public:
    virtual void ObjectID(OBJECT_VERSIONINFO*) {}
    virtual ~TILTSENSOR() = default;
    virtual int Reading(float* x, float* y);
    // The two components are copied out at once, so the caller's vector need not outlive the call.
    // Each axis has its own factor.
    virtual int SetReading(const TVNSVII::LVECTOR2* raw) { rawX_ = raw->v[0]; rawY_ = raw->v[1]; return 1; }
    virtual int Factor(float* x, float* y) { *x = factorX_; *y = factorY_; return 1; }
    virtual int SetFactor(float x, float y) { factorX_ = x; factorY_ = y; return 1; }
    virtual int ParamReceiptAckldg() { return 1; }

protected:
    int32_t rawX_ = 0, rawY_ = 0;
    float factorX_ = 1.0f, factorY_ = 1.0f;
};

class TIMER {
public:
    virtual ~TIMER() = default;
    virtual void ObjectID(OBJECT_VERSIONINFO*) {}
    virtual int GetTime(int32_t* time) { *time = time_; return 1; }
    virtual int SetTime(int32_t time) { time_ = time; return 1; }
    // A plain signed increment: the time must be below 2147483647 beforehand, because signed
    // overflow is undefined. It is not atomic, so two threads stepping one timer could lose a
    // tick.
    virtual int IncrementTime() { ++time_; return 1; }
    virtual int ParamReceiptAckldg() { return 1; }

protected:
    int32_t time_ = 0;
};

class TCKMODE {
public:
    virtual void ObjectID(OBJECT_VERSIONINFO*) {}
    virtual ~TCKMODE() = default;
    virtual int GetMode(TVNSVII::TRACKEROPMODE* mode) { *mode = mode_; return 1; }
    virtual int SetMode(TVNSVII::TRACKEROPMODE mode) { mode_ = mode; return 1; }
    virtual int ParamReceiptAckldg() { return 1; }

protected:
    // The braces value-initialise the mode, so GetMode gives a defined result even before the
    // first SetMode.
    TVNSVII::TRACKEROPMODE mode_{};
};

// Seven independent words, stored without checks. A field that was never set reads 0, which cannot
// be told apart from an identifier that really is 0.
class SENSORID {
public:
    virtual ~SENSORID() = default;
    virtual void ObjectID(OBJECT_VERSIONINFO*) {}
    virtual int GetManufacturersId(uint32_t* v) { *v = manufacturerId_; return 1; }
    virtual int GetModelNumber(uint32_t* v) { *v = modelNumber_; return 1; }
    virtual int GetMajorRevision(uint32_t* v) { *v = majorRevision_; return 1; }
    virtual int GetMinorRevision(uint32_t* v) { *v = minorRevision_; return 1; }
    virtual int GetSerialNumber(uint32_t* v) { *v = serialNumber_; return 1; }
    virtual int GetRemoteID(uint32_t* v) { *v = remoteId_; return 1; }
    virtual int GetTgSerialNumber(uint32_t* v) { *v = tgSerialNumber_; return 1; }
    virtual int SetManufacturersId(uint32_t v) { manufacturerId_ = v; return 1; }
    virtual int SetModelNumber(uint32_t v) { modelNumber_ = v; return 1; }
    virtual int SetMajorRevision(uint32_t v) { majorRevision_ = v; return 1; }
    virtual int SetMinorRevision(uint32_t v) { minorRevision_ = v; return 1; }
    virtual int SetSerialNumber(uint32_t v) { serialNumber_ = v; return 1; }
    virtual int SetRemoteID(uint32_t v) { remoteId_ = v; return 1; }
    virtual int SetTgSerialNumber(uint32_t v) { tgSerialNumber_ = v; return 1; }
    virtual int ParamReceiptAckldg() { return 1; }

protected:
    uint32_t manufacturerId_ = 0, modelNumber_ = 0, majorRevision_ = 0, minorRevision_ = 0;
    uint32_t serialNumber_ = 0, remoteId_ = 0;
    uint32_t tgSerialNumber_ = 0;  // zeroed, unlike the original, so it is never read undefined
};

class LED_MANAGER {
public:
    virtual ~LED_MANAGER() = default;
    virtual int getStatus(int32_t* status) { *status = status_.load(); return 1; }
    // Accepts the value without storing it, so getStatus is unaffected; a derived class that wants
    // the status to change must write status_ itself.
    virtual int setStatus(int32_t) { return 1; }
    virtual int updateStatus() = 0;
    virtual int ParamReceiptAckldg() = 0;
    virtual int setAccLEDStatusGeneric(uint8_t) { return 1; }

protected:
    // The atomic member makes each load and store indivisible, but a load followed by a store is
    // still two steps. It also makes the class non-copyable.
    std::atomic<int32_t> status_{2};  // set by the sampling and application threads
};

class BEEP_MANAGER {
public:
    virtual ~BEEP_MANAGER() = default;
    virtual int Beep(int32_t) = 0;
};

class ENVIRON_SENSOR {
public:
    virtual ~ENVIRON_SENSOR() = default;
    virtual int Reading(float values[4]) = 0;
};

class CONTROLAW {
public:
    virtual void ObjectID(OBJECT_VERSIONINFO*) {}
    virtual ~CONTROLAW() = default;

protected:
    uint32_t word_[2] = {};
};

class ADC {
public:
    // The starting value is only kept for derived classes; what Read reports is up to the
    // override.
    explicit ADC(float value = 0.0f) : value_(value) {}
    virtual ~ADC() = default;
    virtual int Read(float* value) = 0;

protected:
    float value_;
};

class DAC {
public:
    explicit DAC(int32_t value = 0) : value_(value) {}
    virtual ~DAC() = default;
    virtual int Write(int32_t value) = 0;

protected:
    int32_t value_;
};

class DIGITALIO {
public:
    virtual ~DIGITALIO() = default;
    virtual int Read(uint32_t* bits) = 0;
    virtual int Write(uint32_t bits) = 0;
};

// Hardware access records: a base address, bus and map kinds and a buffer of `count` words.
// The buffer is a vector, so copies are deep and Setup does not leak the old one.
class HARDWAREACCESS {
public:
    // Round brackets matter for the buffer: they create `count` zeroed words, so a count of 8
    // gives 8 words or 32 bytes. Braces would create a single word holding the number 8.
    HARDWAREACCESS(uint32_t base, TVNSVII::BUSTYPE bus, TVNSVII::MAPTYPE map, uint32_t count)
        : base_(base), bus_(bus), map_(map), count_(count), buffer_(count) {}
    virtual ~HARDWAREACCESS() = default;
    uint32_t baseAddress() const { return base_; }
    TVNSVII::BUSTYPE busType() const { return bus_; }
    TVNSVII::MAPTYPE mapType() const { return map_; }
    uint32_t count() const { return count_; }
    // Returns a reference to the member, not a copy, so it must not be used after the record is
    // destroyed, and pointers into it may dangle once the buffer is resized.
    const std::vector<uint32_t>& buffer() const { return buffer_; }

protected:
    uint32_t base_;
    TVNSVII::BUSTYPE bus_;
    TVNSVII::MAPTYPE map_;
    // Equals the buffer's size after construction; code that changes one must change the other.
    uint32_t count_;
    std::vector<uint32_t> buffer_;
};

class ADCHW : public HARDWAREACCESS {
public:
    using HARDWAREACCESS::HARDWAREACCESS;
    // Lets an existing record be set up again with new values. The sibling classes declare no such
    // call and take these values through their constructors.
    int Setup(uint32_t base, TVNSVII::BUSTYPE bus, TVNSVII::MAPTYPE map, uint32_t count);
};
// The base has no default constructor, so the inherited one is the way to create these records and
// all four arguments are required. The derived types add no data and differ only in type.
class DACHW : public HARDWAREACCESS { public: using HARDWAREACCESS::HARDWAREACCESS; };
class ENCODERHW : public HARDWAREACCESS { public: using HARDWAREACCESS::HARDWAREACCESS; };
class DIGITALIOHW : public HARDWAREACCESS { public: using HARDWAREACCESS::HARDWAREACCESS; };
class LASERHW : public HARDWAREACCESS { public: using HARDWAREACCESS::HARDWAREACCESS; };
class DORV_ADCHW : public ADCHW { public: using ADCHW::ADCHW; };
class DORV_DACHW : public DACHW { public: using DACHW::DACHW; };
class DORV_ENCODERHW : public ENCODERHW { public: using ENCODERHW::ENCODERHW; };
class DORV_DIGITALIOHW : public DIGITALIOHW { public: using DIGITALIOHW::DIGITALIOHW; };
class DORV_LASERHW : public LASERHW { public: using LASERHW::LASERHW; };

// Status of a controller-side capture task.
struct SIMTASK {
    uint32_t state = 0;  // 1 = still running
    uint32_t word = 0;
    uint8_t bytes[40] = {};
};
// 4 + 4 + 40 bytes leave no padding. The link protocol carries this record as a 48-byte block, so
// a changed field would break the exchange; unlike the classes around it, it has no virtual table
// and can be copied as bytes.
static_assert(sizeof(SIMTASK) == 48);

// Controller-side capture manager: tasks that latch records on the controller.
class SIMMGRLEVEL0 {
public:
    virtual ~SIMMGRLEVEL0() = default;
    virtual int Init() = 0;
    // The number written to `task` identifies the task in the calls below: choose trigger,
    // channels and record count, start it, poll while its state is 1, then fetch the records and
    // delete it.
    virtual int CreateSimTask(uint32_t* task) = 0;
    virtual int SelectTrigEvent(uint32_t task, int32_t event, uint32_t rate) = 0;
    virtual int SelectStoreChannel(uint32_t task, TVNSVII::TCKDATAMASK mask) = 0;
    virtual int SetNumDataRecordTobeLatched(uint32_t task, uint32_t count) = 0;
    virtual int StartSimTask(uint32_t task) = 0;
    virtual int GetSimTaskStatus(uint32_t task, SIMTASK* status) = 0;
    // Copies the stored records, at most `capacityBytes`, into `buffer`.
    virtual int RetrieveStoredRecord(uint32_t task, void* buffer, uint32_t capacityBytes) = 0;
    // Asking for the size first lets the caller provide a large enough buffer, since retrieval
    // stops at the capacity given.
    virtual int ReportStoredRecordSize(uint32_t task, uint32_t* size) = 0;
    virtual int DeleteSimTask(uint32_t task) = 0;

protected:
    uint32_t words_[4] = {};
};

// The kernel's tracker object base.
class SIXDTRACKER {
public:
    struct Entry {
        uint32_t word = 0;
        // Unlike its zeroed neighbours this starts at 3.0, so clearing an entry to all zeros is
        // not the same as assigning a fresh Entry.
        float value = 3.0f;
        uint32_t extra[2] = {};
    };

    SIXDTRACKER() = default;
    SIXDTRACKER(float c0, float c1, float c2, float c3, float fifth);
    // Virtual, so deleting a derived tracker through a base pointer also runs the derived
    // destructor.
    virtual ~SIXDTRACKER() { list_.clear(); }

protected:
    TCKRTDATA frames_[2];
    Entry entries_[2];
    // Each block owns its bytes, and adding or removing other blocks does not move it, so
    // references to a block last until that block is erased.
    std::list<std::vector<uint8_t>> list_;
    uint32_t counters_[4] = {};
    float calibration_[4] = {};
    float fifth_ = 0.0f;
};

// The kernel's implementations of the abstract records.
class S_ABSLASER : public ABSLASER {};
class S_ENCODER : public ENCODER { public: using ENCODER::ENCODER; };
// Supplies the one pure function, which makes the sensor usable; it accepts without touching the
// stored readings.
class S_PHOTOSENSOR : public PHOTOSENSOR { public: int UpdatePhoto() override { return 1; } };
class S_ROLLDETECTOR : public ROLLDETECTOR {};
class S_TILTSENSOR : public TILTSENSOR {};
class S_TIMER : public TIMER {};
class S_TCKMODE : public TCKMODE {};
class S_SENSORID : public SENSORID {};
class S_BEEP_MANAGER : public BEEP_MANAGER { public: int Beep(int32_t) override { return 1; } };
class S_ENVIRON_SENSOR : public ENVIRON_SENSOR {
public:
    int Reading(float values[4]) override;
};

// Holds the parameters of a controller and computes no control output itself.
class S_PID : public CONTROLAW {
public:
    S_PID(int32_t module, uint8_t flag, float kp, float ki, float kd, float kf)
        : module_(module), flag_(flag), gains_{kp, ki, kd, kf} {}
    // Points into the object in the order kp, ki, kd, kf, so index 2 is kd. The pointer is valid
    // only while the object lives.
    const float* gains() const { return gains_; }

protected:
    int32_t module_;
    uint8_t flag_;
    float gains_[4];
};

class S_MODPID : public S_PID { public: using S_PID::S_PID; };

// PID with a limit stage: the fifth and sixth values are the limit gain and range.
class S_LIMPID : public S_PID {
public:
    // The first four gains go to the base and the two limit values stay here, so gains() never
    // includes them.
    S_LIMPID(int32_t module, uint8_t flag, float kp, float ki, float kd, float kf, float limitKp, float limitRange)
        : S_PID(module, flag, kp, ki, kd, kf), limitKp_(limitKp), limitRange_(limitRange) {}
    float GetlimitKp() const { return limitKp_; }
    // Separate from the proportional gain: built with kp 2 and limit gain 5, a call with 6 makes
    // GetlimitKp return 6 while gains()[0] stays 2.
    void SetlimitKp(float v) { limitKp_ = v; }
    float limitRange() const { return limitRange_; }

private:
    float limitKp_;
    // Has a getter but no setter, so the range is fixed at construction unless the whole object is
    // assigned.
    float limitRange_;
};
