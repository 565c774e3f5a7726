// Named points of a run (before the first save, between a save and the
// record that follows it, inside a save) where a test build's program stops
// the process, to show what a kill at that moment leaves. The tool itself
// sets no handler, so a point costs one load and does nothing.
#pragma once

namespace offerscan {

using TestPointHandler = void (*)(const char* name);

void set_test_point_handler(TestPointHandler handler) noexcept;
void test_point(const char* name) noexcept;

}  // namespace offerscan
