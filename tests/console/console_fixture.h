#pragma once

// The console over the fake platform: screen, standard handles, keyboard, string store.

#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "base/errors.h"
#include "base/events.h"
#include "console/console.h"
#include "console/line_editor.h"
#include "console/prompted_input.h"
#include "platform/fake/fake_platform.h"
#include "support/bytes.h"
#include "support/raised.h"
#include "values/string_store.h"
#include "values/string_value.h"

namespace indenter::console::testing {

using indenter::testing::raisedBy;

using indenter::testing::bytesOf;
using indenter::testing::textOf;

class ConsoleFixture : public ::testing::Test {
 protected:
  ConsoleFixture() { events.pollHookInstalled = true; }

  // Redirection as initConsole finds it, then the screen cleared as the program starts.
  void start(bool inputRedirected = false, bool outputRedirected = false) {
    fake.handles.inputIsConsole = !inputRedirected;
    fake.handles.outputIsConsole = !outputRedirected;
    console.initConsole();
    console.clearScreen(-1);
  }

  // The fixed head of the program's screen: rows 1 to 3 stay, rows 4 to 25 scroll.
  void startWithHead(bool inputRedirected = false, bool outputRedirected = false) {
    start(inputRedirected, outputRedirected);
    for (const char* head : {"TITLE", "VERSION", ""}) {
      console.writeText(head);
      console.lineEnd();
    }
    console.setTextWindow(4, 25);
  }

  std::string row(int r) const { return fake.display.trimmedRow(r); }
  int cursorRow() const { return console.state().cursorRow; }
  int cursorColumn() const { return console.state().cursorColumn; }
  void placeCursor(int r, int c) { console.placeCursor(r, c); }
  // What reached redirected standard output, the console's write-behind included.
  std::string written() {
    console.flush();
    return fake.handles.written();
  }

  values::StringValue literal(const std::string& text) {
    kept.push_back(text);
    return values::StringValue::literal(kept.back());
  }

  platform::fake::FakePlatform fake;
  values::StringStore store{values::programStoreCapacity};
  Console console{fake.display, fake.handles, store};
  base::EventState events;
  LineEditor editor{console, fake.keyboard, fake.handles, events};
  PromptedInput input{console, editor, store};
  std::deque<std::string> kept;  // literals point into these
};

// The fixture as an object of its own, for a table of cases that each need a fresh one.
class ConsoleFixtureFor : public ConsoleFixture {
 public:
  using ConsoleFixture::editor;
  using ConsoleFixture::fake;
  using ConsoleFixture::row;
  using ConsoleFixture::start;
  using ConsoleFixture::written;

 private:
  void TestBody() override {}
};

}  // namespace indenter::console::testing
