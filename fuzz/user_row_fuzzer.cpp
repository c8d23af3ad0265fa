// WriteUserRow over arbitrary 1024-byte records, for a local caller and for a
// remote one on the emulated UART (with or without ANSI). Whatever the board's
// file holds, the row goes out whole and within its columns: the caller gets the last-call field's
// time piece and the line end last, the record changes only where an empty
// city becomes "Not Available.", the local cursor stays in the door's window
// and the status area below it is never touched.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "app/list_pages.h"
#include "comm/door_output.h"
#include "comm/local_ansi.h"
#include "comm/uart_driver.h"
#include "console/console.h"
#include "door/door.h"
#include "fuzz_support.h"
#include "host/clock.h"
#include "host/host_wait.h"
#include "pc/machine.h"
#include "pc/uart16550.h"
#include "support/fresh_machine.h"
#include "userfile/user_base.h"
#include "userfile/users_file.h"

namespace {

using userfile::UserRecordSize;

constexpr int kWindowBottom = 23;

class RecordingCaller : public host::UartPeer {
 public:
  bool ReceiveByte(std::uint8_t&) override { return false; }
  bool CanTransmit() override { return true; }
  void Transmit(std::uint8_t byte) override { received.push_back(static_cast<char>(byte)); }
  std::uint8_t ModemInputs() override { return host::kMsrCts | host::kMsrDsr | host::kMsrDcd; }
  std::string received;
};

std::string Field(const std::uint8_t* record, std::size_t offset) {
  std::string field;
  for (std::size_t i = offset; i < UserRecordSize && field.size() < 255 && record[i] != 0; ++i) {
    field.push_back(static_cast<char>(record[i]));
  }
  return field;
}

// ESC [ digits and semicolons m.
bool IsColourSequence(const std::string& s) {
  if (s.size() < 3 || s.compare(0, 2, "\x1b[") != 0 || s.back() != 'm') return false;
  return s.find_first_not_of("0123456789;", 2) == s.size() - 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static host::TestClock clock;
  fuzz::StartAfresh();
  host::SetClock(&clock);

  std::uint8_t mode = data[0];
  bool remote = (mode & 1) != 0;
  door::Current().session.ansiEnabled = (mode & 2) != 0;
  door::Current().viewer.rowShade = (mode >> 2) & 1;
  std::memcpy(userfile::UserBaseInUse().usersFile.record, data + 1,
              std::min<std::size_t>(size - 1, UserRecordSize));
  std::uint8_t before[UserRecordSize];
  std::memcpy(before, userfile::UserBaseInUse().usersFile.record, UserRecordSize);

  RecordingCaller caller;
  fuzz::NoCaller others[pc::kComPorts - 1];
  if (remote) {
    pc::AttachUartPeer(1, &caller);
    for (int p = 2; p <= pc::kComPorts; ++p) pc::AttachUartPeer(p, &others[p - 2]);
    door::Current().session.comPort = 1;
    door::Current().session.baudRate = 38400;
    comm::PortOpen(1);
    comm::PortSetParams(38400, 8, 0, 1);
  }

  std::uint8_t* video = console::VideoMemory();
  for (int i = kWindowBottom * console::kScreenColumns * 2; i < console::kVideoBytes; ++i) {
    video[i] = static_cast<std::uint8_t>(0x5A ^ i);
  }
  console::Window(1, 1, console::kScreenColumns, kWindowBottom);
  // Anywhere in the window, as the row of a page would be.
  console::GotoXY(1, 1 + (mode >> 3) % kWindowBottom);

  std::string lastCall =
      Field(userfile::UserBaseInUse().usersFile.record, userfile::kUserLastCallOffset);
  bool emptyCity = userfile::UserBaseInUse().usersFile.record[userfile::kUserCityOffset] == 0;
  fuzz::Outcome outcome = fuzz::RunDoorCode(app::WriteUserRow);
  fuzz::Check(!outcome.halted, "WriteUserRow never ends the door");

  for (std::size_t i = 0; i < UserRecordSize; ++i) {
    bool cityBytes =
        emptyCity && i >= userfile::kUserCityOffset && i <= userfile::kUserCityOffset + 14;
    if (!cityBytes)
      fuzz::Check(userfile::UserBaseInUse().usersFile.record[i] == before[i],
                  "the record changes only in an empty city");
  }
  if (emptyCity)
    fuzz::Check(userfile::UserCity() == "Not Available.", "an empty city reads Not Available.");
  fuzz::Check(console::WhereY() >= 1 && console::WhereY() <= kWindowBottom,
              "the cursor stays in the window");
  for (int k = kWindowBottom * console::kScreenColumns * 2; k < console::kVideoBytes; ++k) {
    fuzz::Check(video[k] == static_cast<std::uint8_t>(0x5A ^ k), "the status area is untouched");
  }

  if (remote) {
    for (int i = 0; i < 8; ++i) {
      pc::MachinePump();
      host::WaitForActivityOrTick();
    }
    // The time piece, the light grey of the line end (with ANSI), the line
    // end, and after it only the row's colour put back (with ANSI).
    const std::string& got = caller.received;
    bool ansi = door::Current().session.ansiEnabled;
    std::string timePiece = lastCall.size() > 9 ? lastCall.substr(9, 5) : std::string();
    std::size_t lineEnd = got.rfind("\r\n");
    fuzz::Check(lineEnd != std::string::npos, "the row ends with a line end");
    std::string after = got.substr(lineEnd + 2);
    fuzz::Check(ansi ? IsColourSequence(after) : after.empty(),
                "nothing but a colour follows the line end");
    std::string expected =
        timePiece + (ansi ? comm::AnsiColorSequence(0x07).str() : std::string()) + "\r\n";
    fuzz::Check(lineEnd + 2 >= expected.size() &&
                    got.compare(lineEnd + 2 - expected.size(), expected.size(), expected) == 0,
                "the time piece comes right before the line end");
    // A name is cut to the 31 characters of its column.
    std::string name = Field(before, userfile::kUserNameOffset).substr(0, 31);
    fuzz::Check(got.find(name) != std::string::npos,
                "the caller gets the name as its column holds it");
    comm::PortClose();
  }
  testing_support::FreshMachine();
  door::Current().port = door::PortState{};
  host::SetClock(nullptr);
  return 0;
}
