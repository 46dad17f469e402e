"""The record layouts of the data files, typed in from the file
descriptions (not taken from the C++ headers): the one definition that the
record tests and the whole-program tests read records with."""

# Field kinds: u8, bool, u16, s16, s32, u32, sN (string[N]), bN (N raw bytes),
# pw (length byte and text of no stated capacity).  A fourth element repeats
# the field that many times, back to back ("name[i]").
ADDRESS = [(0, "Zone", "u16"), (2, "Net", "u16"), (4, "Node", "u16"), (6, "Point", "u16")]

CONFIG = [
    (565, "MinLogonSpeed", "u16"), (567, "MinGraphicsSpeed", "u16"),
    (569, "MinTransferSpeed", "u16"), (571, "Slow300Start", "s5"), (577, "Slow300End", "s5"),
    (583, "DownloadStart", "s5"), (589, "DownloadEnd", "s5"), (595, "PageStart", "s5", 7),
    (637, "PageEnd", "s5", 7), (749, "ForcePwdChange", "u16"), (751, "MenuPath", "s60"),
    (812, "TextPath", "s60"), (873, "AttachPath", "s60"), (934, "NodelistPath", "s60"),
    (995, "MsgBasePath", "s60"), (1056, "SysPath", "s60"), (1117, "ExternalEditor", "s60"),
    (1178, "Address", ADDRESS, 10), (1258, "SystemName", "s30"), (1289, "NewSecurity", "u16"),
    (1291, "NewCredit", "u16"), (1293, "NewFlags", "b4"), (1297, "OriginLine", "s60"),
    (1358, "QuoteString", "s15"), (1374, "SysopName", "s35"), (1410, "LogFileName", "s60"),
    (1471, "LocalSysopLogon", "bool"), (1472, "AllowRemoteSysop", "bool"),
    (1474, "CheckPwdTrash", "bool"), (1477, "UploadTimeCredit", "s16"),
    (1479, "InactivityTimeout", "u16"), (1481, "LogonTimeLimit", "u16"),
    (1483, "PasswordTries", "u16"), (1485, "MaxPages", "u16"), (1487, "PageSeconds", "u16"),
    (1489, "CheckMultiLogon", "bool"), (1490, "HideSysop", "bool"),
    (1491, "AllowOneWordNames", "bool"), (1492, "MailCheckAtLogon", "u8"),
    (1493, "NewAskHomePhone", "bool"), (1494, "NewAskDataPhone", "bool"),
    (1496, "CtrlXCodes", "bool"), (1497, "FixUploadDates", "bool"),
    (1498, "FreezeChatTime", "bool"), (1499, "NewAnsi", "u8"), (1500, "NewClearScreen", "u8"),
    (1501, "NewPagePausing", "u8"), (1502, "AllowMsgUpload", "bool"),
    (1503, "NetmailKillSent", "u8"), (1504, "NetmailCrashSec", "u16"),
    (1510, "NetmailCrashAuto", "u16"), (1522, "NormalFg", "u8"), (1523, "NormalBg", "u8"),
    (1526, "ConfigColor1526", "u8"), (1527, "ConfigColor1527", "u8"), (1528, "StatusFg", "u8"),
    (1529, "StatusBg", "u8"), (1530, "MailerExitLocal", "u8"), (1531, "MailerExit", "b7"),
    (1538, "MultiLine", "bool"), (1539, "MinPasswordLength", "u8"),
    (1540, "ConfigWord1540", "u16"), (1542, "NewHotkeys", "u8"), (1543, "BoxFg", "u8"),
    (1544, "BoxBg", "u8"), (1545, "MsgTextFg", "u8"), (1546, "MsgTextBg", "u8"),
    (1547, "LogStyle", "bool"), (1549, "NoticeMsgArea", "u8"), (2162, "AskPageReason", "bool"),
    (2163, "PageMsgArea", "u8"), (2164, "ConfigByte2164", "bool"),
    (2176, "ConfigByte2176", "bool"), (2177, "NamePrompt", "s40"),
    (2218, "NewFilesAtLogon", "u8"), (2219, "QuoteHeader", "s61"),
    (2281, "ProtocolAvail", "b6"), (2330, "LeftBracket", "u8"), (2331, "RightBracket", "u8"),
    (2332, "NewAskHandle", "bool"), (2333, "NewAskBirthDate", "bool"),
    (2334, "GroupMailSecurity", "u16"), (2336, "OfferDeleteRead", "bool"),
    (2428, "ConfigByte2428", "u8"), (2431, "ConfigByte2431", "u8"),
    (2436, "ConfigWord2436", "u16"), (2438, "UploadCheckCmd", "s60"), (2500, "NewGroup", "u8"),
    (2501, "NewAvatar", "u8"), (2502, "BadPwdMsgArea", "u8"), (2503, "SystemLocation", "s25"),
    (2544, "PressEnterSeconds", "u8"), (2586, "PromptFg", "u8"), (2587, "PromptBg", "u8"),
    (2588, "LanguagePromptText", "s40"), (2691, "NewFullScreenViewer", "u8"),
    (2692, "IemsiMode", "u8"), (2693, "IemsiSkipsQuestions", "bool"),
    (2694, "InputFillChar", "s1"), (2819, "MailerExit3", "b3"), (2822, "ExternalChat", "s60"),
    (2883, "NewFullScreenEditor", "u8"), (2884, "DefaultLanguage", "u8"),
    (2885, "LanguageQuestion", "s41"), (2927, "DetectTerminal", "bool"),
    (2929, "DefaultDateFormat", "u8"), (2946, "ConfigByte2946", "bool"),
    (2947, "NewSubscriptionDays", "u8"), (2953, "InputFieldFg", "u8"),
    (2954, "InputFieldBg", "u8"), (3027, "SemaphorePath", "s60"), (3088, "ChatCapture", "bool"),
    (3089, "FileBasePath", "s60"), (3150, "ConfigByte3150", "bool"),
    (3151, "ConfigByte3151", "bool"), (3152, "CdromTempPath", "s60"),
    (3213, "ConfigByte3213", "b2"), (3256, "MailerExit16800", "u8"),
    (3257, "UploaderCredit", "u8"), (3258, "DefaultFileDesc", "s200"),
    (3459, "FileListFormat", "s200"), (3660, "NewUploads", "u8"), (3661, "NewUploadKb", "u16"),
    (5228, "ArchiveViewer", "s60"), (5330, "ConnectOtherExitLevel", "u8"),
    (5333, "BirthDateCheck", "u8"), (5334, "NewNoEchomailScan", "u8"),
    (5335, "ConfigWord5335", "u16"), (5337, "ReceiptSecurity", "u16"),
    (5339, "NetmailReceipts", "bool"), (5340, "NewCombined", "u16", 200),
    (5740, "NewAskSex", "bool"), (5741, "NewAskAddress", "bool"), (5742, "ConfigByte5742", "u8"),
    (5743, "CheckPhoneNumbers", "bool"), (5744, "MailerExit2", "b6"),
    (5750, "AskTaggedAtLogoff", "bool"), (5751, "HideStatusBar", "bool"),
    (5753, "BlankLoginThreshold", "u8"), (5754, "ConfigPath5754", "s60"),
    (5815, "MailerExit4", "b2"), (5817, "ConfigByte5817", "bool"),
    (5818, "MailerExit115200", "u8"),
]

KOCONFIG = [(253, "CapitalizeNames", "bool"), (254, "MonitorPassword", "pw")]

MODEM = [
    (0, "ComPort", "u8"), (1, "InitTries", "u8"), (4, "CharDelay", "u16"),
    (6, "LockedSpeed", "s32"), (11, "SpeedLocked", "bool"), (12, "AutoAnswer", "bool"),
    (13, "OffHookOnExit", "bool"), (14, "InitString1", "s70"), (85, "InitString2", "s70"),
    (156, "OffHookString", "s70"), (227, "OkResponse", "s40"),
] + [(309 + 41 * i, "Connect%d" % sp, "s40") for i, sp in enumerate(
    [300, 1200, 2400, 4800, 7200, 9600, 12000, 14400, 16800, 19200, 38400])] + [
    (760, "ConnectOther", "s40"), (801, "RingResponse", "s20"), (822, "AnswerString", "s20"),
    (843, "ErrorFreeTag", "s15"),
] + [(859 + 41 * i, "Connect%d" % sp, "s40") for i, sp in enumerate(
    [21600, 24400, 26400, 28800, 57600, 64000, 31200, 33600, 115200])]

TELNET = [(272, "NodeDirTemplate", "s60")]

USERS = [
    (0, "Name", "s35"), (36, "Location", "s25"), (62, "Organization", "s50"),
    (113, "Address", "s50", 3), (266, "Handle", "s35"), (302, "Comment", "s80"),
    (383, "PasswordCrc", "s32"), (387, "DataPhone", "s15"), (403, "HomePhone", "s15"),
    (419, "LastTime", "s5"), (425, "LastDate", "s8"), (434, "Attribute", "u8"),
    (435, "Attribute2", "u8"), (436, "Flags", "b4"), (440, "Credit", "s32"),
    (444, "Pending", "s32"), (448, "MsgsPosted", "u16"), (450, "Security", "u16"),
    (452, "HighMsgRead", "s32"), (456, "NoCalls", "s32"), (460, "Uploads", "s32"),
    (464, "Downloads", "s32"), (468, "UploadsK", "s32"), (472, "DownloadsK", "s32"),
    (476, "TodayK", "s32"), (480, "Elapsed", "s16"), (482, "ScreenLength", "u16"),
    (484, "LastPwdChange", "u8"), (485, "Group", "u16"), (487, "CombinedInfo", "u16", 200),
    (887, "FirstDate", "s8"), (896, "BirthDate", "s8"), (905, "SubDate", "s8"),
    (914, "ScreenWidth", "u8"), (915, "UserLanguage", "u8"), (916, "DateFormat", "u8"),
    (917, "ForwardTo", "s35"), (953, "MsgArea", "u16"), (955, "FileArea", "u16"),
    (957, "DefaultProtocol", "u8"), (958, "FileGroup", "u16"), (960, "LastDobCheck", "u8"),
    (961, "Sex", "u8"), (966, "MsgGroup", "u16"), (968, "Attribute3", "u8"),
    (969, "PasswordText", "s15"),
]

USERSIDX = [(0, "NameCrc", "s32"), (4, "HandleCrc", "s32")]
LASTREAD = [(0, "LastRead", "u16", 200)]

MESSAGES = [
    (0, "AreaNum", "u16"), (4, "AreaName", "s40"), (45, "MsgKind", "u8"), (46, "MsgKinds", "u8"),
    (47, "AreaAttr", "u8"), (52, "ReadSecurity", "u16"), (54, "ReadFlags", "b4"),
    (58, "ReadNotFlags", "b4"), (62, "WriteSecurity", "u16"), (64, "WriteFlags", "b4"),
    (68, "WriteNotFlags", "b4"), (72, "SysopSecurity", "u16"), (74, "SysopFlags", "b4"),
    (78, "SysopNotFlags", "b4"), (82, "AreaOrigin", "s60"), (143, "AkaNumber", "u8"),
    (144, "MinAge", "u8"), (145, "JamBase", "s60"), (206, "Groups", "u16", 4),
    (214, "AllGroups", "u8"), (215, "NetmailArea", "u16"),
]

FILES = [
    (0, "AreaNum", "u16"), (4, "AreaName", "s40"), (45, "FileAreaAttr", "u8"),
    (46, "FilePath", "s40"), (91, "FileAreaPassword", "s15"), (109, "FileMinAge", "u8"),
    (111, "FileGroup1", "u16"), (113, "FileAllGroups", "u8"), (114, "FileAreaWord114", "u16"),
    (116, "FileAreaWord116", "u16"), (118, "UploadSecurity", "u16"), (120, "UploadFlags", "b4"),
    (124, "UploadNotFlags", "b4"), (128, "DownloadSecurity", "u16"),
    (130, "DownloadFlags", "b4"), (134, "DownloadNotFlags", "b4"), (138, "ListSecurity", "u16"),
    (140, "ListFlags", "b4"), (144, "ListNotFlags", "b4"), (148, "FileGroups", "u16", 3),
]

FILESKOR = [(255, "FtpUrl", "s250"), (506, "FtpUser", "s35"), (542, "FtpPassword", "s15")]

GROUPS = [
    (0, "GroupNum", "u16"), (2, "GroupName", "s40"), (43, "GroupSecurity", "u16"),
    (45, "GroupFlags", "b4"), (49, "GroupNotFlags", "b4"),
]

EVENTS = [
    (0, "EventStatus", "u8"), (1, "StartTime", "s5"), (7, "ErrorLevel", "u8"),
    (8, "Days", "u8"), (10, "LastTimeRun", "s8"),
]

SYSINFO = [(0, "TotalCalls", "s32"), (4, "LastCaller", "s35"), (40, "LastHandle", "s35")]
TIMELOG = [(0, "StartDate", "s8"), (9, "BusyPerHour", "u16", 24)]

LASTCALL = [
    (0, "Line", "u8"), (1, "Name", "s35"), (37, "Handle", "s35"), (73, "City", "s25"),
    (99, "Baud", "u16"), (101, "Times", "s32"), (105, "CallLogOn", "s5"),
    (111, "CallLogOff", "s5"), (117, "LastcallAttr", "u8"),
]

PROTOCOL = [(0, "ProtocolName", "s15"), (16, "ProtocolKey", "u8"), (17, "ControlHeader", "bool"),
            (18, "BatchProtocol", "bool"), (19, "Availability", "u8"), (20, "LogFileName", "s80"),
            (101, "ControlFileName", "s80"), (182, "DownloadCommand", "s80"), (263, "DownloadControlLine", "s80"),
            (344, "UploadCommand", "s80"), (425, "UploadControlLine", "s80"), (506, "UploadKeyword", "s20"),
            (527, "DownloadKeyword", "s20"), (549, "NameWordOffset", "u8")]

LANGUAGE = [
    (0, "LanguageName", "s20"), (21, "LangAvailable", "bool"), (22, "LanguageFile", "s60"),
    (83, "LangMenuPath", "s60"), (144, "LangTextPath", "s60"), (205, "LangQuestPath", "s60"),
    (266, "LangSecurity", "u16"), (268, "LangFlagsOn", "b4"), (272, "LangFlagsOff", "b4"),
]

LIMITS = [
    (0, "Security", "u16"), (2, "DailyMinutes", "u16"), (4, "Kb300", "u16"),
    (6, "Kb1200", "u16"), (8, "Kb2400", "u16"), (10, "Kb4800", "u16"), (12, "Kb7200", "u16"),
    (14, "Kb9600", "u16"), (16, "Kb12000", "u16"), (18, "Kb14400", "u16"),
    (20, "Kb16800", "u16"), (22, "Kb19200", "u16"), (24, "Kb38400", "u16"),
    (26, "KbLocal", "u16"), (28, "FileRatio", "u16"), (30, "KbRatio", "u16"),
    (38, "Kb21600", "u16"), (40, "KbUnused40", "u16"), (42, "Kb26400", "u16"),
    (44, "Kb28800", "u16"), (46, "Kb57600", "u16"), (48, "Kb64000", "u16"),
    (63, "Kb31200", "u16"), (65, "Kb33600", "u16"), (67, "Kb115200", "u16"),
]

EXITINFO = [
    (0, "Speed", "u16"), (2, "SysInfo", SYSINFO), (170, "TimeLog", TIMELOG),
    (241, "UserInfo", USERS), (1257, "NextEvent", EVENTS), (1276, "NetmailPosted", "bool"),
    (1277, "EchomailPosted", "bool"), (1278, "LogonTime", "s5"), (1284, "LogonDate", "s8"),
    (1293, "MinutesLeft", "u16"), (1299, "UserRecNo", "s16"), (1303, "PageCount", "u16"),
    (1307, "ExitTime", "s5"), (1317, "WantsChat", "bool"), (1320, "MenuStack", "s8", 50),
    (1770, "MenuDepth", "u8"), (1971, "ErrorFree", "bool"), (1972, "SysopNext", "bool"),
    (1973, "IemsiSession", "bool"), (1974, "IemsiTerminal", "s40"),
    (2015, "IemsiProtocols", "s40"), (2056, "IemsiCapabilities", "s40"),
    (2097, "IemsiRequests", "s40"), (2138, "IemsiProgramName", "s40"),
    (2182, "PageReason", "s80"), (2263, "StatusPage", "u8"),
]

# A file area's catalogue: fdb<area>.hdr and fdb<area>.idx.
FDBHDR = [
    (0, "FileName", "s12"), (13, "FileSize", "s32"), (17, "FileCheck", "s32"),
    (21, "UploaderName", "s35"), (57, "UploadDate", "u32"), (61, "FileDate", "u32"),
    (65, "LastDownloadDate", "u32"), (69, "DownloadCount", "u16"), (71, "FileAttributes", "u8"),
    (72, "FilePassword", "s15"), (88, "Keywords", "s15", 5), (168, "DownloadCost", "u16"),
    (170, "DescriptionOffset", "s32"), (174, "LongNameOffset", "s32"),
]
FDBIDX = [
    (0, "FileName", "s12"), (13, "UploadDate", "u32"), (17, "KeywordCrcs", "s32", 5),
    (37, "DescriptionOffset", "s32"),
]
# The message bases (the published JAM and Hudson formats).
JAMBASE = [
    (0, "Signature", "b4"), (4, "DateCreated", "u32"), (8, "ModCounter", "u32"),
    (12, "ActiveMsgs", "u32"), (16, "PasswordCRC", "u32"), (20, "BaseMsgNum", "u32"),
]
JAMHDR = [
    (0, "Signature", "b4"), (4, "Revision", "u16"), (6, "ReservedWord", "u16"),
    (8, "SubfieldLen", "u32"), (12, "TimesRead", "u32"), (16, "MsgIdCRC", "u32"),
    (20, "ReplyCRC", "u32"), (24, "ReplyTo", "u32"), (28, "Reply1st", "u32"),
    (32, "ReplyNext", "u32"), (36, "DateWritten", "u32"), (40, "DateReceived", "u32"),
    (44, "DateProcessed", "u32"), (48, "MsgNum", "u32"), (52, "Attribute", "u32"),
    (56, "Attribute2", "u32"), (60, "Offset", "u32"), (64, "TxtLen", "u32"),
    (68, "PasswordCRC", "u32"), (72, "Cost", "u32"),
]
JAMIDX = [(0, "UserCRC", "u32"), (4, "HdrOffset", "u32")]
JAMLR = [(0, "UserCRC", "u32"), (4, "UserID", "u32"), (8, "LastReadMsg", "u32"), (12, "HighReadMsg", "u32")]
HUDSONHDR = [
    (0, "MsgNum", "u16"), (2, "PrevReply", "u16"), (4, "NextReply", "u16"), (6, "TimesRead", "u16"),
    (8, "StartBlock", "u16"), (10, "NumBlocks", "u16"), (12, "DestNet", "u16"), (14, "DestNode", "u16"),
    (16, "OrigNet", "u16"), (18, "OrigNode", "u16"), (20, "DestZone", "u8"), (21, "OrigZone", "u8"),
    (22, "Cost", "u16"), (24, "MsgAttr", "u8"), (25, "NetAttr", "u8"), (26, "Board", "u8"),
    (27, "PostTime", "s5"), (33, "PostDate", "s8"), (42, "WhoTo", "s35"), (78, "WhoFrom", "s35"),
    (114, "Subject", "s72"),
]
HUDSONIDX = [(0, "MsgNum", "u16"), (2, "Board", "u8")]
HUDSONTOIDX = [(0, "Name", "s35")]
HUDSONINFO = [(0, "LowMsg", "u16"), (2, "HighMsg", "u16"), (4, "TotalMsgs", "u16"), (6, "ActiveMsgs", "u16", 200)]

# taglist.ra in the node's directory: the files a caller tagged.
TAG = [
    (0, "FileName", "s12"), (13, "FilePassword", "s15"), (29, "FileAttributes", "u8"),
    (30, "TagArea", "u16"), (32, "TagRecNo", "u16"), (34, "FileSize", "s32"), (38, "FileDate", "u32"),
    (42, "DownloadCost", "s32"), (46, "FromCdrom", "bool"), (47, "Sent", "bool"), (48, "Cps", "u16"),
]

# The nodelist index: NODEIDX.RA and NODEINC.RA in the nodelist path.
NODEIDX = [(0, "NodeType", "u8"), (1, "Number", "u16"), (3, "Cost", "u16"), (5, "FileNo", "u8"),
           (6, "LineOffset", "s32")]
# "str16": a string[16] ("s16" is a signed word).
NODEINC = [(0, "FileName", "str16")]

# type name for korvix-recdump, record size, layout
TYPES = [
    ("config", 6331, CONFIG), ("koconfig", 8445, KOCONFIG), ("modem", 1287, MODEM),
    ("telnet", 608, TELNET), ("users", 1016, USERS), ("usersidx", 8, USERSIDX),
    ("lastread", 400, LASTREAD), ("messages", 224, MESSAGES), ("files", 168, FILES),
    ("fileskor", 1139, FILESKOR), ("groups", 153, GROUPS), ("akas", 8, ADDRESS),
    ("events", 19, EVENTS), ("sysinfo", 168, SYSINFO), ("timelog", 71, TIMELOG),
    ("lastcall", 118, LASTCALL), ("protocol", 550, PROTOCOL), ("language", 466, LANGUAGE),
    ("limits", 80, LIMITS), ("exitinfo", 2363, EXITINFO), ("fdbhdr", 194, FDBHDR),
    ("fdbidx", 41, FDBIDX), ("tag", 50, TAG), ("jambase", 1024, JAMBASE), ("jamhdr", 76, JAMHDR),
    ("jamidx", 8, JAMIDX), ("jamlr", 16, JAMLR), ("hudsonhdr", 187, HUDSONHDR), ("hudsonidx", 3, HUDSONIDX),
    ("hudsontoidx", 36, HUDSONTOIDX), ("hudsoninfo", 406, HUDSONINFO), ("nodeidx", 10, NODEIDX),
    ("nodeinc", 17, NODEINC),
]


def width(kind):
    if isinstance(kind, list):
        last = max(kind, key=lambda f: f[0])
        return last[0] + width(last[2]) * (last[3] if len(last) > 3 else 1)
    if kind in ("u8", "bool"):
        return 1
    if kind in ("u16", "s16"):
        return 2
    if kind in ("s32", "u32"):
        return 4
    if kind[0] == "s":
        return int(kind.lstrip("str")) + 1
    if kind[0] == "b":
        return int(kind[1:])
    raise ValueError(kind)


def flatten(layout, base=0, prefix="", wholes=False):
    """Yields (offset, name, kind) with arrays and nested records expanded;
    with wholes, each nested record also as a whole, before its fields."""
    for field in layout:
        off, name, kind = field[:3]
        count = field[3] if len(field) > 3 else None
        for i in range(count or 1):
            n = prefix + name + ("[%d]" % i if count else "")
            o = base + off + (i * width(kind) if count else 0)
            if isinstance(kind, list):
                if wholes:
                    yield o, n, kind
                yield from flatten(kind, o, n + ".", wholes)
            else:
                yield o, n, kind


# useron.bbs: one 214-byte record per line (not in the record tool's types).
USERON = [
    (0, "Name", "s35"), (36, "Handle", "s35"), (72, "Line", "u8"), (73, "Baud", "u16"),
    (75, "City", "s25"), (101, "Status", "u8"), (102, "Attribute", "u8"), (103, "StatusText", "s10"),
    (204, "NoCalls", "u16"), (206, "NodeNumber", "s32"), (210, "LastUpdate", "u32"),
]
