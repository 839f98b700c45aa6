#pragma once
// S_SIXDTRACKER: the tracker kernel object. It carries all controller traffic over the link of
// tck3/LinkProtocol.h: OpenLink connects to the controller's address on tck3::kLinkPort; every
// operation is one request and one reply, answered within the link time-out.
//
// Results: 1 = accepted; 0 = refused by the controller, link down, or no answer in time.
// Once the link is lost (peer closed, malformed frame, no traffic for the time-out, no
// answer in time) every operation fails at once until the next OpenLink.
//
// Callers written against the original binary name some operations by virtual slot:
//
//   slot  member                      slot  member
//   3     GetAccessoryModel           25    SwitchToIdle
//   4     GetFirstFirmwareVersion     26    SwitchToPosition
//   5     GetSecondFirmwareVersion    27    SwitchToTrack
//   6     GetSerialNumber             28    SetCameraMode
//   8     GetAccessoryId              29    SwitchToTune
//   10    OpenLink                    30    SwitchToPreload
//   12    ReleaseLink                 39    MoveAbsolute
//   13    EndSession                  40    MoveRelative
//   14    SetLinkTimeout              46    SetServoVelocity
//   17    Ping                        65    SetADMDistance
//   21    PowerOn                     68    SetEnvironment
//   22    PowerOff                    69    PeriodicRequest
//   24    StartIndexSearch            70    SetEnvironmentSource
//                                     71    GetEnvironment
//   LED manager: slot 2 setStatus, slot 5 setAccLEDStatusGeneric.
//   Unnumbered: SetPreload (the preload operation), RequestLogicVersion.
//
// Samples: after StartRTDataTransmission the controller pushes one frame per sample. The
// kernel queues it (SampleQueue: bounded, the oldest dropped on overflow and counted) and sets
// the named event "Event" + serial (the serial the controller reported at OpenLink).
// RetrieveRTData copies the oldest queued frame (440 bytes) and answers 1 while frames wait.
//
// Unit tests derive a fake and override Transact (every controller operation passes through it)
// and feed frames with DeliverSample.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "TVNSVII/TVNSVIITypes.h"
#include "tck3/KernelRecords.h"
#include "tck3/LinkProtocol.h"
#include "tck3/SampleQueue.h"
#include "win32/sync.h"

namespace tck3 {
class KernelLink;
}

class S_SIXDTRACKER;

class S_LED_MANAGER : public LED_MANAGER {
public:
    explicit S_LED_MANAGER(S_SIXDTRACKER* owner) : owner_(owner) {}
    int setStatus(int32_t status) override;
    int updateStatus() override { return 1; }
    int ParamReceiptAckldg() override { return 1; }
    int setAccLEDStatusGeneric(uint8_t pair) override;

private:
    S_SIXDTRACKER* owner_;
};

class S_SIMMGRLEVEL0 : public SIMMGRLEVEL0 {
public:
    explicit S_SIMMGRLEVEL0(S_SIXDTRACKER* owner) : owner_(owner) {}
    int Init() override;
    int CreateSimTask(uint32_t* task) override;
    int SelectTrigEvent(uint32_t task, int32_t event, uint32_t rate) override;
    int SelectStoreChannel(uint32_t task, TVNSVII::TCKDATAMASK mask) override;
    int SetNumDataRecordTobeLatched(uint32_t task, uint32_t count) override;
    int StartSimTask(uint32_t task) override;
    int GetSimTaskStatus(uint32_t task, SIMTASK* status) override;
    int RetrieveStoredRecord(uint32_t task, void* buffer, uint32_t capacityBytes) override;
    int ReportStoredRecordSize(uint32_t task, uint32_t* size) override;
    int DeleteSimTask(uint32_t task) override;

private:
    S_SIXDTRACKER* owner_;
};

class S_SIXDTRACKER : public SIXDTRACKER {
public:
    static constexpr uint32_t kLogicVersionSize = 8;  // bytes written by RetriveSVIILogicVersionNumber

    S_SIXDTRACKER();
    explicit S_SIXDTRACKER(uint16_t linkPort);  // another port than kLinkPort (benchmarks)
    ~S_SIXDTRACKER() override;
    S_SIXDTRACKER(const S_SIXDTRACKER&) = delete;
    S_SIXDTRACKER& operator=(const S_SIXDTRACKER&) = delete;

    // --- link
    virtual int OpenLink(const unsigned char* address);        // 4 address bytes, network order
    virtual int SetLinkTimeout(uint32_t ms);                   // reply and liveness bound, clamped to the link protocol's bounds
    virtual int GetFirstFirmwareVersion(uint32_t& version);
    virtual int GetSecondFirmwareVersion(uint32_t& version);
    virtual int Ping();
    virtual int GetAccessoryModel(uint32_t& model);
    virtual int GetSerialNumber(int32_t& serial);
    virtual int GetAccessoryId(int32_t& id);
    // Closing never fails: each answers 1, also on a link that is already down.
    virtual int EndSession();        // says goodbye to the controller
    virtual int Close_ComPort();     // closes the connection
    virtual int ReleaseLink();       // forgets the queued frames
    bool IsLinkUp() const;
    // True once the open link went away without our closing it (peer gone, stalled past the
    // link time-out, garbage), until the next OpenLink: the one link state that the sampler,
    // the task manager and the facade read.
    bool IsLinkLost() const { return linkLost_.load(); }
    // `event` is set when the link is lost, at once when it is lost already; null forgets it.
    void SetLinkLostEvent(win32::EventHandle event);

    // --- samples and environment
    virtual int StartRTDataTransmission();
    virtual int StopRTDataTransmission();
    virtual int RetrieveRTData(void* frame);            // 440 bytes
    virtual int RetrieveRTDiagnosisData(void* record);  // 520 bytes, the latest diagnosis record
    virtual int RetriveSVIIBatteryStatus(unsigned short& status);
    virtual int RetriveSVIISignalStrength(unsigned short& strength);
    virtual int PeriodicRequest();
    virtual int GetEnvironment(float first[4], float second[4]);
    virtual int SetEnvironment(TVNSVII::F_VECTOR3 values, TVNSVII::F_VECTOR3& taken);
    virtual int SetEnvironmentSource(int32_t source);
    uint64_t DroppedSamples() const { return samples_.dropped(); }
    size_t QueuedSamples() const { return samples_.size(); }
    // Frames numbered in arrival order: the latest received and the latest retrieved. The
    // controller answers a request after the samples it sent before it, so a frame numbered
    // above LatestSample() at the answer was sent after the request took effect.
    uint64_t LatestSample() const { return samples_.lastPushed(); }
    uint64_t LatestRetrievedSample() const { return samples_.lastPopped(); }

    // --- modes
    virtual int PowerOn();
    virtual int PowerOff();
    virtual int StartIndexSearch();
    virtual int SwitchToIdle();
    virtual int SwitchToPosition();
    virtual int SwitchToTrack();
    virtual int SetCameraMode(int32_t mode);
    virtual int SwitchToTune();
    virtual int SwitchToPreload();
    virtual int OpticalSwitchMode(int32_t mode, uint32_t ms);

    // --- motion (degrees; vectors are {elevation, azimuth, sensor elevation, sensor azimuth})
    virtual int MoveAbsolute(const TVNSVII::F_VECTOR4* target);
    virtual int MoveRelative(const TVNSVII::F_VECTOR4* steps);
    virtual int SetServoVelocity(float elevation, float azimuth);  // deg/s
    virtual int SetADMDistance(float distance);
    virtual int TckTgtSearch(float radius, float timeLimit);
    virtual int AccessoryServoMoveTo(const TVNSVII::F_VECTOR4& target);
    virtual int TgIdxSearch();
    virtual int SetCameraSearchDist(float first, float second);

    // --- triggers
    virtual int StartTTLTrigger(int32_t on);
    virtual int IsTTLMode();  // 1 while the TTL trigger is on
    virtual int ProbeTrigger();
    virtual int TckRemoteTriggerReturn(bool value);

    // --- accessory
    virtual int DetectAccessory();
    virtual int GetAccessoryState(int32_t* state);
    virtual int StartScan();
    virtual int StopScan();
    virtual int KVScanReady();
    virtual int SetKVShift(int32_t shift);
    virtual int StartReferenceMap(unsigned char phase);
    virtual int GetWirelessLoopBack();
    virtual int StopWirelessLoopBack();
    virtual int ProbeLedCmd(int32_t command);
    virtual int KVTipSelectLedCmd(int32_t position);
    virtual int setQL3Laser(int32_t state);
    virtual int setQL3RGBLed(int32_t code);
    virtual int setQL3HeadLED(int32_t state);
    virtual int KV3StartDiagnosisData();
    virtual int ProbeDataCollectDoneBeepCmd();

    // --- maintenance
    virtual int SetDiagnostic(bool on);
    virtual int SetEncoderMode(int32_t mode);
    virtual int SetHD(TVNSVII::HDPARAMS params);
    virtual int SetPreload(TVNSVII::I_VECTOR2 preload);
    virtual int SetUart(int32_t value);
    virtual int SwitchOnOff(bool on);
    // `length`: in the buffer's capacity, out the bytes written.
    virtual int RetriveXbeeBuffer(char* buffer, int32_t& length);
    virtual int RequestLogicVersion();
    virtual int RetriveSVIILogicVersionNumber(unsigned char* version);  // kLogicVersionSize bytes
    virtual int TckSetOrdellLED_HIGH(bool on);
    virtual int XbeeComm(const char* data, uint32_t length);
    virtual int GetGainParams(TVNSVII::F_VECTOR3& gains);
    virtual int SetGainParams(TVNSVII::F_VECTOR3 gains);
    virtual int startDataLog(bool on, uint32_t intervalMs);
    // The controller's monitoring data on or off; the flag follows once it accepts.
    virtual int setDataForMonitoring(bool on);
    virtual bool getDataForMonitoring() const { return dataForMonitoring_.load(); }
    virtual int setDataDumpFreq(float frequency);
    virtual int RetrieveOpticalRefMapQuery(TVNSVII::I_VECTOR2& counts);
    // Hands `count` servo parameter blocks (1..tck3::kMaxServoBlocks, else 0) to servo loop
    // `kind` (1..4, 9..12).
    virtual int SetServoLoopParams(int32_t kind, const TVNSVII::PIDBLK* blocks, uint32_t count);

    // --- members
    virtual LED_MANAGER* GetLedManager() { return &ledManager_; }
    virtual SIMMGRLEVEL0* GetSimManager() { return &simManager_; }

    // --- flags, as the latest sample reported them
    bool IsPntDynamic() const { return flags_.load() & tck3::kSamplePntDynamic; }
    bool isPntNew() const { return flags_.load() & tck3::kSamplePntNew; }
    bool getDataLogFlag() const { return dataLog_.load(); }
    bool IsServoPowerOff() const { return flags_.load() & tck3::kSampleServoPowerOff; }
    bool IsSensorSecondBlock() const { return flags_.load() & tck3::kSampleSensorSecondBlock; }
    bool IsPntSecondGeneration() const { return flags_.load() & tck3::kSamplePntSecondGeneration; }

    uint32_t SerialForEvents() const { return eventSerial_.load(); }

protected:
    friend class S_LED_MANAGER;
    friend class S_SIMMGRLEVEL0;

    // Sends one operation and returns the controller's result, with the reply's outputs.
    virtual int32_t Transact(tck3::Op op, const std::vector<uint8_t>& args, std::vector<uint8_t>* outputs);

    // Takes one pushed sample: queues the frame, keeps the status values, signals the event.
    void DeliverSample(const tck3::SampleHeader& header, const uint8_t* frame, const uint8_t* diag);
    // The serial in the event name; set by OpenLink from the controller's hello.
    void SetSerialForEvents(uint32_t serial);
    // Marks the link lost and wakes its watcher (the link's own loss handler; fakes call it).
    void NoteLinkLost();
    void ClearLinkLost() { linkLost_ = false; }

private:
    int simple(tck3::Op op, const tck3::PayloadWriter& args = {});
    template <typename T> int query(tck3::Op op, T& out, const tck3::PayloadWriter& args = {});
    void onSampleFrame(const tck3::Frame& frame);

    uint16_t port_;
    std::shared_ptr<tck3::KernelLink> currentLink() const;
    std::shared_ptr<tck3::KernelLink> link_;
    mutable std::mutex linkMutex_;  // guards link_ replacement against concurrent calls
    tck3::SampleQueue samples_;
    std::mutex statusMutex_;
    unsigned short battery_ = 0, signal_ = 0;
    std::vector<uint8_t> diag_;
    std::atomic<uint8_t> flags_{0};
    std::atomic<bool> dataLog_{false};
    std::atomic<bool> dataForMonitoring_{false};
    std::atomic<uint32_t> eventSerial_{0};
    std::atomic<bool> linkLost_{false};
    std::atomic<uint64_t> linkGeneration_{0};  // the link whose loss counts
    std::mutex lostEventMutex_;
    win32::EventHandle lostEvent_;
    std::mutex eventMutex_;
    win32::EventHandle sampleEvent_;
    S_LED_MANAGER ledManager_{this};
    S_SIMMGRLEVEL0 simManager_{this};
};
