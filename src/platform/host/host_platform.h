#pragma once

// Every DOS and PC service on Linux, owned in one place: main builds one, hands its
// services() down, and calls finish() at the end (the destructor does it otherwise).

#include "platform/host/host_display.h"
#include "platform/host/host_file_system.h"
#include "platform/host/host_handles.h"
#include "platform/host/host_keyboard.h"
#include "platform/host/host_process.h"
#include "platform/host/host_serial_ports.h"
#include "platform/host/signals.h"
#include "platform/host/terminal.h"
#include "platform/platform.h"

namespace indenter::platform::host {

class HostPlatform {
 public:
  // Starts the signal watcher, puts the display's terminal, if there is one, into raw mode
  // and starts the keyboard.
  HostPlatform();
  ~HostPlatform();
  HostPlatform(const HostPlatform&) = delete;
  HostPlatform& operator=(const HostPlatform&) = delete;

  Services services() { return {process_, handles_, display_, keyboard_, files_, serialPorts_}; }

  // The last frame, the keyboard stopped, the terminal as found, standard output written
  // out, and then the signal watcher stopped. Idempotent.
  void finish();

 private:
  Terminal terminal_;
  HostProcess process_;
  // Before the handles and the files, whose waits use its bells to the end.
  HostKeyboard keyboard_;
  HostHandles handles_;
  HostDisplay display_;
  HostFileSystem files_;
  HostSerialPorts serialPorts_;
  SignalWatcher signals_;
  bool finished_ = false;
};

}  // namespace indenter::platform::host
