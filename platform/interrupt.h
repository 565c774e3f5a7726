// The process-wide interrupt flag. The console's Ctrl+C handling sets it;
// every blocking step (a prompt, a pause, an HTTP exchange) polls it and gives
// up within about a second. A save in progress is never cut: it completes, and
// the next step sees the flag.
#pragma once

namespace offerscan {

bool interrupt_requested() noexcept;
// Async-signal-safe: only stores to a lock-free atomic.
void request_interrupt() noexcept;
void clear_interrupt() noexcept;
// Throws InterruptedError when the flag is set.
void throw_if_interrupted();

}  // namespace offerscan
