// A small program on the local console for the end-to-end tests: it draws
// known screens, dumps its cells so the tests can compare them with what the
// terminal emulator shows, and logs the PC codes of the keys it reads.
//   console_driver <mode> <directory>
// Modes: screen, keys, line, crash, overflow, halt, suspend, headless. Any mode runs headless
// (and reports on standard error) when GANVIX_COMn names stdio.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/console.h"
#include "host/halt.h"
#include "machine.h"

using namespace console;

namespace {

std::string directory;

// Cells, then the cursor (absolute column, row) and its visibility.
void DumpCells(const char* name) {
  std::string path = directory + "/" + name;
  std::string temporary = path + ".tmp";
  FILE* f = std::fopen(temporary.c_str(), "wb");
  if (f == nullptr) host::Halt(90);
  std::fwrite(VideoMemory(), 1, kVideoBytes, f);
  unsigned char cursor[3] = {static_cast<unsigned char>(WindowLeft() + WhereX() - 1),
                             static_cast<unsigned char>(WindowTop() + WhereY() - 1),
                             static_cast<unsigned char>(CursorVisible() ? 1 : 0)};
  std::fwrite(cursor, 1, 3, f);
  std::fclose(f);
  std::rename(temporary.c_str(), path.c_str());
}

void LogKey(const std::string& entry) {
  std::string path = directory + "/keys.txt";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) host::Halt(91);
  std::string line = entry + "\n";
  ssize_t ignored = write(fd, line.data(), line.size());
  (void)ignored;
  close(fd);
}

// Recurses until the stack runs out (the limit is out of reach); the frames
// cannot be folded away.
int Overflow(long depth, long limit) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (depth >= limit) return frame[0];
  return Overflow(depth + 1, limit) + frame[0];
}

void StatusArea() {
  Window(1, 24, 80, 25);
  textAttr = 0x70;
  ClrScr();
  ConsoleWrite(" STATUS \xB3 row 24");
  GotoXY(1, 2);
  ConsoleWrite(" \x10 row 25 \x11");
  Window(1, 1, 80, 23);
}

void WaitForKey() {
  if (ReadKey() == 0) ReadKey();
}

// Reads keys until a plain 'Q', logging each as its PC code(s).
void KeyLoop() {
  int count = 0;
  for (;;) {
    std::uint8_t key = ReadKey();
    std::string entry = std::to_string(key);
    if (key == 0) entry += "," + std::to_string(ReadKey());
    LogKey(entry);
    ++count;
    GotoXY(1, 3);
    textAttr = 0x07;
    ConsoleWrite("keys read: " + std::to_string(count) + "   ");
    if (entry == "81") return;  // 'Q'
  }
}

void ColourScreen() {
  textAttr = 0x07;
  ClrScr();
  // Every foreground on every background, with a box around the grid.
  textAttr = 0x1E;
  GotoXY(2, 1);
  ConsoleWrite("\xC9" + std::string(34, '\xCD') + "\xBB");
  for (int bg = 0; bg < 8; ++bg) {
    GotoXY(2, 2 + bg);
    textAttr = 0x1E;
    ConsoleWrite('\xBA');
    for (int fg = 0; fg < 16; ++fg) {
      textAttr = static_cast<std::uint8_t>(fg | bg << 4);
      ConsoleWrite(static_cast<std::uint8_t>(fg < 10 ? '0' + fg : 'A' + fg - 10));
      ConsoleWrite('\xDB');
    }
    textAttr = 0x1E;
    ConsoleWrite("\xBA\xB0\xB1");
  }
  GotoXY(2, 10);
  ConsoleWrite("\xC8" + std::string(34, '\xCD') + "\xBC");
  textAttr = 0x8C;  // blinking light red
  GotoXY(40, 2);
  ConsoleWrite("BLINK");
  textAttr = 0xF1;
  ConsoleWrite("bright-bg");
  // All 256 glyphs, put straight into video memory (the controls too).
  std::uint8_t* video = VideoMemory();
  for (int b = 0; b < 256; ++b) {
    int row = 12 + b / 64, column = 9 + b % 64;
    std::uint8_t* cell = video + ((row - 1) * kScreenColumns + column - 1) * 2;
    cell[0] = static_cast<std::uint8_t>(b);
    cell[1] = static_cast<std::uint8_t>(0x02 + (b % 7) * 0x10);
  }
  textAttr = 0x0F;
  GotoXY(1, 20);
  ConsoleWrite(StartedInMonochrome() ? "MONO=1 " : "MONO=0 ");
  ConsoleWrite("PHASE1\a ");
  GotoXY(30, 21);
}

void MovesAndScroll() {
  textAttr = 0x17;
  ClrScr();
  GotoXY(10, 10);
  ConsoleWrite('X');
  GotoXY(1, 24);  // outside rows 1-23: the cursor stays after the X
  ConsoleWrite('Y');
  GotoXY(70, 8);
  ConsoleWrite("top line");
  textAttr = 0x2F;
  GotoXY(1, 23);
  for (int i = 1; i <= 5; ++i) ConsoleWrite("scrolled " + std::to_string(i) + "\r\n");
  ConsoleWrite(std::string(85, '='));  // wraps at column 80
  ConsoleWrite("\b\bPHASE2");
}

int Body(int argc, char** argv) {
  if (argc < 3) return 2;
  std::string mode = argv[1];
  directory = argv[2];
  // As the door's main does: the caller's line on stdio leaves no sysop terminal.
  bool stdioLine = false;
  for (const char* name : {"GANVIX_COM1", "GANVIX_COM2", "GANVIX_COM3", "GANVIX_COM4"}) {
    const char* value = std::getenv(name);
    stdioLine = stdioLine || (value != nullptr && std::strcmp(value, "stdio") == 0);
  }
  ConsoleStart(mode == "headless" || stdioLine);

  if (mode == "headless" || ConsoleIsHeadless()) {
    ConsoleWrite("drawn nowhere");
    ReportOutsideScreen("\xFE notice from a headless run", false);
    Delay(300);
    std::string pressed = KeyPressed() ? "1" : "0";
    ReportOutsideScreen(
        "keypressed=" + pressed + " cell=" + std::string(1, static_cast<char>(CellChar(1, 1))),
        false);
    return 0;
  }

  StatusArea();
  if (mode == "screen") {
    ColourScreen();
    DumpCells("cells1.bin");
    WaitForKey();
    MovesAndScroll();
    SetCursorVisible(false);
    DumpCells("cells2.bin");
    WaitForKey();
    SetCursorVisible(true);
    DumpCells("cells3.bin");
    WaitForKey();
    host::Halt(3);
  }
  if (mode == "keys") {
    ConsoleWrite("KEYS READY");
    KeyLoop();
    return 0;
  }
  if (mode == "line") {
    // Talks to the caller's line itself, to show the harness's caller side.
    const char* path = std::getenv("GANVIX_COM1");
    int line = path ? open(path, O_RDWR | O_NOCTTY) : -1;
    if (line < 0) return 4;
    const char greeting[] = "\x1b[1;33m\xC9\xCD\xBB caller \x01\x1b[0m\r\n";
    ssize_t ignored = write(line, greeting, sizeof greeting - 1);
    char byte = 0;
    ignored = read(line, &byte, 1);
    std::string reply = "got " + std::to_string(static_cast<unsigned char>(byte)) + "\r\n";
    ignored = write(line, reply.data(), reply.size());
    (void)ignored;
    ConsoleWrite("LINE " + reply);
    // Longer than a display frame: the view draws at most once a frame, so a
    // wait shorter than that may leave the line for the next wait, and this
    // program blocks outside the door's waits from here on.
    Delay(20);
    char rest[64];
    while (read(line, rest, sizeof rest) > 0) {
    }
    return 5;  // the caller hung up
  }
  if (mode == "crash") {
    ConsoleWrite("ABOUT TO CRASH");
    WaitForKey();
    std::abort();
  }
  if (mode == "overflow") {
    ConsoleWrite("ABOUT TO CRASH");
    WaitForKey();
    return Overflow(0, argc + 1000000000L);
  }
  if (mode == "halt") {
    ConsoleWrite("ABOUT TO FAIL");
    WaitForKey();
    RunError(100);
  }
  if (mode == "suspend") {
    ConsoleWrite("BEFORE SUSPEND");
    WaitForKey();
    ConsoleSuspendView();
    const char text[] = "plain terminal here\r\n";
    ssize_t ignored = write(STDOUT_FILENO, text, sizeof text - 1);
    (void)ignored;
    char line[64];
    ssize_t n = read(STDIN_FILENO, line, sizeof line);  // the terminal is back in line mode
    ConsoleResumeView();
    GotoXY(1, 2);
    ConsoleWrite("RESUMED after " + std::to_string(n) + " bytes");
    KeyLoop();
    return 0;
  }
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // As the door's main: the stand-in's state, kept until the exit handlers ran.
  static Machine machine;
  int code = host::RunProgram(Body, argc, argv);
  ConsoleStop();
  return code;
}
