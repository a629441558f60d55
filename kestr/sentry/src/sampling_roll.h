#pragma once

#include <random>

namespace kestr::crash_reporting {

// The random draws that decide which non-fatal events are sent: uniform in [0, 1).
class sampling_roll {
public:
    virtual ~sampling_roll() = default;
    // Called each time the kit starts.
    virtual void reseed() = 0;
    virtual double draw() = 0;
};

// Mersenne Twister with its standard default seed until the first reseed, which takes one 32-bit
// value from /dev/urandom. A draw uses two 32-bit outputs.
class mt19937_roll final : public sampling_roll {
public:
    void reseed() override;
    double draw() override;

private:
    std::mt19937 random_engine;
    std::uniform_real_distribution<double> roll_distribution{0.0, 1.0};
};

} // namespace kestr::crash_reporting
