// The starter system's questionnaires: the scripts under data/qa/ go into
// the questionnaire path of every language.
#pragma once

#include "tools/mksys/starter_system.h"

namespace korvix::mksys {

// Copies every DataDir/qa/*.q-a into the LangQuestPath of each language
// record that names one.  False, with Error set, when one cannot be copied.
bool WriteQuestionnaires(StarterSystem& sys);

}  // namespace korvix::mksys
