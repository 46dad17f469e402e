/*
 * Keeps the latest end signal in one atomic number, which the handler overwrites and TakeEndSignal
 * swaps for 0, so two signals before a take yield only the second.
 */
#include "platform/end_signals.h"

#include <atomic>
#include <csignal>

namespace korvix {

namespace {

std::atomic<int> gPending{0};
constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

void OnEndSignal(int sig) { gPending.store(sig); }

}  // namespace

void InstallEndSignalHandlers() {
  struct sigaction sa = {};
  sa.sa_handler = OnEndSignal;
  sigemptyset(&sa.sa_mask);
  // A blocked read resumes after the handler instead of failing with EINTR.
  sa.sa_flags = SA_RESTART;
  for (int sig : kSignals) sigaction(sig, &sa, nullptr);
}

void RemoveEndSignalHandlers() {
  struct sigaction sa = {};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  for (int sig : kSignals) sigaction(sig, &sa, nullptr);
  gPending.store(0);
}

int TakeEndSignal() { return gPending.exchange(0); }

void NoteEndSignal(int sig) { gPending.store(sig); }

}  // namespace korvix
