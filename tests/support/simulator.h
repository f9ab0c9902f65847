#pragma once
// Starts tavrin-printer-sim on a pseudo-terminal under a fresh temporary device root, so
// that the unchanged Linux back end finds it, and stops it again. With a control, several
// printers are plugged and unplugged under that root while it runs.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "device/device_link.h"

namespace tavrin::testing {

// What one printer keeps in its state folder (see tools/printer-sim/README.md).
class PrinterState {
 public:
  explicit PrinterState(std::filesystem::path dir) : dir_(std::move(dir)) {}
  const std::filesystem::path& dir() const { return dir_; }
  // The printer's file system: /data/jobs/x.xjob is dir()/fs/data/jobs/x.xjob.
  std::filesystem::path DeviceFile(const std::string& devicePath) const;
  // Text frames received so far, each whole, in order.
  std::vector<std::vector<std::uint8_t>> TextFrames() const;
  // Lines of frames.log.
  std::vector<std::string> FrameLog() const;

 private:
  std::filesystem::path dir_;
};

// A printer plugged on a simulator with a control, as the control describes it.
struct SimPrinter {
  std::string Name;
  std::uint32_t Lp = 0;             // its node is DIR/dev/usb/lp<Lp>
  std::string UsbPort;              // its folder: DIR/sys/bus/usb/devices/<UsbPort>
  std::string Serial;               // empty: it reports none
  std::string VendorId, ProductId;  // as the sysfs attributes hold them
  std::filesystem::path Node;       // the path the channel opens
  PrinterState State{std::filesystem::path()};
};

// The answer to one control command.
struct ControlAnswer {
  bool Ok = false;
  std::vector<SimPrinter> Printers;  // the printers the answer describes
  std::string Error;                 // the message when it is not ok
};

// A printer plugged as a simulator with a control starts: its name and its options, each
// word an element ("--usb-port", "1-1.3").
struct PrinterPlug {
  std::string Name;
  std::vector<std::string> Options;
};

class SimulatorProcess {
 public:
  // `extraArgs` are passed to the simulator (fault injection such as "--refuse-frame", "2").
  explicit SimulatorProcess(std::vector<std::string> extraArgs = {});
  // Plays the printer on an existing node instead (the USB printer gadget's side, or a
  // terminal standing for it); deviceRoot() is then empty.
  static std::unique_ptr<SimulatorProcess> OnNode(const std::string& node,
                                                  std::vector<std::string> extraArgs = {});
  // A simulator taking commands on deviceRoot()/control, with `printers` plugged once it is
  // ready and others plugged and unplugged by the calls below. Each printer keeps its
  // records in stateDir()/NAME, and has a serial of its own unless its options give one
  // (or --no-serial). `extraArgs` are the simulator's own ("--node-mode", "0660").
  static std::unique_ptr<SimulatorProcess> WithControl(std::vector<PrinterPlug> printers = {},
                                                       std::vector<std::string> extraArgs = {});
  ~SimulatorProcess();
  SimulatorProcess(const SimulatorProcess&) = delete;
  SimulatorProcess& operator=(const SimulatorProcess&) = delete;

  // Folder with sys/ and dev/ for DeviceLinkSettings::deviceRoot.
  const std::filesystem::path& deviceRoot() const { return deviceRoot_; }
  // Folder where the simulator records what it received (see tools/printer-sim/README.md).
  const std::filesystem::path& stateDir() const { return stateDir_; }
  // The printer's file system: /data/jobs/x.xjob is stateDir()/fs/data/jobs/x.xjob.
  std::filesystem::path DeviceFile(const std::string& devicePath) const;
  // Text frames received so far, each whole, in order.
  std::vector<std::vector<std::uint8_t>> TextFrames() const;
  // Lines of frames.log.
  std::vector<std::string> FrameLog() const;
  // Link settings for the build's identifiers, this device root and short timeouts.
  DeviceLinkSettings LinkSettings() const;

  // With a control: plugs a printer and returns once its entries are in place. Throws
  // std::runtime_error with the simulator's message when the plug is refused.
  SimPrinter Plug(const std::string& name, std::vector<std::string> options = {});
  // Returns once the printer's entries are gone and its line is hung up; throws when the
  // simulator refuses.
  void Unplug(const std::string& name);
  // The printers plugged now, by name.
  std::vector<SimPrinter> List();
  // One command line as it is, and its answer; throws when no answer comes in time.
  ControlAnswer Command(const std::string& line);

  // Stops the simulator and waits for it; the recorded files stay until destruction.
  void Stop();

 private:
  struct OnNodeTag {};
  struct ControlTag {};
  SimulatorProcess(OnNodeTag, const std::string& node, std::vector<std::string> extraArgs);
  SimulatorProcess(ControlTag, std::vector<PrinterPlug> printers,
                   std::vector<std::string> extraArgs);
  void StartOrCleanUp(std::vector<std::string> options);
  void Start(std::vector<std::string> options);
  // The plug's words with the serial of its own added where none is given.
  std::string PlugWords(const std::string& name, std::vector<std::string> options) const;

  std::filesystem::path base_;
  std::filesystem::path deviceRoot_;
  std::filesystem::path stateDir_;
  int pid_ = -1;
  int stdin_ = -1;            // the simulator's standard input; closing it ends the simulator
  int control_ = -1;          // the connection to the control, made at the first command
  std::string controlInput_;  // answered bytes not yet taken
};

// The simulator program, for tests of its command line.
std::string SimulatorProgram();

// A fresh temporary folder removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace tavrin::testing
