#pragma once
// Starts tavrin-printer-sim on a pseudo-terminal under a fresh temporary device root, so
// that the unchanged Linux back end finds it, and stops it again.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "device/device_link.h"

namespace tavrin::testing {

class SimulatorProcess {
 public:
  // `extraArgs` are passed to the simulator (fault injection such as "--refuse-frame", "2").
  explicit SimulatorProcess(std::vector<std::string> extraArgs = {});
  // Plays the printer on an existing node instead (the USB printer gadget's side, or a
  // terminal standing for it); deviceRoot() is then empty.
  static std::unique_ptr<SimulatorProcess> OnNode(const std::string& node,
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

  // Stops the simulator and waits for it; the recorded files stay until destruction.
  void Stop();

 private:
  struct OnNodeTag {};
  SimulatorProcess(OnNodeTag, const std::string& node, std::vector<std::string> extraArgs);
  void StartOrCleanUp(std::vector<std::string> options);
  void Start(std::vector<std::string> options);

  std::filesystem::path base_;
  std::filesystem::path deviceRoot_;
  std::filesystem::path stateDir_;
  int pid_ = -1;
  int stdin_ = -1;  // the simulator's standard input; closing it ends the simulator
};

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
