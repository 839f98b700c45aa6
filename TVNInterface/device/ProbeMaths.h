#pragma once
// The probe-maths object as far as the connection lifecycle needs it: Initialization creates
// one per connection, Destroy deletes it, IsKelvane3 asks it. The probe maths themselves come
// with the probe set-up, which replaces this class.
class CTvnKV {
public:
    CTvnKV() = default;
    virtual ~CTvnKV() = default;
    CTvnKV(const CTvnKV&) = delete;
    CTvnKV& operator=(const CTvnKV&) = delete;

    // No probe is set up yet, so no third-generation probe either.
    bool IsKV3() const { return false; }
};
