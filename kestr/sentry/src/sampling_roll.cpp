#include "kestr/sentry/src/sampling_roll.h"

#include <exception>

namespace kestr::crash_reporting {

void mt19937_roll::reseed() {
    try {
        std::random_device device("/dev/urandom");
        random_engine.seed(device());
    } catch (const std::exception&) {
        // Without the random source the engine keeps its sequence: sampling still works.
    }
}

double mt19937_roll::draw() {
    return roll_distribution(random_engine);
}

} // namespace kestr::crash_reporting
