#pragma once
// The files every operator account of a station writes in turn (the production log, the
// records): in a station folder that hands its group down to what is made in it (setgid,
// as /var/lib/tavrin does for group lp), a file made by one account must stay writable for
// the group, whatever that account's umask says.

#include <filesystem>

namespace tavrin {

// Creates the file at `path`, empty, when it is missing and its folder hands its group
// down, and gives that group read and write rights on it; anywhere else, or when the file
// is there already, it does nothing and the caller's own open decides. On Windows the
// station folder's inherited rights do the same, and nothing is done here. A file that
// cannot be made here is left to the caller's open, which reports why.
void PrepareSharedFile(const std::filesystem::path& path);

}  // namespace tavrin
