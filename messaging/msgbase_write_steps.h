// The steps of storing a new message, in their order, and a seam that is
// told after each one.  The bases call MsgWriteStep; nothing listens in the
// node.  The message-base tests listen to stop a writer between two steps
// and check what another node then finds.
#pragma once

namespace korvix {

enum class MsgWriteStepId {
  JamText,       // the text is in .jdt
  JamHeader,     // the header is in .jhr
  JamIndex,      // the index record is in .jdx (the counters follow)
  HudsonText,    // the blocks are in msgtxt.bbs
  HudsonHeader,  // the header is in msghdr.bbs
  HudsonToIdx,   // the addressee is in msgtoidx.bbs
  HudsonIdx,     // the index record is in msgidx.bbs (msginfo.bbs follows)
};

// Called after each step while set; null in the node.
extern void (*MsgWriteStepHook)(MsgWriteStepId step);

inline void MsgWriteStep(MsgWriteStepId step) {
  if (MsgWriteStepHook) MsgWriteStepHook(step);
}

}  // namespace korvix
