// The node program: one process serves one call on one node.
#include <string>
#include <vector>

#include "files/file_parts.h"
#include "foundation/errors.h"
#include "messaging/message_parts.h"
#include "session/startup.h"

int main(int argc, char** argv) {
  korvix::InstallRuntimeErrorHandlers();
  korvix::InstallMessageParts();
  korvix::InstallFileParts();
  std::vector<std::string> params(argv + (argc > 0 ? 1 : 0), argv + argc);
  return korvix::ProgramMain(params);
}
