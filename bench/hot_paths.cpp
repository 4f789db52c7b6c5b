// The hot paths of a conversion, one line at a time: padding, the echo to the screen and
// to redirected output.

#include <benchmark/benchmark.h>

#include <string>

#include "console/console.h"
#include "files/channel_table.h"
#include "platform/fake/fake_platform.h"
#include "values/pad_line.h"
#include "values/string_operations.h"

namespace {

using namespace indenter;

// The sample is 51 bytes long, and every byte rate below is worked out from that length.
const std::string sampleLine = "The quick brown fox jumps over the lazy dog 0001234";

void padLine(benchmark::State& state) {
  values::StringStore store(values::programStoreCapacity);
  values::VariableId line = store.newVariable();
  for (auto _ : state) {
    // The line is assigned afresh in each turn because padLine changes the variable in place:
    // without this it would grow by three blanks a turn and each turn would measure a longer line.
    values::assignString(
        store, store.temporaryFrom({reinterpret_cast<const uint8_t*>(sampleLine.data()), sampleLine.size()}), line);
    values::padLine(store, line, values::roundToInteger(3.0f), [](values::PadStep) {});
    benchmark::DoNotOptimize(store.bytes(store.variable(line)).data());
  }
  // Counts the 51 bytes of the unpadded line, not the three blanks put in front.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sampleLine.size()));
}
BENCHMARK(padLine);

void echo(benchmark::State& state, bool redirected) {
  platform::fake::FakePlatform fake;
  fake.handles.outputIsConsole = !redirected;
  values::StringStore store(values::programStoreCapacity);
  console::Console console(fake.display, fake.handles, store);
  console.initConsole();
  console.clearScreen(-1);
  console.setTextWindow(4, 25);
  values::StringValue text = values::StringValue::literal(sampleLine);
  int64_t lines = 0;
  for (auto _ : state) {
    console.printLine(text);
    // Flushing before clearing moves what the console still holds into the fake's output, so the
    // clear drops it too. Without this the collected output would grow with the iteration count.
    // The cost of both is part of the measured time.
    if (++lines % 4096 == 0) {
      console.flush();
      fake.handles.output.clear();
    }
  }
  // Two more bytes a line stand for the line end, so a line counts as 53.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (sampleLine.size() + 2)));
}
void echoToScreen(benchmark::State& state) { echo(state, false); }
void echoRedirected(benchmark::State& state) { echo(state, true); }
BENCHMARK(echoToScreen);

// Reads a 4 MB file through channel 1 line by line, over and over.
void readLines(benchmark::State& state) {
  platform::fake::FakePlatform fake;
  // Whole lines only: 79138 lines of 53 bytes make 4194314 bytes, the first total not below 4 MiB.
  std::string file;
  while (file.size() < 4 * 1024 * 1024) file += sampleLine + "\r\n";
  fake.files.addFile("C:\\IN.TXT", file);
  values::StringStore store(values::programStoreCapacity);
  console::Console console(fake.display, fake.handles, store);
  files::ChannelTable channels(fake.files, console, store, {5, 0});
  values::VariableId line = store.newVariable();
  values::StringValue name = values::StringValue::literal("IN.TXT");
  const int16_t one[] = {1};
  channels.openChannel(name, 1, -1, 1);
  int64_t lines = 0;
  for (auto _ : state) {
    // The end is tested before each read, as the conversion loop does. Closing channel 1 and
    // opening it again for input starts over at the first line, so an occasional turn also pays
    // for a reopen.
    if (channels.endOfFile(1) == files::FileEnd::reached) {
      channels.closeChannels(one);
      channels.openChannel(name, 1, -1, 1);
    }
    // The channel is selected again before every read, in the same order as the conversion loop.
    channels.selectInputChannel(1);
    channels.readLine(line);
    ++lines;
  }
  state.SetBytesProcessed(lines * static_cast<int64_t>(sampleLine.size() + 2));
}
BENCHMARK(readLines);
BENCHMARK(echoRedirected);

}  // namespace

BENCHMARK_MAIN();
