#include "FuzzHome.h"

namespace {

// Every fuzz target moves HOME and XDG_* into its own temporary folder before it runs anything.
[[maybe_unused]] const testsupport::TemporaryHome& kHome = fuzzsupport::home();

} // namespace
