#pragma once
// The station folder: where a line station keeps its production log, its records file and
// its outbox. A profile names it; without one it is the working folder. The system has a
// station folder of its own (what the system's service runs in): a station started
// elsewhere while that folder holds records says so, as its serials then count apart.

#include <filesystem>
#include <optional>
#include <string>

namespace tavrin {

// The environment variable that points the system's station folder elsewhere, for the
// tests only: a station never writes there, it only looks whether records are there.
inline constexpr char SystemFolderVariable[] = "TAVRIN_TEST_SYSTEM_FOLDER";

// The system's station folder: the variable's value when it is set, else the platform's
// (/var/lib/tavrin, C:\ProgramData\Tavrin).
std::filesystem::path SystemStationFolder();
// The platform's own, as the build sets it.
std::filesystem::path PlatformStationFolder();

// Why `folder` cannot be a station folder (not there, not a folder, not writable); empty
// when it can. A file is made there and removed again to know.
std::string RefuseStationFolder(const std::filesystem::path& folder);

// The records file of the system's station folder when that folder is another one than
// `stationFolder` and holds records of its own (the default records file); none otherwise.
std::optional<std::filesystem::path> SystemRecordsElsewhere(
    const std::filesystem::path& stationFolder, const std::filesystem::path& systemFolder);

// The notice a station started in `stationFolder` gives then, in English; empty otherwise.
std::string SystemRecordsNotice(const std::filesystem::path& stationFolder,
                                const std::filesystem::path& systemFolder);

// A SQLite records location relative to the station folder: `location` itself when it is
// absolute, a PostgreSQL connection or "none".
std::string RecordsInFolder(const std::string& location, const std::filesystem::path& folder);

}  // namespace tavrin
