#pragma once
#include <cstdint>
// What the task manager needs of the device facade that owns it. The facade implements it and
// hands it to CTaskManager::Initialize; all members are called on the task thread.

namespace TVNSVII {

class TaskDeviceHooks {
public:
    // The connect sequence completed. Answers 0, or the code of a failure found on the way
    // (the status-file fetch): the task manager then ends the sequence as failed and calls
    // ConnFail with that code, so the facade tears the connection down on its monitor thread,
    // never on the task thread, and the application gets the failure record only.
    virtual int ConnDone() = 0;
    // The connect sequence failed with `code`: the facade's connection monitor takes it from here.
    virtual void ConnFail(int code) = 0;
    // The accessory id the facade knows (its getAccID).
    virtual int getAccID(int& id) = 0;
    // The accessory search found `model` (TVNDEVICE_MODEL): the facade sets itself up for it.
    // Answers 0, or the code that fails the search. Until the facade's accessory set-up exists
    // the model is taken as it is.
    virtual int setModel(int32_t model) {
        (void)model;
        return 0;
    }

protected:
    ~TaskDeviceHooks() = default;
};

}  // namespace TVNSVII
