// A node cut down to one transfer, for the whole-path transfer test: it
// takes the socket a front end hands it on fd 0 as the node does with -XT
// -H0, and runs the built-in protocol through the front end:
//   transfer_node DIR send LETTER FILE...   the files are tagged and sent
//   transfer_node DIR receive LETTER        received into DIR/up
// DIR is the node's directory (the tag list, the log and DIR/sys as the
// system directory).  What was booked goes to DIR/result: "files kb" and,
// for an upload, one line per received file ("name size").
#include <cstdio>
#include <string>

#include "comms/comobject.h"
#include "comms/open_com_port.h"
#include "comms/port_object.h"
#include "files/protocols/protocol_front_end.h"
#include "files/tag_list.h"
#include "foundation/config.h"
#include "foundation/datafile_records.h"
#include "foundation/exitinfo.h"
#include "foundation/session_state.h"
#include "foundation/strings.h"
#include "foundation/syslog.h"
#include "platform/fs.h"

int main(int argc, char** argv) {
  using namespace korvix;
  if (argc < 4) {
    std::fprintf(stderr, "usage: transfer_node DIR send|receive LETTER [FILE...]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const bool send = std::string(argv[2]) == "send";
  if (FsChangeDir(dir) != 0) return 2;
  static ConfigRecord config;
  config.SysPath = (dir + "/sys/").c_str();
  RaConfig = &config;
  SetSysLogFileName((dir + "/korvix.log").c_str());
  StartTagList();

  TelnetMode = true;
  ComHandle = 0;
  OpenComPort(false, 0);
  if (!PortObj) return 3;

  for (int i = 4; send && i < argc; ++i) {
    std::string path = argv[i];
    size_t cut = path.rfind('/');
    TagRecord e;
    e.FileName = UpCaseStr(ShortString(path.substr(cut + 1)));
    FsFileInfo info;
    if (FsStat(path, info) != 0) return 4;
    e.FileSize = static_cast<int32_t>(info.size);
    int32_t n = TaggingObj().Count();
    TaggingObj().Put(n, e);
    TagFilePaths().Put(n + 1, ShortString(path.substr(0, cut + 1)));
  }
  ProtocolRecord protocol;
  protocol.ProtocolName = "Test";
  protocol.ProtocolKey = static_cast<uint8_t>(argv[3][0]);
  Transfermodetype = send ? 0 : 1;
  int32_t files = 0, kb = 0;
  RunInternalProtocol(false, send, false, protocol, ShortString(dir + "/up"), files, kb);

  std::string result = std::to_string(files) + " " + std::to_string(kb) + "\n";
  for (int i = 0; i < UploadsCount; ++i)
    result += UploadsRec[i].FileName.str() + " " + std::to_string(UploadsRec[i].Size) + "\n";
  if (FILE* f = std::fopen((dir + "/result").c_str(), "w")) {
    std::fputs(result.c_str(), f);
    std::fclose(f);
  }
  CloseComPort(true);
  return 0;
}
