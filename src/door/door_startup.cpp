#include "door/door_startup.h"

#include <vector>

#include "attach/attach_server.h"
#include "comm/door_output.h"
#include "comm/multitasker.h"
#include "comm/uart_driver.h"
#include "console/console.h"
#include "door/command_line.h"
#include "door/config.h"
#include "door/door.h"
#include "door/line_choice.h"
#include "host/clock.h"
#include "host/diagnostics.h"
#include "host/halt.h"
#include "host/host_line.h"
#include "pc/machine.h"
#include "session/input.h"
#include "session/screen_copy.h"
#include "session/session_clock.h"
#include "session/status_line.h"
#include "text/cp437.h"
#include "text/text_utils.h"

namespace door {
namespace {

constexpr std::int16_t kHighestIrq = 15;

// The board's log learns how the session ended, in every mode; a sysop's
// view has shown the ending, so after the terminal is restored only a wait's
// ending text is repeated there.
void ReportSessionEnding() {
  std::string line = SessionEndingLine();
  attach::AttachNoteEndingLine(line);
  std::string_view cause = host::EndingCause();
  host::ReportEndingLine(line, session::IsShownEnding(cause) ? cause : std::string_view());
}

bool LocalLogonAsked() {
  return CommandLineArgumentCount() >= 2 && NamesLocalLogon(CommandLineArgument(2));
}

// Whether each of COM1 to COM4 has a GANVIX_COMn line that is not the door's
// standard streams: only then can no drop file put the caller on them.
bool EveryPortHasALineOfItsOwn() {
  for (int port = 1; port <= 4; ++port) {
    if (host::LineSetting(port).empty()) return false;
  }
  return !host::CallerLineIsStdio();
}

// Until the drop file is read, the standard streams count as the caller's
// when they may be: a drop file may put the caller there unless the sysop
// said they are the sysop's terminal (/L, --local) or every port has a line
// of its own.
bool StandardStreamsMayBeTheCallers() {
  return !LocalLogonAsked() && !Current().session.localOption && !EveryPortHasALineOfItsOwn();
}

// Start-up failures then name the drop file alone, and host diagnostics stay
// off a standard error that shares those streams.
void GuessWhereStartupTextsGo(bool headless) {
  bool callerMayOwnThem = StandardStreamsMayBeTheCallers();
  Current().session.dropFileNamedAlone = callerMayOwnThem;
  // With --headless nobody reads the standard streams' terminal.
  bool unread = (callerMayOwnThem || headless) && host::StandardErrorSharesStandardStreams();
  host::SetDiagnosticRoute(unread ? host::DiagnosticRoute::kSystemLog
                                  : host::DiagnosticRoute::kStandardError);
}

// The one place where the drop file's word on the caller becomes the
// session's: a local session only at the sysop's --local, else a remote
// caller, on its port or on the standard streams.
void PlaceTheCaller() {
  DoorSession& s = Current().session;
  PlaceFacts facts;
  facts.comPort = s.comPort;
  facts.baudRate = s.baudRate;
  facts.localOption = s.localOption;
  facts.standardStreamsUnread = s.headless;
  for (int port = 1; port <= 4; ++port)
    facts.portHasSetting[static_cast<std::size_t>(port - 1)] = !host::LineSetting(port).empty();
  CallerPlace place = PlaceCaller(facts);
  if (place.kind == CallerPlace::kNoFreePort) {
    host::Diagnostic(
        "the drop file names no line for the caller, and every COM port has a GANVIX_COMn line of "
        "its own; --local starts a local session");
    FailStartup("ERROR: No serial port for this caller!");
  }
  s.comPort = place.comPort;
  s.baudRate = place.baudRate;
  if (place.kind == CallerPlace::kOnStandardStreams) {
    host::SetChosenLine(s.comPort, "stdio");
  } else if (place.kind == CallerPlace::kOnItsPort) {
    std::string setting = host::LineSetting(s.comPort);
    if (setting.empty()) {
      LineFacts line;
      line.door32CommType = s.door32CommType;
      line.door32Handle = s.door32Handle;
      line.handleKind = host::InheritedDescriptorKind(s.door32Handle);
      host::SetChosenLine(s.comPort, ChooseCallerLine(line));
    }
  }
}

// Brings up the console: a view on the sysop's terminal unless the caller is
// on the door's standard streams or --headless says that terminal is not the
// sysop's. A local session needs that view.
void StartConsole() {
  const DoorSession& s = Current().session;
  bool stdio = host::CallerLineIsStdio();
  // The caller's, or with --headless a terminal nobody reads: either way not
  // a place for the sysop's or the board's lines.
  bool stderrUnread = (stdio || s.headless) && host::StandardErrorSharesStandardStreams();
  host::SetDiagnosticRoute(stderrUnread ? host::DiagnosticRoute::kSystemLog
                                        : host::DiagnosticRoute::kStandardError);
  console::ConsoleStart(stdio || s.headless);
  if (console::StartedInMonochrome()) Current().screen.videoSegment = session::kMonoVideoSegment;
  if (Current().session.localOption && console::ConsoleIsHeadless())
    FailStartup("ERROR: Local session needs the local console!");
}

}  // namespace

int CommandLineArgumentCount() { return static_cast<int>(Current().startUp.arguments.size()); }

std::string_view CommandLineArgument(int index) {
  if (index < 1 || index > CommandLineArgumentCount()) return "";
  return Current().startUp.arguments[static_cast<std::size_t>(index - 1)];
}

void SetCommandLine(const CommandLine& commandLine) {
  Current().startUp.arguments = commandLine.arguments;
}

void DoorStartup(const CommandLine& commandLine) {
  SetCommandLine(commandLine);
  Current().session.localOption = commandLine.local;
  comm::DetectMultitasker();
  host::SetExitProcedure(DoorShutdown);
  GuessWhereStartupTextsGo(commandLine.headless);
  ReadDoorConfig(commandLine);
  host::SetDiagnosticNode(NodeNumber());
  if (CommandLineArgumentCount() >= 2) {
    Current().session.irqNumber = static_cast<std::int16_t>(TextToNumber(CommandLineArgument(2)));
    if (Current().session.irqNumber < 0 || Current().session.irqNumber > kHighestIrq) {
      FailStartup("ERROR: Invalid Nonstandard IRQ!");
    }
  }
  // A local logon has its caller, the sysop, and brought the console up
  // already, for its prompt.
  if (!LocalLogonAsked()) PlaceTheCaller();
  StartConsole();
  // A sysop on another terminal may attach from here on: the node's socket
  // is named after --node or the drop file's node, else after our pid.
  attach::AttachServerStart(Current().session.commandLineNode != 0
                                ? Current().session.commandLineNode
                                : Current().session.dropNode);
  // The emulated serial card raises the interrupt line the command line
  // names, as the sysop's jumpered card would.
  if (Current().session.irqNumber != 0)
    pc::SetUartIrq(Current().session.comPort, Current().session.irqNumber);
  comm::PortOpen(Current().session.comPort);
  std::int32_t rate =
      Current().session.lockedRate != 0 ? Current().session.lockedRate : Current().session.baudRate;
  comm::PortSetParams(rate, 8, 0, 1);
  host::DosTime now = host::GetDosTime();
  Current().session.logonTime = LogonTime{now.hour, now.minute, now.second};
  Current().startUp.sessionBegan = true;
  // The console writes straight to its cells and has no retrace to wait for,
  // so there is no snow avoidance to turn off.
  console::textAttr = 7;
  console::ClrScr();
  console::Window(1, 1, console::kScreenColumns, 23);
  session::DrawStatusLine(true);
}

std::string SessionEndingLine() {
  const DoorSession& s = Current().session;
  std::string cause = host::EndingCause().empty() ? "ended" : host::EndingCause();
  int minutes = session::MinutesUsed();
  return "session ended: caller \"" + text::Cp437ToUtf8(s.userName.view()) + "\", node " +
         std::to_string(NodeNumber()) + ", " + cause + ", " + std::to_string(minutes) +
         (minutes == 1 ? " minute used" : " minutes used");
}

void DoorShutdown() {
  if (Current().startUp.sessionBegan) {
    Current().startUp.sessionBegan = false;
    ReportSessionEnding();
  }
  // The shutdown never waits on the caller: a colour reset that cannot leave
  // at once (XOFF held, a full or stalled line) is dropped and the door ends.
  comm::PortDropHeldOutput();
  if (door::Current().port.portIsOpen) comm::DoorSetColor(7, 0);
  comm::PortClose();
  console::textAttr = 7;
  console::Window(1, 24, console::kScreenColumns, console::kScreenRows);
  console::ClrScr();
}

}  // namespace door
