#include "door/door_startup.h"

#include <vector>

#include "comm/door_output.h"
#include "comm/multitasker.h"
#include "comm/uart_driver.h"
#include "door/command_line.h"
#include "door/config.h"
#include "door/door_session.h"
#include "door/line_choice.h"
#include "platform/attach_server.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/diagnostics.h"
#include "platform/halt.h"
#include "platform/host_line.h"
#include "platform/machine.h"
#include "session/input.h"
#include "session/screen_copy.h"
#include "session/session_clock.h"
#include "session/status_line.h"
#include "text/text_utils.h"

namespace door {
namespace {

constexpr std::int16_t kHighestIrq = 15;

std::vector<std::string_view> arguments;
bool sessionBegan = false;  // start-up got through to the caller's session

bool IsWaitEnding(std::string_view cause) {
  return cause == session::kCarrierLoss.text || cause == session::kInactivity.text ||
         cause == session::kTimeLimit.text;
}

// The board's log learns how the session ended, in every mode; a sysop's
// view has shown the ending, so after the terminal is restored only a wait's
// ending text is repeated there.
void ReportSessionEnding() {
  std::string line = SessionEndingLine();
  platform::AttachNoteEndingLine(line);
  std::string_view cause = platform::EndingCause();
  platform::ReportEndingLine(line, IsWaitEnding(cause) ? cause : std::string_view());
}

bool PortNumberValid(std::int16_t port) { return port >= 1 && port <= 4; }

// Whether each of COM1 to COM4 has a GANVIX_COMn line that is not the door's
// standard streams: only then can no drop file put the caller on them.
bool EveryPortHasALineOfItsOwn() {
  for (int port = 1; port <= 4; ++port) {
    if (platform::LineSetting(port).empty()) return false;
  }
  return !platform::CallerLineIsStdio();
}

// Until the drop file is read, standard error counts as the caller's when it
// may be: it is one of the door's standard streams, and the port the drop file
// will name may have no GANVIX_COMn line of its own, which puts a remote caller
// on those streams. A local logon has no caller: its terminal is the sysop's.
void GuessWhereStandardErrorGoes(bool headless) {
  bool localLogon = CommandLineArgumentCount() >= 2 &&
                    text::UpCaseText(text::Text(CommandLineArgument(2))) == "/L";
  bool callerMayOwnIt =
      !localLogon && !EveryPortHasALineOfItsOwn() && platform::StandardErrorSharesStandardStreams();
  // With --headless nobody reads the standard streams' terminal.
  bool unread = headless && platform::StandardErrorSharesStandardStreams();
  platform::SetDiagnosticRoute(callerMayOwnIt || unread
                                   ? platform::DiagnosticRoute::kSystemLog
                                   : platform::DiagnosticRoute::kStandardError);
}

// Hands the caller's line to the platform, then brings up the console: a view
// on the sysop's terminal unless the caller is on the door's standard streams
// or --headless says that terminal is not the sysop's.
void ChooseLineAndStartConsole() {
  DoorSession& s = doorSession;
  LineFacts facts;
  std::string setting;
  if (PortNumberValid(s.comPort)) {
    setting = platform::LineSetting(s.comPort);
    facts.setting = setting;
    facts.remote = s.baudRate != 0;
  }
  facts.door32CommType = s.door32CommType;
  facts.door32Handle = s.door32Handle;
  facts.handleKind = platform::InheritedDescriptorKind(s.door32Handle);
  if (PortNumberValid(s.comPort) && setting.empty()) {
    platform::SetChosenLine(s.comPort, ChooseCallerLine(facts));
  }
  bool stdio = platform::CallerLineIsStdio();
  // The caller's, or with --headless a terminal nobody reads: either way not
  // a place for the sysop's or the board's lines.
  bool stderrUnread = (stdio || s.headless) && platform::StandardErrorSharesStandardStreams();
  platform::SetDiagnosticRoute(stderrUnread ? platform::DiagnosticRoute::kSystemLog
                                            : platform::DiagnosticRoute::kStandardError);
  platform::ConsoleStart(stdio || s.headless);
  if (platform::StartedInMonochrome()) session::videoSegment = session::kMonoVideoSegment;
}

}  // namespace

int CommandLineArgumentCount() { return static_cast<int>(arguments.size()); }

std::string_view CommandLineArgument(int index) {
  if (index < 1 || index > CommandLineArgumentCount()) return "";
  return arguments[static_cast<std::size_t>(index - 1)];
}

void SetCommandLine(int argc, const char* const* argv) {
  arguments = ParseCommandLine(argc, argv).arguments;
}

void DoorStartup(int argc, const char* const* argv) {
  SetCommandLine(argc, argv);
  comm::DetectMultitasker();
  platform::SetExitProcedure(DoorShutdown);
  GuessWhereStandardErrorGoes(ParseCommandLine(argc, argv).headless);
  ReadDoorConfig(argc, argv);
  platform::SetDiagnosticNode(NodeNumber());
  if (CommandLineArgumentCount() >= 2) {
    doorSession.irqNumber = static_cast<std::int16_t>(TextToNumber(CommandLineArgument(2)));
    if (doorSession.irqNumber < 0 || doorSession.irqNumber > kHighestIrq) {
      FailStartup("ERROR: Invalid Nonstandard IRQ!");
    }
  }
  // A drop file can name a remote caller on a port that does not exist. No
  // byte may then go to or come from a line, so the session runs as a local
  // one: the status area shows (LOCAL) and carrier is not watched.
  if (doorSession.baudRate != 0 && !PortNumberValid(doorSession.comPort)) {
    StartupNotice("No serial port for this caller: running as a local session");
    doorSession.baudRate = 0;
  }
  // A local logon brought the console up already, for its prompt.
  ChooseLineAndStartConsole();
  // A sysop on another terminal may attach from here on: the node's socket
  // is named after --node or the drop file's node, else after our pid.
  platform::AttachServerStart(doorSession.commandLineNode != 0 ? doorSession.commandLineNode
                                                               : doorSession.dropNode);
  // The emulated serial card raises the interrupt line the command line
  // names, as the sysop's jumpered card would.
  if (doorSession.irqNumber != 0) platform::SetUartIrq(doorSession.comPort, doorSession.irqNumber);
  comm::PortOpen(doorSession.comPort);
  std::int32_t rate = doorSession.lockedRate != 0 ? doorSession.lockedRate : doorSession.baudRate;
  comm::PortSetParams(rate, 8, 0, 1);
  platform::DosTime now = platform::GetDosTime();
  doorSession.logonTime = LogonTime{now.hour, now.minute, now.second};
  sessionBegan = true;
  // The console writes straight to its cells and has no retrace to wait for,
  // so there is no snow avoidance to turn off.
  platform::textAttr = 7;
  platform::ClrScr();
  platform::Window(1, 1, platform::kScreenColumns, 23);
  session::DrawStatusLine(true);
}

std::string SessionEndingLine() {
  const DoorSession& s = doorSession;
  std::string cause = platform::EndingCause().empty() ? "ended" : platform::EndingCause();
  int minutes = session::MinutesUsed();
  return "session ended: caller \"" + platform::Cp437ToUtf8(s.userName.view()) + "\", node " +
         std::to_string(NodeNumber()) + ", " + cause + ", " + std::to_string(minutes) +
         (minutes == 1 ? " minute used" : " minutes used");
}

void DoorShutdown() {
  if (sessionBegan) {
    sessionBegan = false;
    ReportSessionEnding();
  }
  // The shutdown never waits on the caller: a colour reset that cannot leave
  // at once (XOFF held, a full or stalled line) is dropped and the door ends.
  comm::PortDropHeldOutput();
  if (comm::portState.portIsOpen) comm::DoorSetColor(7, 0);
  comm::PortClose();
  platform::textAttr = 7;
  platform::Window(1, 24, platform::kScreenColumns, platform::kScreenRows);
  platform::ClrScr();
}

}  // namespace door
